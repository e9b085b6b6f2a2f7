// Element sets as the document stores them: the reading rules of
// `elementSets` and `elementTombs`, the revision clock, the name rules a
// tag name and an element name share, and the one merge of sets read back
// from a task's work file (newer revisions win, tombstones keep deleted
// things deleted, a set never holds one picture twice or two items of one
// name).
import { isRec, type KestrixDocument, type Rec } from "./types";

export interface ElementItem {
  id: string;
  mediaId: string;
  name: string;
  rev?: number;
  [key: string]: unknown;
}

export interface ElementSet {
  id: string;
  projectId: string | null;
  name: string;
  rev?: number;
  items: ElementItem[];
  [key: string]: unknown;
}

export interface ElementTomb {
  id: string;
  rev: number;
}

export const TOMBS_MAX = 5000;
export const TAG_NAME_MAX = 24;
export const SET_NAME_DEFAULT = "Набор";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const rev = (r: Rec): number => (typeof r.rev === "number" && Number.isFinite(r.rev) ? r.rev : 0);

/** A stored revision: a positive whole number, or nothing. */
function revField(v: unknown): { rev?: number } {
  return typeof v === "number" && Number.isInteger(v) && v > 0 ? { rev: v } : {};
}

// --- reading --------------------------------------------------------------

function readItem(v: unknown): ElementItem | null {
  if (!isRec(v)) return null;
  const id = text(v.id);
  const mediaId = text(v.mediaId);
  const name = text(v.name).trim();
  if (id === "" || mediaId === "" || name === "") return null;
  const { rev: _drop, ...rest } = v;
  return { ...rest, id, mediaId, name, ...revField(v.rev) };
}

function readSet(v: unknown): ElementSet | null {
  if (!isRec(v) || text(v.id) === "") return null;
  const { rev: _drop, ...rest } = v;
  const items = Array.isArray(v.items) ? v.items.map(readItem).filter((i): i is ElementItem => i !== null) : [];
  const projectId = typeof v.projectId === "string" && v.projectId !== "" ? v.projectId : null;
  return { ...rest, id: text(v.id), projectId, name: text(v.name).trim() || SET_NAME_DEFAULT, ...revField(v.rev), items };
}

/** The sets of a stored list; items without id, media or name are dropped. */
export function readSets(list: unknown): ElementSet[] {
  return Array.isArray(list) ? list.map(readSet).filter((s): s is ElementSet => s !== null) : [];
}

/** The tombstones of a stored list, those without an id or a revision dropped. */
export function readTombs(list: unknown): ElementTomb[] {
  if (!Array.isArray(list)) return [];
  return list.filter(isRec).flatMap((t) => (text(t.id) !== "" && rev(t) > 0 ? [{ id: text(t.id), rev: rev(t) }] : []));
}

/** Tombstones as stored: none for a living id, the highest revision per id, newest first, at most 5000. */
export function keepTombs(tombs: readonly ElementTomb[], sets: readonly ElementSet[]): ElementTomb[] {
  const alive = new Set<string>();
  for (const s of sets) {
    alive.add(s.id);
    for (const i of s.items) alive.add(i.id);
  }
  const best = new Map<string, number>();
  for (const t of tombs) if (!alive.has(t.id) && t.rev > (best.get(t.id) ?? 0)) best.set(t.id, t.rev);
  return [...best]
    .map(([id, r]) => ({ id, rev: r }))
    .sort((a, b) => b.rev - a.rev)
    .slice(0, TOMBS_MAX);
}

// --- revisions ------------------------------------------------------------

let lastIssued = 0;

/** A new revision: later than the clock, the thing's own revision and every revision given before. */
export function nextRev(previous = 0, now: number = Date.now()): number {
  lastIssued = Math.max(Math.floor(now), Math.floor(previous) + 1, lastIssued + 1);
  return lastIssued;
}

// --- names ----------------------------------------------------------------

export type TagNameWhy = "space" | "start" | "chars" | "long" | "image" | "dup";
export interface NameCheck<Why extends string = TagNameWhy> {
  ok: boolean;
  /** The name as it would be stored: leading "@" removed, trimmed. */
  name: string;
  why?: Why;
}

const LETTER = /^[A-Za-z\u0400-\u04FF]/u;
const WORD = /^[\w\u0400-\u04FF]+$/u;
const IMAGE_FORM = /^image(\d.*)?$/iu;

