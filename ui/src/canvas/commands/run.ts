// The board's item commands as the keys and menus reach them: each one
// commit, the selection following the result.
import type { BoardEditor } from "../board/editor";
import type { CommandName } from "../board/commandNames";
import { duplicateItems } from "../board/transform";
import { themeAccent } from "../board/themeVar";
import { copyItems } from "./clipboard";
import { pasteCopied } from "./paste";
import { bringToFront, groupItems, mirrorPictures, resetTurn, takeOutOfGroup, turnItems90, ungroupItems, type Outcome } from "./structure";
import { copyItemPicture } from "./pictureCopy";
import { runMerge } from "./mergeRun";


const EDITING = new Set<CommandName>(["group", "ungroup", "outOfGroup", "duplicate", "cut", "pasteInternal", "front", "turnRight", "turnLeft", "mirror", "resetTurn", "merge", "mergeNew"]);

function apply(ed: BoardEditor, out: Outcome): boolean {
  if (!out) return false;
  if ("refused" in out) return ed.warn(out.refused), true;
  if (ed.board.commit({ ...ed.doc(), items: out.items })) ed.select(out.select);
  if (out.message) ed.warn(out.message);
  return true;
}

/** A single selected picture also goes onto the system clipboard as a picture. */
async function offerPicture(ed: BoardEditor): Promise<void> {
  const sel = ed.ui.getState().selection;
  const item = sel.length === 1 ? ed.doc().items.find((i) => i.id === sel[0]) : undefined;
  if (!item || item.type !== "img") return;
  await copyItemPicture(item).catch(() => undefined);
}

/** Runs the command; true when the board took it. */
export function runCommand(ed: BoardEditor, name: CommandName): boolean {
  if (EDITING.has(name) && ed.readOnly()) return ed.warnReadOnly(), true;
  const items = ed.doc().items;
  const sel = ed.ui.getState().selection;
  switch (name) {
    case "group":
      return sel.length > 0 && apply(ed, groupItems(items, sel, ed.newId(), themeAccent()));
    case "ungroup":
      return apply(ed, ungroupItems(items, sel));
    case "outOfGroup":
      return sel.length > 0 && apply(ed, takeOutOfGroup(items, sel));
    case "duplicate": {
      if (!sel.length) return false;
      const made = duplicateItems(items, sel, ed.newId);
      return apply(ed, { items: made.items, select: made.roots });
    }
    case "copy":
    case "cut": {
      if (!copyItems(items, sel)) return false;
      void offerPicture(ed);
      if (name === "cut") ed.deleteSelection();
      return true;
    }
    case "copyPicture":
      void offerPicture(ed);
      return true;
    case "pasteInternal":
      return pasteCopied(ed);
    case "front":
      return apply(ed, bringToFront(items, sel));
    case "turnRight":
    case "turnLeft":
      return apply(ed, turnItems90(items, sel, name === "turnRight" ? 1 : -1));
    case "mirror":
      return apply(ed, mirrorPictures(items, sel));
    case "resetTurn":
      return apply(ed, resetTurn(items, sel));
    case "merge":
    case "mergeNew":
      if (!sel.length) return false;
      void runMerge(ed, name === "mergeNew");
      return true;
  }
}
