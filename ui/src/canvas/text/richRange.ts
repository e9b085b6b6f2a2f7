// Styling part of a rich text: the runs are split at the ends of the range,
// the runs inside get the new values (or lose the property), and neighbours
// left with equal styles are joined again, so the stored form stays short.
// Offsets count characters of the plain text; a line break counts one.
import { num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { fontFamilyList, TEXT_LH, TEXT_SIZE } from "../draw/textStyle";
import { liftUniform, removeRichProps, richInUse, runFields, type OwnStyles, type RichPiece, type RichProp, type RunStyle } from "./richText";
import type { TextFields } from "./textFields";

/** New values of run properties; null removes the property (the run takes the item's value). */
export type RunPatch = Partial<Record<RichProp, string | null>>;

export interface TextRange {
  start: number;
  end: number;
}

const pieceLength = (p: RichPiece): number => ("br" in p ? 1 : p.text.length);

/** The pieces with a cut at `at`, so that no run spans it. */
function cutAt(pieces: RichPiece[], at: number): RichPiece[] {
  const out: RichPiece[] = [];
  let pos = 0;
  for (const p of pieces) {
    const len = pieceLength(p);
    if (!("br" in p) && at > pos && at < pos + len) {
      out.push({ text: p.text.slice(0, at - pos), style: p.style }, { text: p.text.slice(at - pos), style: p.style });
    } else out.push(p);
    pos += len;
  }
  return out;
}

const sameStyle = (a: RunStyle, b: RunStyle): boolean => {
  const ka = Object.keys(a) as RichProp[];
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
};

/** Neighbouring runs with equal styles joined; empty runs dropped. */
export function mergeRuns(pieces: RichPiece[]): RichPiece[] {
  const out: RichPiece[] = [];
  for (const p of pieces) {
    if (!("br" in p) && p.text === "") continue;
    const last = out[out.length - 1];
    if (last && !("br" in last) && !("br" in p) && sameStyle(last.style, p.style)) out[out.length - 1] = { text: last.text + p.text, style: last.style };
    else out.push(p);
  }
  return out;
}

function patched(style: RunStyle, patch: RunPatch): RunStyle {
  const out = { ...style };
  for (const [k, v] of Object.entries(patch) as [RichProp, string | null | undefined][]) {
    if (v === undefined) continue;
    if (v === null) delete out[k];
    else out[k] = v;
  }
  return out;
}

/** Every run inside the range gets the patch; runs crossing its ends are split first. */
export function styleRange(pieces: RichPiece[], range: TextRange, patch: RunPatch): RichPiece[] {
  const start = Math.min(range.start, range.end);
  const end = Math.max(range.start, range.end);
  if (end <= start) return pieces;
  const cut = cutAt(cutAt(pieces, start), end);
  let pos = 0;
  const out = cut.map((p) => {
    const at = pos;
    pos += pieceLength(p);
    if ("br" in p || at < start || at >= end) return p;
    return { text: p.text, style: patched(p.style, patch) };
  });
  return mergeRuns(out);
}

/** The styles of the runs that share characters with the range, in order. */
export function rangeStyles(pieces: RichPiece[], range: TextRange): RunStyle[] {
  const start = Math.min(range.start, range.end);
  const end = Math.max(range.start, range.end);
  const out: RunStyle[] = [];
  let pos = 0;
  for (const p of pieces) {
    const len = pieceLength(p);
    if (!("br" in p) && pos < end && pos + len > start) out.push(p.style);
    pos += len;
  }
  return out;
}

/** The length of the text the pieces hold. */
export const piecesLength = (pieces: RichPiece[]): number => pieces.reduce((n, p) => n + pieceLength(p), 0);

/**
 * The run properties that give the text fields. A value equal to the
 * item's own one removes the property instead, so the run follows the item.
 * A reset (a field given as undefined) means the field's default.
 */
export function runPatchOf(fields: TextFields, item: CanvasItem): RunPatch {
  const out: RunPatch = {};
  const own = <T>(v: T, mine: T): T | null => (v === mine ? null : v);
  if ("size" in fields) {
    const v = own(fields.size ?? TEXT_SIZE, num(item.size, TEXT_SIZE));
    out["font-size"] = v === null ? null : `${v}px`;
  }
  if ("lh" in fields) {
    const v = own(fields.lh ?? TEXT_LH, num(item.lh, TEXT_LH));
    out["line-height"] = v === null ? null : String(v);
  }
  if ("ls" in fields) {
    const v = own(fields.ls ?? 0, num(item.ls, 0));
    out["letter-spacing"] = v === null ? null : `${v}px`;
  }
  if ("weight" in fields) {
    const v = own(fields.weight ?? 400, num(item.weight, 400));
    out["font-weight"] = v === null ? null : String(v);
  }
  if ("italic" in fields) {
    const v = own(fields.italic === true, item.italic === true);
    out["font-style"] = v === null ? null : v ? "italic" : "normal";
  }
  if ("font" in fields || "fontCss" in fields) {
    const mine = fontFamilyList(item.font, item.fontCss);
    const v = own(fontFamilyList(fields.font, fields.fontCss), mine);
    out["font-family"] = v;
  }
  return out;
}

/** The run properties that a change of the whole text makes stale: the runs would hide it. */
export function propsOfFields(fields: TextFields): RichProp[] {
  const out: RichProp[] = [];
  if ("size" in fields) out.push("font-size");
  if ("lh" in fields) out.push("line-height");
  if ("ls" in fields) out.push("letter-spacing");
  if ("weight" in fields) out.push("font-weight");
  if ("italic" in fields) out.push("font-style");
  if ("font" in fields || "fontCss" in fields) out.push("font-family");
  return out;
}

/** The item's own typographic values, which a run without a property shows. */
export const ownStyles = (item: CanvasItem): OwnStyles => ({
  size: num(item.size, TEXT_SIZE),
  lh: num(item.lh, TEXT_LH),
  ls: num(item.ls, 0),
  weight: num(item.weight, 400),
  italic: item.italic === true,
});

const LIFTED: Record<keyof OwnStyles, RichProp> = { size: "font-size", lh: "line-height", ls: "letter-spacing", weight: "font-weight", italic: "font-style" };
const DEFAULTS: OwnStyles = { size: TEXT_SIZE, lh: TEXT_LH, ls: 0, weight: 400, italic: false };

/**
 * The text with the values every run agrees on written to its own fields
 * and dropped from the runs (a field at its default is removed), so the
 * controls and measuring read them from the item.
 */
export function liftedRuns(item: CanvasItem): CanvasItem {
  const rich = richInUse(item.rich);
  if (!rich) return item;
  const own = ownStyles(item);
  const lifted = liftUniform(rich, own);
  const keys = (Object.keys(lifted) as (keyof OwnStyles)[]).filter((k) => lifted[k] !== own[k]);
  if (keys.length === 0) return item;
  const next: CanvasItem = { ...item };
  for (const k of keys) {
    if (lifted[k] === DEFAULTS[k]) delete next[k];
    else next[k] = lifted[k];
  }
  next.rich = richInUse(removeRichProps(rich, keys.map((k) => LIFTED[k])));
  return next;
}

/** What the selected runs give for the fields the controls show. */
export const runValues = (styles: RunStyle[], item: CanvasItem): OwnStyles[] => styles.map((s) => runFields(s, ownStyles(item)));
