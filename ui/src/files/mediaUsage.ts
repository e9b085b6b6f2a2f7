// Where a media row is used, and removing it from every place at once:
// files tabs, canvases (tabs and space boards), edit and 3D tabs, pages and
// element sets, in the document and in the homes of sleeping units.
import { removeMediaFromSets } from "../core/model/elementSets";
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "../core/model/types";
import { parseBlocks } from "../core/pages";
import { toLibraryRef } from "../core/media/refs";
import { t, translate } from "../core/texts";
import { readSleepingHomes, withHomes, type SleepingHome } from "../core/units/homes";
import { removeMediaFromHomes, type Unreadable } from "../core/units/sleepingOps";

export type UseKind = "files" | "canvas" | "edit" | "three" | "board" | "page" | "element";

export interface MediaUse {
  kind: UseKind;
  /** The record that holds the use: task, note, unit, space, page or element set. */
  ownerId: string;
  label: string;
}

type Ids = ReadonlySet<string>;
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
const refsOf = (ids: Ids): Set<string> => new Set([...ids].map(toLibraryRef));

/** A tab's content as JSON (a text or an object); null when it is neither. */
function parseContent(content: unknown): unknown {
  if (isRec(content) || Array.isArray(content)) return content;
  if (typeof content !== "string" || content.trim() === "") return null;
  try {
    return JSON.parse(content);
  } catch {
    return null;
  }
}

/** The changed content in the form it came in. */
const sameForm = (before: unknown, after: unknown): unknown => (typeof before === "string" ? JSON.stringify(after) : after);

// --- the forms that hold media ------------------------------------------

const filesUses = (v: unknown, ids: Ids): boolean => Array.isArray(v) && list(v).some((e) => e.kind === "ref" && ids.has(text(e.mediaId)));
const stripFiles = (v: unknown, ids: Ids): unknown => (Array.isArray(v) ? v.filter((e) => !(isRec(e) && e.kind === "ref" && ids.has(text(e.mediaId)))) : v);

function canvasUses(v: unknown, refs: Set<string>): boolean {
  if (!isRec(v)) return false;
  const inItem = (i: Rec) =>
    refs.has(text(i.src)) || (isRec(i.fill) && refs.has(text(i.fill.src))) || list(i.results).some((r) => refs.has(text(r.src)));
  const inComment = (c: Rec) => list(c.attachments).some((a) => refs.has(text(a.ref)));
  return list(v.items).some(inItem) || list(v.comments).some(inComment);
}

/** The results without the removed ones; the pick moves to the next result kept. */
function stripResults(item: Rec, refs: Set<string>): Rec {
  const results = list(item.results);
  const kept = results.filter((r) => !refs.has(text(r.src)));
  if (kept.length === results.length) return item;
  const out: Rec = { ...item, results: kept };
  if (typeof item.pick === "number" && Number.isInteger(item.pick)) {
    const from = Math.max(0, Math.min(item.pick, results.length - 1));
    const removedBefore = results.slice(0, from).filter((r) => refs.has(text(r.src))).length;
    const next = from - removedBefore;
    if (kept.length === 0) delete out.pick;
    else out.pick = Math.min(next, kept.length - 1);
  }
  return out;
}

function stripCanvas(v: unknown, refs: Set<string>): unknown {
  if (!isRec(v)) return v;
  const items = list(v.items)
    .filter((i) => !refs.has(text(i.src)))
    .map((i) => {
      let out = stripResults(i, refs);
      if (isRec(out.fill) && refs.has(text(out.fill.src))) {
        const { src: _gone, ...fill } = out.fill;
        out = { ...out, fill };
      }
      return out;
    });
  const comments = list(v.comments).map((c) =>
    list(c.attachments).some((a) => refs.has(text(a.ref))) ? { ...c, attachments: list(c.attachments).filter((a) => !refs.has(text(a.ref))) } : c,
  );
  return { ...v, items, ...(Array.isArray(v.comments) ? { comments } : {}) };
}

const editUses = (v: unknown, ids: Ids): boolean => isRec(v) && list(v.sources).some((s) => ids.has(text(s.mediaId)));

