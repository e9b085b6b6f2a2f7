// The board's tools: their ids, the toolbar's groups, the action-log line of
// a tool change, and which tool a key picks. Keys shared by a group step
// through it (R the shapes, G the mask tools, B brush and eraser); keys
// shared by two actions (R, S, G) go to the selection's action while there
// is something for it, else to the tools.
import { hotkeyBindings, hotkeyMatches, type KeyLike } from "../../core/hotkeys";
import type { Detail } from "../../core/actionlog";
import { MASK_TOOLS, nextMaskTool } from "../masks/records";
import { SHAPE_TYPES, type ShapeType } from "../model/types";

export const TOOL_IDS = [
  "select",
  "hand",
  "text",
  "frame",
  "pen",
  "pencil",
  "markup",
  "brush",
  "eraser",
  ...SHAPE_TYPES,
  "comment",
  "sticker",
  ...MASK_TOOLS,
] as const;
export type ToolId = string;

export const isShapeTool = (tool: ToolId): tool is ShapeType => (SHAPE_TYPES as readonly string[]).includes(tool);
export const isMaskTool = (tool: ToolId): boolean => tool.startsWith("mask:");
export const isBrushTool = (tool: ToolId): boolean => tool === "brush" || tool === "eraser";
/** Tools that change nothing on the board. */
export const isViewTool = (tool: ToolId): boolean => tool === "select" || tool === "hand";

/** The key action of each tool, for the toolbar's hints. */
export const TOOL_ACTION: Readonly<Record<string, string>> = {
  select: "canvas.select",
  hand: "canvas.hand",
  text: "canvas.text",
  frame: "canvas.frame",
  pen: "canvas.pen",
  pencil: "canvas.pencil",
  brush: "canvas.brush",
  eraser: "canvas.eraser",
  rect: "canvas.shapes",
  ellipse: "canvas.ellipse",
  line: "canvas.line",
  arrow: "canvas.arrow",
  comment: "canvas.comment",
  sticker: "canvas.notes",
  "mask:pen": "canvas.masks",
};

export interface ToolGroup {
  id: string;
  /** Dictionary key of the group's name; empty for a single tool. */
  label: string;
  tools: readonly ToolId[];
}

export const TOOLBAR: readonly (ToolGroup | "sep" | "nodes" | "snap")[] = [
  { id: "select", label: "group.select", tools: ["select", "hand"] },
  { id: "frame", label: "", tools: ["frame"] },
  { id: "draw", label: "group.draw", tools: ["pen", "pencil", ...SHAPE_TYPES] },
  { id: "text", label: "", tools: ["text"] },
  { id: "brush", label: "group.brush", tools: ["brush", "eraser"] },
  { id: "masks", label: "group.masks", tools: MASK_TOOLS },
  "sep",
  "nodes",
  { id: "notes", label: "group.notes", tools: ["comment", "sticker", "markup"] },
  "snap",
];

export const groupOf = (tool: ToolId): ToolGroup | null =>
  (TOOLBAR.find((g) => typeof g === "object" && g.tools.includes(tool)) as ToolGroup | undefined) ?? null;

const LOGGED = new Set(["select", "frame", ...SHAPE_TYPES, "pen", "pencil", "brush", "eraser", "text", "sticker", "comment", "gen", "hand"]);

/** The action-log line of a change to `tool`. */
export function toolLogLine(tool: ToolId): { name: string; detail?: Detail } {
  if (isMaskTool(tool)) return { name: "tool.mask", detail: { shape: tool.slice("mask:".length) } };
  if (LOGGED.has(tool)) return { name: `tool.${tool}` };
  return { name: "tool.other", detail: { tool } };
}

/** The next shape tool after `tool`, in the order of the shapes key. */
export function nextShape(tool: ToolId): ShapeType {
  const at = (SHAPE_TYPES as readonly string[]).indexOf(tool);
  return SHAPE_TYPES[(at + 1) % SHAPE_TYPES.length]!;
}

export interface KeyContext {
  tool: ToolId;
  /** The remembered tool of each group. */
  remembered: Readonly<Record<string, ToolId>>;
  /** Something unlocked is selected. */
  selection: boolean;
  /** Unlocked generation nodes are selected. */
  nodesSelected: boolean;
}

export type KeyPick =
  | { kind: "tool"; tool: ToolId; cycled?: boolean }
  | { kind: "rotate" }
  | { kind: "scale" }
  | { kind: "grab" }
  | { kind: "eyedropper" }
  | { kind: "snap" }
  | { kind: "rulers" };

const has = (id: string): boolean => hotkeyBindings(id).length > 0;

/** What a key press picks among the tools and the selection's modal actions; null for none of them. */
export function keyPick(e: KeyLike, ctx: KeyContext): KeyPick | null {
  const m = (id: string) => hotkeyMatches(e, id);
  // Shared keys: the selection's action first while it has something to act on.
  if (m("canvas.rotate") && has("canvas.rotate") && ctx.selection) return { kind: "rotate" };
  if (m("canvas.scale") && ctx.selection) return { kind: "scale" };
  if (m("canvas.grab") && has("canvas.grab") && ctx.nodesSelected) return { kind: "grab" };
  const direct: [string, ToolId][] = [
    ["canvas.select", "select"],
    ["canvas.hand", "hand"],
    ["canvas.text", "text"],
    ["canvas.frame", "frame"],
    ["canvas.pen", "pen"],
    ["canvas.pencil", "pencil"],
    ["canvas.comment", "comment"],
    ["canvas.brush", "brush"],
    ["canvas.eraser", "eraser"],
    ["canvas.ellipse", "ellipse"],
    ["canvas.line", "line"],
    ["canvas.arrow", "arrow"],
    ["canvas.notes", "sticker"],
  ];
  for (const [id, tool] of direct) if (m(id)) return { kind: "tool", tool };
  if (m("canvas.shapes")) return isShapeTool(ctx.tool) ? { kind: "tool", tool: nextShape(ctx.tool), cycled: true } : { kind: "tool", tool: "rect", cycled: true };
  if (m("canvas.masks"))
    return { kind: "tool", tool: isMaskTool(ctx.tool) ? nextMaskTool(ctx.tool) : (ctx.remembered.masks ?? MASK_TOOLS[0]!) };
  if (m("canvas.brushFamily")) {
    if (isBrushTool(ctx.tool)) return { kind: "tool", tool: ctx.tool === "brush" ? "eraser" : "brush" };
    return { kind: "tool", tool: ctx.remembered.brush ?? "brush" };
  }
  if (m("canvas.eyedropper")) return { kind: "eyedropper" };
  if (m("canvas.snapM")) return { kind: "snap" };
  if (m("canvas.rulers")) return { kind: "rulers" };
  return null;
}
