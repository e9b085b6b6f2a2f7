// The editor's keys over the timeline: which `edit.*` action a key press
// runs. Nothing runs while a text field has focus; single-letter tool keys
// are left to the composition-mode commands in fx mode; Tab switches the
// mode only when the timeline itself has focus.
import { isEditableTarget, hotkeyMatches, type KeyLike } from "../../frame";

/** Checked in this order: longer chords before their plain keys. */
export const TIMELINE_ACTIONS = [
  "edit.search",
  "edit.undo",
  "edit.redo",
  "edit.cache",
  "edit.cacheClear",
  "edit.split",
  "edit.copyFx",
  "edit.copy",
  "edit.cut",
  "edit.paste",
  "edit.duplicate",
  "edit.selectAll",
  "edit.trimPrev",
  "edit.trimStart",
  "edit.trimEnd",
  "edit.group",
  "edit.ungroup",
  "edit.bypass",
  "edit.newComp",
  "edit.insert",
  "edit.overwrite",
  "edit.replace",
  "edit.ripple",
  "edit.delete",
  "edit.tlFit",
  "edit.anchorCenter",
  "edit.layerCenter",
  "edit.zoomSel",
  "edit.zoomIn",
  "edit.zoomOut",
  "edit.rangeClear",
  "edit.range",
  "edit.rangeStart",
  "edit.rangeEnd",
  "edit.trimOrDropper",
  "edit.snap",
  "edit.marker",
  "edit.selectForward",
  "edit.select",
  "edit.blade",
  "edit.trimTool",
  "edit.modeTab",
] as const;

export type TimelineAction = (typeof TIMELINE_ACTIONS)[number] | "step";

/** Tool and edit keys without modifiers: the composition-mode commands own them in fx mode. */
const LETTER_TOOLS = new Set<string>(["edit.select", "edit.blade", "edit.trimTool", "edit.selectForward", "edit.range", "edit.rangeStart", "edit.rangeEnd", "edit.snap", "edit.marker"]);

export interface KeyContext {
  mode: "cut" | "fx";
  /** The timeline element has focus. */
  focused: boolean;
}

export function timelineAction(e: KeyLike & { target?: EventTarget | null }, ctx: KeyContext): TimelineAction | null {
  if (isEditableTarget(e.target ?? null)) return null;
  if (!e.ctrlKey && !e.metaKey && !e.altKey && (e.code === "ArrowLeft" || e.code === "ArrowRight")) return "step";
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.code === "ArrowLeft" || e.code === "ArrowRight")) return "step";
  for (const id of TIMELINE_ACTIONS) {
    if (!hotkeyMatches(e, id)) continue;
    if (id === "edit.modeTab" && !ctx.focused) return null;
    if (ctx.mode === "fx" && LETTER_TOOLS.has(id)) return null;
    // In fx mode the chord precomposes (a composition-mode command); with nothing selected it does nothing.
    if (ctx.mode === "fx" && id === "edit.copyFx") return null;
    return id;
  }
  return null;
}
