// The vector masks of an item: the record as the normaliser writes it,
// which masks count, their names and colours, and new masks from a
// dragged box or a lasso trail.
import { uid } from "../../core/model/uid";
import { cvText } from "../texts";
import { MASK_KINDS, MASK_MODES, type CanvasItem, type ItemMask, type MaskKind, type MaskMode, type PathNode, type Point } from "../model/types";
import { shapeOutline } from "../geometry/shapes";
import { closedTrailNodes } from "../geometry/pencil";
import { readNodes } from "../geometry/nodes";

const finite = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const COLOR = /^#[0-9a-fA-F]{3,8}$/;

/** A stored mask as the normaliser writes it; fields it does not know stay. */
export function normalizeMask(raw: unknown, newId: () => string = uid): ItemMask {
  const m = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const { id, kind, nodes, mode, open, feather, expand, round, on, name, color, opacity, invert, trk, ...rest } = m;
  const isOpen = open === true;
  const out: ItemMask = {
    ...rest,
    id: typeof id === "string" && id !== "" ? id : newId(),
    kind: (MASK_KINDS as readonly unknown[]).includes(kind) ? (kind as MaskKind) : "pen",
    nodes: readNodes(nodes),
    mode: isOpen ? "none" : (MASK_MODES as readonly unknown[]).includes(mode) ? (mode as MaskMode) : "add",
    feather: Math.max(0, finite(feather, 0)),
    expand: finite(expand, 0),
    round: Math.max(0, finite(round, 0)),
    on: on !== false,
  };
  if (isOpen) out.open = true;
  const trimmed = typeof name === "string" ? name.trim() : "";
  if (trimmed !== "") out.name = trimmed;
  if (typeof color === "string" && COLOR.test(color)) out.color = color;
  const o = finite(opacity, 100);
  if (o !== 100) out.opacity = Math.min(100, Math.max(0, o));
  if (invert === true) out.invert = true;
  const tr = finite(trk, 100);
  if (tr !== 100) out.trk = tr;
  return out;
}

/** The item's masks as the normaliser writes them. */
export const masksOf = (item: CanvasItem): ItemMask[] => (Array.isArray(item.masks) ? item.masks.map((m) => normalizeMask(m)) : []);

const closedOutline = (m: ItemMask): boolean => m.open !== true && m.nodes.length >= 3;

/** On, closed, at least three nodes, and a mode that combines. */
export const isActive = (m: ItemMask): boolean => m.on && m.mode !== "none" && m.mode !== "genfill" && closedOutline(m);

/** A "genfill" mask that marks its area for regeneration. */
export const genfillInForce = (m: ItemMask): boolean => m.on && m.mode === "genfill" && closedOutline(m);

export const MASK_COLORS = ["#4FC3F7", "#81C784", "#FF8A65", "#BA68C8", "#FFD54F", "#4DD0E1", "#F06292", "#AED581"] as const;

export const maskColor = (m: ItemMask, index: number): string => m.color ?? MASK_COLORS[index % MASK_COLORS.length]!;
export const maskName = (m: ItemMask, index: number): string => m.name ?? cvText("mask.name", index + 1);

/** The outline the mask fills: nodes without a radius of their own take the mask's roundness (not on ellipses). */
export function roundedOutline(m: ItemMask): PathNode[] {
  if (m.kind === "ellipse" || !(m.round > 0)) return m.nodes;
  return m.nodes.map((n) => (n.r && n.r > 0 ? n : { ...n, r: m.round }));
}

export interface DragArea {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The outline a box mask tool makes: four corners, four arcs, or six sides starting at the top. */
export function boxOutline(kind: "rect" | "ellipse" | "polygon", box: DragArea): PathNode[] {
  return shapeOutline(kind, box.x, box.y, box.x + box.w, box.y + box.h, { sides: 6 });
}

/** A new mask record; an open outline gets mode "none". */
export function newMask(kind: MaskKind, nodes: PathNode[], open = false, id: string = uid()): ItemMask {
  const mask: ItemMask = { id, kind, nodes, mode: open ? "none" : "add", feather: 0, expand: 0, round: 0, on: true };
  if (open) mask.open = true;
  return mask;
}

/** A lasso's mask from its trail, or null when too little is left after thinning. */
export function lassoMask(trail: readonly Point[], id: string = uid()): ItemMask | null {
  const nodes = closedTrailNodes(trail);
  return nodes ? newMask("lasso", nodes, false, id) : null;
}

/** The item with a mask appended to its list. */
export const withMask = (item: CanvasItem, mask: ItemMask): CanvasItem => ({ ...item, masks: [...(Array.isArray(item.masks) ? item.masks : []), mask] });

export const MASK_TOOLS = MASK_KINDS.map((k) => `mask:${k}`);

/** The mask tool after `current` (the key G); the first when no mask tool is on. */
export function nextMaskTool(current: string | null): string {
  const i = current ? MASK_TOOLS.indexOf(current) : -1;
  return MASK_TOOLS[(i + 1) % MASK_TOOLS.length]!;
}
