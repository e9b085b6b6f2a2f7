// The board's keyboard commands while the board has the focus and no text
// is being edited: undo and redo, Delete, the arrows, Escape and Enter,
// show all, the layer steps, select all, use as mask, the item commands
// and the board's clipboard, the full-window switch, the add-node menu,
// muting nodes and the tool keys.
// Mod+V is left to the page's paste, which carries the clipboard's content.
import { hotkeyMatches, type KeyLike } from "../../core/hotkeys";
import type { UiStore } from "./editorState";
import type { CommandName } from "./commandNames";

/** What the keys reach of the editor. */
export interface KeyTarget {
  readonly embedded: boolean;
  readonly ui: UiStore;
  escape(): boolean;
  redo(): boolean;
  undo(): boolean;
  useAsMask(): boolean;
  layerStep(dir: 1 | -1): boolean;
  selectAll(): boolean;
  deleteSelection(): boolean;
  showAll(): void;
  enter(): boolean;
  nudge(code: string, shift: boolean): boolean;
  pickKey(e: KeyEvent): boolean;
  togglePanel(which: "outliner" | "inspector"): void;
  command(name: CommandName): boolean;
  /** Opens the add-node menu; false where there is none or the board is read-only. */
  genMenu(): boolean;
  /** Runs the one selected generation node; false when there is none to run. */
  genRun(): boolean;
  /** Takes the selected generation nodes out of the chain or back in; false when none is selected. */
  genMute(): boolean;
}

export interface KeyEvent extends KeyLike {
  key: string;
  repeat?: boolean;
}

// Ungrouping comes before grouping: Shift+J and Mod+Shift+G hold the group keys.
const COMMAND_KEYS: [string, CommandName][] = [
  ["canvas.mergeNew", "mergeNew"],
  ["canvas.merge", "merge"],
  ["canvas.ungroup", "ungroup"],
  ["canvas.outOfGroup", "outOfGroup"],
  ["canvas.group", "group"],
  ["canvas.duplicate", "duplicate"],
  ["canvas.copy", "copy"],
  ["canvas.cut", "cut"],
  ["canvas.pasteInternal", "pasteInternal"],
];

const ARROWS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);

/** Runs the command of the key; true when the board took it. */
export function boardKey(ed: KeyTarget, e: KeyEvent): boolean {
  const m = (id: string) => hotkeyMatches(e, id);
  if (e.key === "Escape") return ed.escape();
  if (m("canvas.redo")) return ed.redo();
  if (m("canvas.undo")) return ed.undo();
  if (m("canvas.useAsMask")) return ed.useAsMask();
  if (m("canvas.layerUp")) return ed.layerStep(1);
  if (m("canvas.layerDown")) return ed.layerStep(-1);
  if (m("canvas.selectAll")) return ed.selectAll();
  for (const [id, name] of COMMAND_KEYS) if (m(id)) return ed.command(name);
  if (m("canvas.delete")) return ed.deleteSelection();
  if (m("canvas.frameAll")) return ed.showAll(), true;
  if (m("canvas.outliner")) return ed.togglePanel("outliner"), true;
  if (m("canvas.inspector")) return ed.togglePanel("inspector"), true;
  if (m("canvas.genMenu")) return ed.genMenu();
  if (m("canvas.genRun")) return ed.genRun();
  if (m("canvas.mute")) return ed.genMute();
  if (m("canvas.fullscreen") && ed.embedded) return ed.ui.setState({ full: !ed.ui.getState().full }), true;
  if ((e.key === "Enter" || e.code === "NumpadEnter") && !e.ctrlKey && !e.metaKey && !e.altKey) return ed.enter();
  // The arrows nudge; they cannot be given to anything else.
  if (ARROWS.has(e.code) && !e.ctrlKey && !e.metaKey && !e.altKey) return ed.nudge(e.code, e.shiftKey);
  if (e.repeat) return false;
  return ed.pickKey(e);
}
