// What a key press means to the root, decided apart from the effects so the
// rules can be read (and checked) in one place.
import { hotkeyMatches, isEditableTarget, type KeyLike } from "../../core/hotkeys";

export type RootKey =
  | { kind: "area"; index: number }
  | { kind: "tab"; index: number }
  | { kind: "restore" }
  | { kind: "palette" }
  | { kind: "refMode" }
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "import" }
  | { kind: "newProject" }
  | { kind: "settings" }
  | { kind: "quickSave" }
  | { kind: "assistantFold" }
  | { kind: "newChat" }
  | null;

export interface RootKeyContext {
  area: string;
  /** A closed tab can still come back with the undo key. */
  canRestore: boolean;
  /** A page drag runs: undo and redo wait for it to end. */
  dragging?: boolean;
}

const DIGIT = /^Digit([1-9])$/;

export function rootKey(e: KeyLike & { target?: EventTarget | null; repeat?: boolean }, ctx: RootKeyContext): RootKey {
  if (hotkeyMatches(e, "global.palette")) return { kind: "palette" };
  // A new project is asked for from anywhere, a text field included.
  if (hotkeyMatches(e, "global.newProject")) return { kind: "newProject" };
  // The assistant's keys work from its own composer too.
  if (hotkeyMatches(e, "global.assistantFold")) return { kind: "assistantFold" };
  if (hotkeyMatches(e, "global.newChat")) return { kind: "newChat" };
  // The quick save serves every area but the manage one; a held key saves once.
  if (hotkeyMatches(e, "global.quickSave")) return ctx.area === "manage" || e.repeat === true ? null : { kind: "quickSave" };
  if (isEditableTarget(e.target ?? null)) return null;
  // The settings window's own hint names this key; no table entry binds it.
  if (e.code === "Comma" && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) return { kind: "settings" };
  const digit = DIGIT.exec(e.code)?.[1];
  if (e.altKey) {
    if (e.ctrlKey || e.metaKey || e.shiftKey) return null;
    return digit ? { kind: "area", index: Number(digit) - 1 } : null;
  }
  if (digit && !e.ctrlKey && !e.metaKey && !e.shiftKey) return ctx.area === "manage" ? null : { kind: "tab", index: Number(digit) - 1 };
  // Every area's cheat sheet names this key, so every area answers it.
  if (hotkeyMatches(e, "global.refMode")) return { kind: "refMode" };
  if (hotkeyMatches(e, "global.import") && ctx.area !== "edit" && ctx.area !== "manage") return { kind: "import" };
  const documentArea = (ctx.area === "notes" || ctx.area === "review") && !ctx.dragging;
  if (hotkeyMatches(e, "notes.undo")) {
    if (ctx.canRestore) return { kind: "restore" };
    if (documentArea) return { kind: "undo" };
  }
  if (hotkeyMatches(e, "notes.redo") && documentArea) return { kind: "redo" };
  return null;
}

const MODIFIERS = new Set(["Control", "Meta", "Shift", "Alt", "AltGraph", "OS"]);

/** Any key press but a bare modifier or the undo key itself forgets the pending restore. */
export const endsRestore = (e: KeyLike & { key?: string }): boolean =>
  !MODIFIERS.has(e.key ?? "") && !hotkeyMatches(e, "notes.undo");