/** The sources go, and with them their clips and the transitions touching those clips. */
function stripEdit(v: unknown, ids: Ids): unknown {
  if (!isRec(v)) return v;
  const gone = new Set(list(v.sources).filter((s) => ids.has(text(s.mediaId))).map((s) => text(s.id)));
  const timeline = (comp: Rec): Rec => {
    const clips = list(comp.clips);
    const cut = new Set(clips.filter((c) => gone.has(text(c.sourceId))).map((c) => text(c.id)));
    if (cut.size === 0) return comp;
    return {
      ...comp,
      clips: clips.filter((c) => !cut.has(text(c.id))),
      ...(Array.isArray(comp.transitions)
        ? { transitions: list(comp.transitions).filter((tr) => !cut.has(text(tr.aId)) && !cut.has(text(tr.bId))) }
        : {}),
    };
  };
  return {
    ...timeline(v),
    sources: list(v.sources).filter((s) => !gone.has(text(s.id))),
    ...(Array.isArray(v.timelines) ? { timelines: list(v.timelines).map(timeline) } : {}),
  };
}

const threeUses = (v: unknown, ids: Ids): boolean => isRec(v) && list(v.objects).some((o) => ids.has(text(o.mediaId)));

function stripThree(v: unknown, ids: Ids): unknown {
  if (!isRec(v)) return v;
  const objects = list(v.objects).filter((o) => !ids.has(text(o.mediaId)));
  const active = objects.some((o) => o.id === v.activeId) ? v.activeId : (objects[objects.length - 1]?.id ?? null);
  return { ...v, objects, activeId: active };
}

interface TabForm {
  uses: (v: unknown, ids: Ids, refs: Set<string>) => boolean;
  strip: (v: unknown, ids: Ids, refs: Set<string>) => unknown;
}

const TAB_FORMS: Record<string, TabForm> = {
  files: { uses: (v, ids) => filesUses(v, ids), strip: (v, ids) => stripFiles(v, ids) },
  canvas: { uses: (v, _ids, refs) => canvasUses(v, refs), strip: (v, _ids, refs) => stripCanvas(v, refs) },
  edit: { uses: (v, ids) => editUses(v, ids), strip: (v, ids) => stripEdit(v, ids) },
  three: { uses: (v, ids) => threeUses(v, ids), strip: (v, ids) => stripThree(v, ids) },
};

function blocksUse(blocks: readonly unknown[], refs: Set<string>): boolean {
  return blocks.some((b) => isRec(b) && ((isRec(b.props) && refs.has(text(b.props.url))) || blocksUse(list(b.children), refs)));
}

function stripBlocks(blocks: readonly unknown[], refs: Set<string>): unknown[] {
  return blocks
    .filter((b) => !(isRec(b) && isRec(b.props) && refs.has(text(b.props.url))))
    .map((b) => (isRec(b) && Array.isArray(b.children) ? { ...b, children: stripBlocks(b.children, refs) } : b));
}

// --- the usage list -------------------------------------------------------

const AREA_KEY: Record<string, string> = { canvas: "area.canvas", edit: "area.edit", three: "unit.folder.three" };
const titleOf = (r: Rec): string => text(r.title) || text(r.name) || t("common.untitled");

function tabUses(owner: Rec, isUnit: boolean, ids: Ids, refs: Set<string>): MediaUse[] {
  const out: MediaUse[] = [];
  for (const tab of list(owner.tabs)) {
    const form = TAB_FORMS[text(tab.type)];
    if (!form || !form.uses(parseContent(tab.content), ids, refs)) continue;
    const kind = text(tab.type) as UseKind;
    const label = isUnit
      ? translate("media.use_area", { v0: text(owner.name) || t("common.untitled"), v1: t(AREA_KEY[kind] ?? "area.canvas") })
      : titleOf(owner);
    if (!out.some((u) => u.label === label)) out.push({ kind, ownerId: text(owner.id), label });
  }
  return out;
}

/** The uses in a document whose homes are all awake. */
export function usesIn(doc: KestrixDocument, ids: Ids): MediaUse[] {
  const refs = refsOf(ids);
  const out: MediaUse[] = [];
  for (const r of [...doc.tasks, ...doc.notes]) out.push(...tabUses(r, false, ids, refs));
  for (const u of doc.units) out.push(...tabUses(u, true, ids, refs));
  for (const s of doc.spaces) {
    if (canvasUses(parseContent(s.content), refs)) out.push({ kind: "board", ownerId: text(s.id), label: titleOf(s) });
  }
  for (const p of doc.pages) {
    if (blocksUse(parseBlocks(p.content) ?? [], refs)) out.push({ kind: "page", ownerId: p.id, label: titleOf(p) });
  }
  for (const set of list(doc.elementSets)) {
    for (const item of list(set.items)) {
      if (!ids.has(text(item.mediaId))) continue;
      const label = translate("media.use_element", { v0: text(item.name), v1: text(set.name) });
      out.push({ kind: "element", ownerId: text(set.id), label });
    }
  }
  return out;
}

