// The line a text on a path runs along: the outline of one of the item's
// own masks (with its rounding), extended straight past the ends of an open
// outline, repeated around a closed one, so the text can run on past them.
import { pathData } from "../geometry/pathData";
import { masksOf, roundedOutline } from "../masks/records";
import { num, text } from "../model/readers";
import type { CanvasItem, PathNode, Point } from "../model/types";

export interface TextPathLine {
  d: string;
  /** Where `off` 0 lies along `d`. */
  start: number;
  closed: boolean;
}

export const PATH_REPEAT_MAX = 64;

/** The nodes in the other direction: the order reversed and each node's handles swapped. */
export const reversedNodes = (nodes: readonly PathNode[]): PathNode[] => [...nodes].reverse().map((n) => ({ ...n, h1: n.h2, h2: n.h1 }));

const unit = (a: Point, b: Point): Point => {
  const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  return { x: (b.x - a.x) / l, y: (b.y - a.y) / l };
};

/** The tangent leaving a node towards its neighbour: its handle when it has one, else the straight line. */
function endTangent(node: PathNode, handle: Point | null, neighbour: PathNode): Point {
  if (handle && (handle.x !== 0 || handle.y !== 0)) return unit({ x: 0, y: 0 }, handle);
  return unit(node, neighbour);
}

/** The path text follows, or null when the item has no usable path. `length` measures an SVG path's length. */
export function textPathLine(item: CanvasItem, lead: number, length: (d: string) => number): TextPathLine | null {
  const ref = item.path as { maskId?: unknown; reverse?: unknown } | undefined;
  if (!ref || typeof ref.maskId !== "string") return null;
  const mask = masksOf(item).find((m) => m.id === ref.maskId);
  if (!mask || mask.nodes.length < 2) return null;
  let nodes = roundedOutline(mask);
  if (ref.reverse === true) nodes = reversedNodes(nodes);
  const closed = mask.open !== true && nodes.length >= 3;
  const base = pathData(nodes, closed);
  if (closed) {
    const len = length(base);
    if (!(len > 0)) return null;
    const copies = Math.min(PATH_REPEAT_MAX, 2 + Math.ceil(lead / len));
    // Later copies continue from where the outline closed, as one line.
    const body = base.replace(/\s*Z\s*$/, "");
    const startPoint = /^M\s*([^A-Za-z]+)/.exec(body)?.[1]?.trim() ?? "";
    const rest = body.replace(/^M\s*[^A-Za-z]+/, "");
    const d = [body, ...Array.from({ length: copies - 1 }, () => `L${startPoint} ${rest}`)].join(" ");
    return { d, start: len, closed };
  }
  const first = nodes[0]!;
  const last = nodes[nodes.length - 1]!;
  const tIn = endTangent(first, first.h2, nodes[1]!);
  const tOut = endTangent(last, last.h1, nodes[nodes.length - 2]!);
  const before = { x: first.x - tIn.x * lead, y: first.y - tIn.y * lead };
  const after = { x: last.x - tOut.x * lead, y: last.y - tOut.y * lead };
  const d = `M${before.x} ${before.y} L${base.slice(1)} L${after.x} ${after.y}`;
  return { d, start: lead, closed };
}

/** The text on one line: line breaks and the white space around them become one blank. */
export const oneLine = (s: string): string => s.replace(/\s*\n\s*/g, " ");

export const pathOffsets = (item: CanvasItem): { off: number; perp: number } => {
  const p = (item.path ?? {}) as { off?: unknown; perp?: unknown };
  return { off: Math.max(-100000, Math.min(100000, num(p.off, 0))), perp: Math.max(-20000, Math.min(20000, num(p.perp, 0))) };
};

export const hasTextPath = (item: CanvasItem): boolean => item.type === "text" && !!item.path && text((item.path as { maskId?: unknown }).maskId) !== "";
