// Every opening of a board, and every change of its page from outside,
// passes here: the stored text is read and brought to the current form in
// a fixed order of steps. A board of a newer version, or one whose text is
// damaged, is shown but never written back.
import { uid } from "../../core/model/uid";
import { cvText } from "../texts";
import { migrateLegacyGraph } from "./legacyGraph";
import { num } from "./readers";
import { stripCanvasDataUrls } from "./stripDataUrls";
import { CANVAS_EFFECT_TYPES, FORMAT_VERSION, emptyDoc, type CanvasDoc, type CanvasItem } from "./types";

const isRec = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export interface LoadOptions {
  /** Boards that show other objects' canvases (space boards) keep their "board" items. */
  allowBoards?: boolean;
  newId?: () => string;
}

export type ReadOnlyWhy = "newer" | "damaged";

export interface Loaded {
  doc: CanvasDoc;
  readOnly: boolean;
  why: ReadOnlyWhy | null;
  /** The warning shown on every attempt to change a read-only board. */
  warning: string | null;
  /** Why a damaged text could not be read. */
  error: string | null;
}

const damaged = (error: string): Loaded => ({ doc: emptyDoc(), readOnly: true, why: "damaged", warning: cvText("readonly_damaged"), error });

type Parsed = { raw: Record<string, unknown> } | { empty: true } | { error: string };

function parse(content: unknown): Parsed {
  if (content === undefined || content === null) return { empty: true };
  if (isRec(content)) return { raw: content };
  if (typeof content !== "string") return { error: `not a text: ${typeof content}` };
  if (content.trim() === "") return { empty: true };
  try {
    const value: unknown = JSON.parse(content);
    return isRec(value) ? { raw: value } : { error: "not an object" };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}

/** A single `maskId` of older boards joins the item's `maskIds`. */
function singleMaskIds(items: CanvasItem[]): CanvasItem[] {
  return items.map((item) => {
    if (!("maskId" in item)) return item;
    const { maskId, ...rest } = item;
    const ids = Array.isArray(rest.maskIds) ? rest.maskIds.filter((v) => typeof v === "string") : [];
    if (typeof maskId === "string" && maskId !== "" && !ids.includes(maskId)) ids.push(maskId);
    return { ...rest, maskIds: ids };
  });
}

/** A vector mask whose id was seen before on the board gets a new one. */
function uniqueMaskIds(items: CanvasItem[], newId: () => string): CanvasItem[] {
  const seen = new Set<string>();
  return items.map((item) => {
    if (!Array.isArray(item.masks)) return item;
    let changed = false;
    const masks = item.masks.map((m) => {
      if (!isRec(m) || typeof m.id !== "string") return m;
      if (!seen.has(m.id)) {
        seen.add(m.id);
        return m;
      }
      let id = newId();
      while (seen.has(id)) id = newId();
      seen.add(id);
      changed = true;
      return { ...m, id };
    });
    return changed ? { ...item, masks } : item;
  });
}

const RANK: Record<string, number> = { stroke: 0, img: 1, video: 2, localvideo: 3, audio: 4, doc: 5, sticker: 6, text: 6 };
const rankOf = (item: CanvasItem): number => RANK[item.type] ?? 7;

/** Version 1 boards are restacked once by kind: strokes at the back, then pictures, media, notes and texts, the rest on top. */
const restack = (items: CanvasItem[]): CanvasItem[] =>
  items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => rankOf(a.item) - rankOf(b.item) || a.i - b.i)
    .map((e) => e.item);

function supportedEffects(items: CanvasItem[]): CanvasItem[] {
  return items.map((item) => {
    if (!Array.isArray(item.effects)) return item;
    const effects = item.effects.filter((e) => isRec(e) && typeof e.type === "string" && CANVAS_EFFECT_TYPES.has(e.type));
    return effects.length === item.effects.length ? item : { ...item, effects };
  });
}

/** The stored content of a canvas page as a board, with the load steps applied in their order. */
export function loadBoard(content: unknown, options: LoadOptions = {}): Loaded {
  const parsed = parse(content);
  if ("empty" in parsed) return { doc: emptyDoc(), readOnly: false, why: null, warning: null, error: null };
  if ("error" in parsed) return damaged(parsed.error);
  const raw = parsed.raw;
  if (!Array.isArray(raw.items)) return damaged("no items");
  const newId = options.newId ?? uid;
  const v = num(raw.v, 1);
  let items = (raw.items as unknown[]).filter(isRec) as CanvasItem[];
  items = singleMaskIds(items);
  items = stripCanvasDataUrls(items);
  items = uniqueMaskIds(items, newId);
  let doc: CanvasDoc = migrateLegacyGraph({ ...raw, v, items });
  if (doc.v < FORMAT_VERSION) doc = { ...doc, v: FORMAT_VERSION, items: restack(doc.items) };
  doc = { ...doc, items: supportedEffects(doc.items) };
  if (!options.allowBoards) doc = { ...doc, items: doc.items.filter((i) => i.type !== "board") };
  const newer = v > FORMAT_VERSION;
  return { doc, readOnly: newer, why: newer ? "newer" : null, warning: newer ? cvText("readonly_newer") : null, error: null };
}

/** The board's stored text. */
export const boardText = (doc: CanvasDoc): string => JSON.stringify(doc);