// --- removal --------------------------------------------------------------

function stripTabs(owner: Rec, ids: Ids, refs: Set<string>): Rec {
  const tabs = list(owner.tabs);
  let changed = false;
  const next = tabs.map((tab) => {
    const form = TAB_FORMS[text(tab.type)];
    const value = parseContent(tab.content);
    if (!form || !form.uses(value, ids, refs)) return tab;
    changed = true;
    return { ...tab, content: sameForm(tab.content, form.strip(value, ids, refs)) };
  });
  return changed ? { ...owner, tabs: next } : owner;
}

function stripPage(page: PageRecord, refs: Set<string>): PageRecord {
  const blocks = parseBlocks(page.content);
  if (!blocks || !blocksUse(blocks, refs)) return page;
  return { ...page, content: JSON.stringify(stripBlocks(blocks, refs)) };
}

/** Every use of the media stripped; the rows themselves stay. */
export function stripMedia(doc: KestrixDocument, ids: Ids): KestrixDocument {
  const refs = refsOf(ids);
  return {
    ...doc,
    tasks: doc.tasks.map((r) => stripTabs(r, ids, refs)),
    notes: doc.notes.map((r) => stripTabs(r, ids, refs)),
    units: doc.units.map((r) => stripTabs(r, ids, refs)),
    spaces: doc.spaces.map((s) => {
      const value = parseContent(s.content);
      return canvasUses(value, refs) ? { ...s, content: sameForm(s.content, stripCanvas(value, refs)) } : s;
    }),
    pages: doc.pages.map((p) => stripPage(p, refs)),
    ...removeMediaFromSets(doc, ids),
  };
}

export type UsageAnswer = { ok: true; uses: MediaUse[] } | { ok: false; unreadable: Unreadable[] };

/** Where the row is used, the homes of sleeping units included. */
export async function mediaUsage(doc: KestrixDocument, mediaId: string): Promise<UsageAnswer> {
  const { homes, failed } = await readSleepingHomes(doc);
  if (failed.length > 0) return { ok: false, unreadable: failed.map((f) => ({ name: text(f.unit.name) || t("kind.task_title"), why: f.why })) };
  return { ok: true, uses: usesIn(withHomes(doc, homes), new Set([mediaId])) };
}

export interface RemoveAnswer {
  /** The document without the rows and their uses; null when a sleeping home could not be read or written. */
  doc: KestrixDocument | null;
  unreadable: Unreadable[];
  /** Homes that were read but could not be written back. */
  failed: Unreadable[];
  /** The homes changed, as they were before: awake in an undo's snapshot, an undo writes them back. */
  before: SleepingHome[];
}

export interface RemoveOptions {
  /** A home that cannot be written stays awake in memory with its uses stripped, written at the next save, and the rows go. */
  wakeUnwritten?: boolean;
}

/**
 * The rows leave the document after every use is stripped: sleeping homes
 * are rewritten in their files first, so nothing is dropped while a home
 * still points at the row.
 */
export async function removeMediaEverywhere(doc: KestrixDocument, mediaIds: readonly string[], opts: RemoveOptions = {}): Promise<RemoveAnswer> {
  const ids = new Set(mediaIds);
  const homes = await removeMediaFromHomes(doc, mediaIds, (copy) => stripMedia(copy, ids));
  if (homes.unreadable && homes.unreadable.length > 0) return { doc: null, unreadable: homes.unreadable, failed: [], before: [] };
  // A home still pointing at the rows keeps them: its file would name a row that is gone.
  if (homes.failed.length > 0 && !opts.wakeUnwritten) return { doc: null, unreadable: [], failed: homes.failed, before: homes.written };
  const stripped = stripMedia(withHomes(doc, homes.unwritten), ids);
  return {
    doc: { ...stripped, media: stripped.media.filter((r) => !ids.has(text(r.id))) },
    unreadable: [],
    failed: homes.failed,
    before: [...homes.written, ...homes.unwritten],
  };
}
