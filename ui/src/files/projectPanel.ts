// The project panel's rules apart from its drawing: the items of a work, its
// filters and orders, the tree of bins or the flat list, the selection and
// what a drag carries.
import { isRec, type Rec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";
import { t } from "../core/texts";
import { extOf, kindOf, type FileKind } from "../core/media/kinds";

export type ItemKind = "file" | "gen" | "comp" | "board" | "scene" | "solid";
export type PanelOrder = "new" | "old" | "name" | "dur" | "size";
export type PanelLook = "default" | "v1" | "ae";

export interface PanelItem {
  id: string;
  kind: ItemKind;
  name: string;
  at: string;
  dur: number;
  size: number;
  bin: string | null;
  /** The media row of a file or generation. */
  media: string | null;
  fileKind: FileKind | null;
  ext: string;
  raw: Rec;
}

/** The kind label shown beside an item: a file by what it holds, anything else by its kind. */
export function itemKindLabel(item: PanelItem): string {
  if (item.kind === "file" && item.fileKind && ["video", "image", "audio", "model"].includes(item.fileKind)) return t(`pp.kind.${item.fileKind}`);
  return t(`pp.kind.${item.kind}`);
}

export interface Bin {
  id: string;
  name: string;
  parent: string | null;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
const idOf = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

// A work's pages are items too: its canvases are boards, its edit pages compositions, its 3D pages scenes.
const PAGE_KIND: Record<string, ItemKind> = { canvas: "board", edit: "comp", three: "scene" };

/** The work's files, generations and solids, and its boards and scenes. */
export function panelItems(unit: Rec, media: readonly unknown[] = []): PanelItem[] {
  const items = list(unit.items).map((i): PanelItem => {
    const name = text(i.name) || text(i.abs) || text(i.rel);
    const file = i.kind === "file" || i.kind === "gen";
    return {
      id: idOf(i.id),
      kind: i.kind as ItemKind,
      name: text(i.name),
      at: text(i.at),
      dur: num(i.dur),
      size: num(i.size),
      bin: idOf(i.bin) || null,
      media: file ? text(i.media) || null : null,
      fileKind: file ? kindOf(name) : null,
      ext: file ? extOf(name) : "",
      raw: i,
    };
  });
  const pages = list(unit.tabs)
    .filter((tab) => PAGE_KIND[text(tab.type)])
    .map((tab): PanelItem => ({
      id: idOf(tab.id),
      kind: PAGE_KIND[text(tab.type)]!,
      name: text(tab.name),
      at: "",
      dur: 0,
      size: 0,
      bin: idOf(tab.bin) || null,
      media: null,
      fileKind: null,
      ext: "",
      raw: tab,
    }));
  return [...items, ...rowItems(unit, media, items), ...pages].filter((x) => x.id !== "");
}

/** A media row as a file item of no bin. */
function rowItem(r: Rec, bin: string | null = null): PanelItem {
  const id = idOf(r.id);
  const name = text(r.name);
  return {
    id,
    kind: "file",
    name,
    at: text(r.at) || text(r.addedAt),
    dur: num(r.dur),
    size: num(r.size),
    bin,
    media: id,
    fileKind: kindOf(name, text(r.type)),
    ext: extOf(name),
    raw: r,
  };
}

/** The whole media library as file items: the second, view-only list of the looks "v1" and "ae". */
export const libraryItems = (media: readonly unknown[]): PanelItem[] => list(media).map((r) => rowItem(r)).filter((x) => x.id !== "");

/** Whether the look offers the media library beside the work's own list. */
export const offersLibrary = (look: PanelLook): boolean => look === "v1" || look === "ae";

/** The rows packed into lines of the grid look, a bin taking one tile as an item does. */
export function gridLines(rows: readonly PanelRow[], columns: number): PanelRow[][] {
  const n = Math.max(1, Math.floor(columns));
  const out: PanelRow[][] = [];
  for (let i = 0; i < rows.length; i += n) out.push(rows.slice(i, i + n));
  return out;
}

/** The work's media rows that no item names yet, as file items; an import into a bin leaves them placed there. */
function rowItems(unit: Rec, media: readonly unknown[], items: readonly PanelItem[]): PanelItem[] {
  const named = new Set(items.map((i) => i.media).filter((m): m is string => !!m));
  const bins = new Set(binsOf(unit).map((b) => b.id));
  const placed = isRec(unit.placed) ? unit.placed : {};
  return list(media)
    .filter((r) => r.homeId === unit.id && !named.has(idOf(r.id)))
    .map((r) => {
      const bin = text(placed[idOf(r.id)]);
      return rowItem(r, bins.has(bin) ? bin : null);
    });
}

export const binsOf = (unit: Rec): Bin[] => list(unit.bins).map((b) => ({ id: idOf(b.id), name: text(b.name), parent: idOf(b.parent) || null }));

export const DEFAULT_FILTERS = ["all", "video", "image", "audio", "gen", "unused"] as const;
export const THREE_FILTERS = ["all", "models", "textures", "hdri", "unused"] as const;
export type PanelFilter = (typeof DEFAULT_FILTERS)[number] | (typeof THREE_FILTERS)[number];

const HDRI = new Set(["hdr", "exr"]);

/** Whether the item passes the filter; `used` holds the ids of the items used somewhere in the work. */
export function passes(item: PanelItem, filter: PanelFilter, used: ReadonlySet<string>): boolean {
  switch (filter) {
    case "all":
      return true;
    case "video":
    case "image":
    case "audio":
      return item.kind === "file" && item.fileKind === filter;
    case "gen":
      return item.kind === "gen";
    case "models":
      return item.fileKind === "model";
    case "textures":
      return item.fileKind === "image" && !HDRI.has(item.ext);
    case "hdri":
      return item.fileKind === "image" && HDRI.has(item.ext);
    case "unused":
      return (item.kind === "file" || item.kind === "gen") && !used.has(item.id);
  }
}

const collator = new Intl.Collator("ru", { numeric: true, sensitivity: "base" });
const byName = (a: PanelItem, b: PanelItem) => collator.compare(a.name, b.name);

/** The look "v1" takes the chosen order; the default look and "ae" go by name. Ties go by name. */
export function ordered(items: readonly PanelItem[], order: PanelOrder, look: PanelLook): PanelItem[] {
  const key = look === "v1" ? order : "name";
  const cmp: Record<PanelOrder, (a: PanelItem, b: PanelItem) => number> = {
    new: (a, b) => b.at.localeCompare(a.at),
    old: (a, b) => a.at.localeCompare(b.at),
    name: () => 0,
    dur: (a, b) => b.dur - a.dur,
    size: (a, b) => b.size - a.size,
  };
  return [...items].sort((a, b) => cmp[key](a, b) || byName(a, b));
}

export interface PanelRow {
  kind: "bin" | "item";
  id: string;
  depth: number;
  item?: PanelItem;
  bin?: Bin;
}

export interface ViewOptions {
  search: string;
  filter: PanelFilter;
  order: PanelOrder;
  look: PanelLook;
  used: ReadonlySet<string>;
  /** Folded bins. */
  folded: ReadonlySet<string>;
}

/** The rows shown: a flat list with a search, a filter or the library view; else bins as a tree (bins by name first). */
export function visibleRows(items: readonly PanelItem[], bins: readonly Bin[], o: ViewOptions, library = false): PanelRow[] {
  const q = o.search.trim().toLowerCase();
  const kept = items.filter((i) => (q === "" || i.name.toLowerCase().includes(q)) && passes(i, o.filter, o.used));
  if (q !== "" || o.filter !== "all" || library) return ordered(kept, o.order, o.look).map((item) => ({ kind: "item", id: item.id, depth: 0, item }));
  const known = new Set(bins.map((b) => b.id));
  const rows: PanelRow[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    const children = bins.filter((b) => (b.parent !== null && known.has(b.parent) ? b.parent : null) === parent && !seen.has(b.id));
    for (const bin of children.sort((a, b) => collator.compare(a.name, b.name))) {
      seen.add(bin.id);
      rows.push({ kind: "bin", id: bin.id, depth, bin });
      if (!o.folded.has(bin.id)) walk(bin.id, depth + 1);
    }
    const own = kept.filter((i) => (i.bin !== null && known.has(i.bin) ? i.bin : null) === parent);
    for (const item of ordered(own, o.order, o.look)) rows.push({ kind: "item", id: item.id, depth, item });
  };
  walk(null, 0);
  return rows;
}

export interface Mods {
  toggle: boolean;
  range: boolean;
}

/** Click: one item; Ctrl (Cmd) toggles; Shift takes the range from the last selected in the visible order. */
export function clickSelect(selected: readonly string[], id: string, mods: Mods, visible: readonly string[]): string[] {
  if (mods.range && selected.length > 0) {
    const from = visible.indexOf(selected[selected.length - 1]!);
    const to = visible.indexOf(id);
    if (from >= 0 && to >= 0) {
      const [a, b] = from <= to ? [from, to] : [to, from];
      const range = visible.slice(a, b + 1);
      return [...selected.filter((x) => !range.includes(x)), ...(from <= to ? range : range.reverse())];
    }
  }
  if (mods.toggle) return selected.includes(id) ? selected.filter((x) => x !== id) : [...selected, id];
  return [id];
}

export const PROJ_ITEMS_TYPE = "application/x-qn-proj-items";
export const PROJ_SOLID_TYPE = "application/x-qn-proj-solid";
export const MEDIA_TYPE = "application/x-qnm-media";
export const MEDIA_MULTI_TYPE = "application/x-qnm-media-multi";

/** What dragging the item carries, with the selection when it is among several selected. */
export function dragData(item: PanelItem, selected: readonly string[], items: readonly PanelItem[]): Record<string, string> {
  const many = selected.length > 1 && selected.includes(item.id);
  const ids = many ? [...selected] : [item.id];
  const out: Record<string, string> = { [PROJ_ITEMS_TYPE]: JSON.stringify(ids), "text/plain": item.name };
  if ((item.kind === "file" || item.kind === "gen") && item.media) {
    out[MEDIA_TYPE] = item.media;
    const rows = ids
      .map((id) => items.find((i) => i.id === id))
      .filter((i): i is PanelItem => !!i && (i.kind === "file" || i.kind === "gen") && !!i.media)
      .map((i) => i.media!);
    if (rows.length > 1) out[MEDIA_MULTI_TYPE] = rows.join(" ");
  }
  if (item.kind === "solid") {
    const r = item.raw;
    out[PROJ_SOLID_TYPE] = JSON.stringify({ id: item.id, color: text(r.color), w: num(r.w), h: num(r.h), name: item.name });
  }
  return out;
}

/** Whether the bin is the folder or lies below it (a broken chain of parents stops after 1000 steps). */
function isInside(bins: readonly Bin[], bin: string | null, of: string): boolean {
  for (let b = bin, n = 0; b !== null && n < 1000; n += 1) {
    if (b === of) return true;
    b = bins.find((x) => x.id === b)?.parent ?? null;
  }
  return false;
}

/** The model files of a folder and its sub-folders; the root (null) holds them all. */
export function folderModels(items: readonly PanelItem[], bins: readonly Bin[], folder: string | null): PanelItem[] {
  return items.filter((i) => i.kind === "file" && i.fileKind === "model" && (folder === null || isInside(bins, i.bin, folder)));
}

/** The unit with the panel's own items moved into the bin: bins become its children, other items go into it. */
export function moveIntoBin(unit: Rec, ids: readonly string[], target: string | null): Rec {
  const chosen = new Set(ids);
  // A bin never moves into itself or below itself.
  const bins = binsOf(unit);
  const nextBins = list(unit.bins).map((b) => (chosen.has(idOf(b.id)) && !isInside(bins, target, idOf(b.id)) ? { ...b, parent: target } : b));
  const nextItems = list(unit.items).map((i) => (chosen.has(idOf(i.id)) ? { ...i, bin: target } : i));
  return { ...unit, bins: nextBins, items: nextItems };
}

/** The unit with a new grey solid of the size at the panel's root, named with the first free number. */
export function addSolid(unit: Rec, size: { w: number; h: number }, nameOf: (n: number) => string, id = uid()): Rec {
  const names = new Set(list(unit.items).map((i) => text(i.name).toLowerCase()));
  let n = 1;
  while (names.has(nameOf(n).toLowerCase())) n += 1;
  const solid = { id, kind: "solid", name: nameOf(n), color: "#808080", w: Math.round(size.w), h: Math.round(size.h), bin: null, at: nowIso() };
  return { ...unit, items: [...list(unit.items), solid] };
}

/** Asked of the application root: a panel item opened in the area of its kind. */
export const OPEN_PROJECT_ITEM_EVENT = "qn-open-project-item";

/** Compositions, boards and scenes open in their own areas; true when the item is one of them. */
export function openProjectItemElsewhere(unitId: string, item: Pick<PanelItem, "kind" | "id">): boolean {
  if (item.kind !== "comp" && item.kind !== "board" && item.kind !== "scene") return false;
  window.dispatchEvent(new CustomEvent(OPEN_PROJECT_ITEM_EVENT, { detail: { unitId, kind: item.kind, id: item.id } }));
  return true;
}