/** A reference or element name: empty passes (it means no name); the reason when it is refused. */
export function checkTagName(raw: string, taken: readonly string[] = []): NameCheck {
  const name = raw.replace(/^@+/u, "").trim();
  const refuse = (why: TagNameWhy): NameCheck => ({ ok: false, name, why });
  if (name === "") return { ok: true, name };
  if (/\s/u.test(name)) return refuse("space");
  if (!LETTER.test(name)) return refuse("start");
  if (!WORD.test(name)) return refuse("chars");
  if ([...name].length > TAG_NAME_MAX) return refuse("long");
  if (IMAGE_FORM.test(name)) return refuse("image");
  const lower = name.toLowerCase();
  if (taken.some((n) => n.toLowerCase() === lower)) return refuse("dup");
  return { ok: true, name };
}

const validName = (name: string): boolean => name !== "" && checkTagName(name).ok;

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
  const tail = base + Array.from({ length: 3 }, () => letters[Math.floor(random() * letters.length)]).join("");
  // "Image5" stays of the ImageN form whatever follows: no tag could name it.
  return validName(tail) || base === "Element" ? tail : elementName("Element", taken, random);
}

// --- merge ----------------------------------------------------------------

/** Whether a tombstone of the thing's id has a revision at least its own. */
function tombstoned(thing: { id: string; rev?: number }, tombs: readonly ElementTomb[]): boolean {
  return tombs.some((t) => t.id === thing.id && t.rev >= (thing.rev ?? 0));
}

/** Incoming items of one set added to the kept ones: not tombstoned, no picture twice, names free. */
function addItems(kept: ElementItem[], incoming: readonly ElementItem[], tombs: readonly ElementTomb[]): ElementItem[] {
  const out = [...kept];
  const ids = new Set(out.map((i) => i.id));
  for (const item of incoming) {
    if (ids.has(item.id) || tombstoned(item, tombs)) continue;
    if (out.some((i) => i.mediaId === item.mediaId)) continue;
    const names = out.map((i) => i.name);
    const clash = names.some((n) => n.toLowerCase() === item.name.toLowerCase());
    out.push(clash ? { ...item, name: elementName(item.name, names) } : item);
    ids.add(item.id);
  }
  return out;
}

function mergeTwin(local: Rec, twin: ElementSet, tombs: readonly ElementTomb[]): Rec {
  const head = (twin.rev ?? 0) > rev(local) ? { name: twin.name, rev: twin.rev } : {};
  const byId = new Map(twin.items.map((i) => [i.id, i]));
  const kept = (readSet(local)?.items ?? []).map((i) => {
    const newer = byId.get(i.id);
    return newer && (newer.rev ?? 0) > (i.rev ?? 0) ? newer : i;
  });
  return { ...local, ...head, items: addItems(kept, twin.items, tombs) };
}

/**
 * The document's sets with a project's sets read back from elsewhere merged in;
 * sets of other projects stay as they are.
 */
export function setsMerge(sets: readonly unknown[], projectId: string, incoming: readonly unknown[], tombs: readonly unknown[]): unknown[] {
  const deaths = readTombs(tombs);
  const twins = new Map(readSets(incoming).map((s) => [s.id, s]));
  const present = new Set(sets.filter(isRec).map((s) => s.id));
  const merged = sets.map((s) => {
    if (!isRec(s) || s.projectId !== projectId) return s;
    const twin = twins.get(text(s.id));
    return twin ? mergeTwin(s, twin, deaths) : s;
  });
  const added = [...twins.values()]
    .filter((s) => !present.has(s.id) && !tombstoned(s, deaths))
    .map((s) => ({ ...s, projectId, items: addItems([], s.items, deaths) }));
  return [...merged, ...added];
}

/** The name the work-file callers know the merge by. */
export const mergeElementSets = setsMerge;

// --- removal of media -----------------------------------------------------

/** Elements of the given media leave their sets with tombstones, so a later merge does not bring them back. */
export function removeMediaFromSets(doc: KestrixDocument, mediaIds: ReadonlySet<string>): Pick<KestrixDocument, "elementSets" | "elementTombs"> {
  const gone: ElementTomb[] = [];
  const next = (Array.isArray(doc.elementSets) ? doc.elementSets : []).map((raw) => {
    const s = readSet(raw);
    if (!s || !s.items.some((i) => mediaIds.has(i.mediaId))) return raw;
    const items = s.items.filter((i) => {
      if (!mediaIds.has(i.mediaId)) return true;
      gone.push({ id: i.id, rev: nextRev(i.rev) });
      return false;
    });
    return { ...s, items };
  });
  if (gone.length === 0) return { elementSets: doc.elementSets, elementTombs: doc.elementTombs };
  return { elementSets: next, elementTombs: keepTombs([...gone, ...readTombs(doc.elementTombs)], readSets(next)) };
}
