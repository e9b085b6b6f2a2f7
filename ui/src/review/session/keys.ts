// What a key means in the open session, from the shared key table. Keys
// are ignored while a text field has focus; in an answer session the
// editing keys, the tools and the recording keys do nothing.
import { hotkeyMatches, isEditableTarget, type KeyLike } from "../../core/hotkeys";
import { TOOLS, type Tool } from "./drawing";
import { ARROW_S, ARROW_SHIFT_S } from "./transportMath";

export type ViewKey =
  | { kind: "play" | "fx" | "mute" | "prevNote" | "nextNote" | "rulers" | "undo" | "redo" | "delete" | "escape" | "rec" | "recPause" }
  | { kind: "tool"; tool: Tool }
  | { kind: "step"; by: number }
  | { kind: "work"; dir: 1 | -1 };

const SIMPLE = ["play", "fx", "mute", "prevNote", "nextNote", "rulers", "undo", "redo", "rec", "recPause"] as const;
const EDITING = new Set(["undo", "redo", "rec", "recPause"]);

export function viewKey(e: KeyLike & { key?: string; target?: EventTarget | null }, ctx: { still: boolean; readOnly: boolean }): ViewKey | null {
  if (isEditableTarget(e.target ?? null)) return null;
  if (e.key === "Escape") return { kind: "escape" };
  for (const name of SIMPLE) {
    if (!hotkeyMatches(e, `review.${name}`)) continue;
    if (ctx.readOnly && EDITING.has(name)) return null;
    return { kind: name };
  }
  if (!ctx.readOnly) for (const tool of TOOLS) if (hotkeyMatches(e, `review.${tool}`)) return { kind: "tool", tool };
  const arrow = e.code === "ArrowLeft" ? -1 : e.code === "ArrowRight" ? 1 : 0;
  if (arrow !== 0 && !e.ctrlKey && !e.metaKey && !e.altKey) {
    if (ctx.still) return e.shiftKey ? null : { kind: "work", dir: arrow };
    return { kind: "step", by: arrow * (e.shiftKey ? ARROW_SHIFT_S : ARROW_S) };
  }
  if (!ctx.readOnly && (e.code === "Delete" || e.code === "Backspace") && !e.ctrlKey && !e.metaKey && !e.altKey) return { kind: "delete" };
  return null;
}

/** Pressing the key of the chosen tool again drops it for the cursor. */
export const toolAfterKey = (current: Tool, pressed: Tool): Tool => (current === pressed && pressed !== "cursor" ? "cursor" : pressed);
