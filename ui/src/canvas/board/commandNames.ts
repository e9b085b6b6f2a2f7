// The names of the board's item commands and item menu entries, which the
// commands folder carries out.
import type { ItemMenuEntry } from "./itemMenu";

export type CommandName = "group" | "ungroup" | "outOfGroup" | "duplicate" | "copy" | "cut" | "pasteInternal" | "front" | "turnRight" | "turnLeft" | "mirror" | "resetTurn" | "copyPicture" | "merge" | "mergeNew";

export type MenuEntry =
  | ItemMenuEntry
  | CommandName
  | "sep"
  | "order"
  | "selectContent"
  | "groupName"
  | "groupColours"
  | "mask"
  | "drawMask"
  | "useAsMask"
  | "releaseMask"
  | "genFill"
  | "neuroEdit"
  | "bgRemove"
  | "replaceMedia"
  | "revealFile"
  | "openFile"
  | "rename"
  | "delete"
  | "openTab"
  | "removeFromSpace";

/** Entries that are headings or fields of the menu rather than actions. */
export const MENU_FIELDS: ReadonlySet<MenuEntry> = new Set(["sep", "order", "mask", "groupName", "groupColours"]);
