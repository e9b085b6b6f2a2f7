// Element sets read back from a task's work file, merged into the document's
// sets: newer revisions win, tombstones keep deleted things deleted, and a
// set never holds one picture twice or two items of one name.
import { isRec, type Rec } from "./types";

const rev = (r: Rec): number => (typeof r.rev === "number" && Number.isFinite(r.rev) ? r.rev : 0);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const itemsOf = (set: Rec): Rec[] => (Array.isArray(set.items) ? set.items.filter(isRec) : []);

/** Whether a tombstone of the thing's id has a revision at least its own. */
function tombstoned(thing: Rec, tombs: readonly Rec[]): boolean {
  return tombs.some((t) => t.id === thing.id && rev(t) >= rev(thing));
}

const TAG_NAME = /^[A-Za-z\u0400-\u04FF][\w\u0400-\u04FF]{0,23}$/u;
const IMAGE_NAME = /^image(\d.*)?$/iu;
const validName = (name: string): boolean => TAG_NAME.test(name) && !IMAGE_NAME.test(name);

/** An element name made from a file name, free among the taken ones (ignoring case). */
export function elementName(fileName: string, taken: readonly string[], random: () => number = Math.random): string {
  const used = new Set(taken.map((n) => n.toLowerCase()));
  const stem = fileName.replace(/\.[^.]*$/u, "").trim();
  const cleaned = stem
    .replace(/[\s-]+/gu, "_")
    .replace(/[^A-Za-z0-9_\u0400-\u04FF]/gu, "")
    .replace(/^[^A-Za-z\u0400-\u04FF]+/u, "")
    .slice(0, 21);
  const base = cleaned === "" ? "Element" : cleaned;
  const free = (name: string) => validName(name) && !used.has(name.toLowerCase());
  if (free(base)) return base;
  for (let n = 1; n <= 999; n += 1) if (free(`${base}${n}`)) return `${base}${n}`;
  const letters = "abcdefghijklmnopqrstuvwxyz";
  return base + Array.from({ length: 3 }, () => letters[Math.floor(random() * letters.length)]).join("");
}

/** Incoming items of one set added to the kept ones: not tombstoned, no picture twice, names free. */
function addItems(kept: Rec[], incoming: readonly Rec[], tombs: readonly Rec[]): Rec[] {
  const out = [...kept];
  const ids = new Set(out.map((i) => i.id));
  for (const item of incoming) {
    if (ids.has(item.id) || tombstoned(item, tombs)) continue;
    if (out.some((i) => i.mediaId === item.mediaId)) continue;
    const names = out.map((i) => text(i.name));
    const clash = names.some((n) => n.toLowerCase() === text(item.name).toLowerCase());
    out.push(clash ? { ...item, name: elementName(text(item.name), names) } : item);
    ids.add(item.id);
  }
  return out;
}

function mergeTwin(local: Rec, twin: Rec, tombs: readonly Rec[]): Rec {
  const head = rev(twin) > rev(local) ? { name: twin.name, ...(twin.rev === undefined ? {} : { rev: twin.rev }) } : {};
  const incoming = itemsOf(twin);
  const byId = new Map(incoming.map((i) => [i.id, i]));
  const kept = itemsOf(local).map((i) => {
    const newer = byId.get(i.id);
    return newer && rev(newer) > rev(i) ? newer : i;
  });
  return { ...local, ...head, items: addItems(kept, incoming, tombs) };
}

/** The document's sets with the task's sets from its work file merged in; sets of other tasks stay as they are. */
export function mergeElementSets(sets: readonly unknown[], taskId: string, incoming: readonly Rec[], tombs: readonly unknown[]): unknown[] {
  const deaths = tombs.filter(isRec);
  const twins = new Map(incoming.filter((s) => text(s.id) !== "").map((s) => [s.id, s]));
  const present = new Set(sets.filter(isRec).map((s) => s.id));
  const merged = sets.map((s) => {
    if (!isRec(s) || s.projectId !== taskId) return s;
    const twin = twins.get(s.id);
    return twin ? mergeTwin(s, twin, deaths) : s;
  });
  const added = [...twins.values()]
    .filter((s) => !present.has(s.id) && !tombstoned(s, deaths))
    .map((s) => ({ ...s, projectId: taskId, items: addItems([], itemsOf(s), deaths) }));
  return [...merged, ...added];
}
