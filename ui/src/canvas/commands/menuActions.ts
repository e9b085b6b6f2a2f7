// The item menu entries that are not item commands: the mask tools started
// on the item, releasing masks, background removal, the item's media file,
// renaming, and the entries of a board item (a view of another canvas).
import type { BoardEditor } from "../board/editor";
import type { MenuEntry } from "../board/commandNames";
import type { ToolId } from "../board/tools";
import { addEffect } from "../effects/records";
import { releaseMasks, maskTarget } from "../masks/commands";
import { MASK_TOOLS } from "../masks/records";
import { commitItems } from "../layers/actions";
import { replaceMedia, soundToMontage } from "../picture/replaceMedia";
import { sendItemsToReview } from "../export/reviewShots";
import { getMediaPath } from "../../core/media/refs";
import { openerApi } from "../../core/native/opener";
import { errorText } from "../../core/native/errors";
import { translate } from "../../core/texts";

/** Runs the entry on the item the menu was opened for; false when the entry is not one of these. */
export function runMenuEntry(ed: BoardEditor, entry: MenuEntry, id: string): boolean {
  switch (entry) {
    case "drawMask":
      return drawMask(ed, id), true;
    case "releaseMask":
      return void commitItems(ed, releaseMasks(ed.doc().items, ed.ui.getState().selection)), true;
    case "bgRemove":
      return removeBackground(ed, id), true;
    case "neuroEdit":
      return revealSection(ed, id, "neuro"), true;
    case "genFill":
      return drawFillRegion(ed, id), true;
    case "replaceMedia":
      return void replaceMedia(ed, id), true;
    case "sendReview":
      return void sendItemsToReview(ed, chosenWith(ed, id)), true;
    case "toMontage":
      return void soundToMontage(ed, id), true;
    case "revealFile":
      return void withFile(ed, id, openerApi.revealItemInDir), true;
    case "openFile":
      return void withFile(ed, id, openerApi.openPath), true;
    case "rename":
      return rename(ed, id), true;
    case "openTab":
      return openBoard(ed, id), true;
    case "removeFromSpace":
      return ed.deleteSelection(), true;
    default:
      return false;
  }
}

/** The selection when the item is in it, else the item alone. */
function chosenWith(ed: BoardEditor, id: string): string[] {
  const sel = ed.ui.getState().selection;
  return sel.includes(id) ? sel : [id];
}

/** How a board item's canvas opens from the menu; null when it cannot. */
export function boardOpener(ed: BoardEditor, id: string): (() => void) | null {
  const item = itemOf(ed, id);
  return (item && ed.boards?.resolve(item)?.open) || null;
}

function openBoard(ed: BoardEditor, id: string): void {
  boardOpener(ed, id)?.();
}

const itemOf = (ed: BoardEditor, id: string) => ed.doc().items.find((i) => i.id === id);

/** The mask tool last used (the first one before any) starts on the item. */
function drawMask(ed: BoardEditor, id: string): void {
  const item = itemOf(ed, id);
  if (!item) return;
  const check = maskTarget(item);
  if ("refused" in check) return ed.warn(check.refused);
  const remembered = ed.ui.getState().remembered["masks"];
  ed.setTool((remembered ?? MASK_TOOLS[0]) as ToolId);
  ed.select([id]);
  ed.ui.setState({ maskTarget: id });
}

/** The item is selected and the inspector opens on one of its sections. */
function revealSection(ed: BoardEditor, id: string, key: "neuro" | "genfill"): void {
  ed.select([id]);
  if (!ed.ui.getState().inspector) ed.togglePanel("inspector");
  ed.ui.setState({ revealSection: key });
}

/** The pen mask tool starts on the picture and closes its outline as a fill region. */
function drawFillRegion(ed: BoardEditor, id: string): void {
  const item = itemOf(ed, id);
  if (!item) return;
  const check = maskTarget(item);
  if ("refused" in check) return ed.warn(check.refused);
  ed.setTool("mask:pen" as ToolId);
  ed.ui.setState({ maskTarget: id, maskFill: true });
  revealSection(ed, id, "genfill");
}

/** A background-removal effect is added and the inspector, where it runs, opens. */
function removeBackground(ed: BoardEditor, id: string): void {
  const item = itemOf(ed, id);
  if (!item || item.type !== "img") return;
  const added = addEffect(item, "bgremove");
  if (!added) return;
  if (!commitItems(ed, ed.doc().items.map((i) => (i.id === id ? { ...i, effects: added.effects } : i)))) return;
  ed.select([id]);
  if (!ed.ui.getState().inspector) ed.togglePanel("inspector");
}

/** The item's file in the media store handed to the system (shown in the file manager or opened). */
async function withFile(ed: BoardEditor, id: string, run: (path: string) => Promise<void>): Promise<void> {
  const src = itemOf(ed, id)?.src;
  if (typeof src !== "string") return;
  try {
    await run(await getMediaPath(src));
  } catch (e) {
    ed.warn(translate("common.reveal_failed_of", { v0: errorText(e) }));
  }
}

/** Frames and node groups take the new name on the board; other items in the layers panel, which opens. */
function rename(ed: BoardEditor, id: string): void {
  const item = itemOf(ed, id);
  if (!item) return;
  if (item.type === "frame" || (item.type === "group" && item.gnode === true)) return ed.ui.setState({ editName: id });
  if (!ed.ui.getState().outliner) ed.togglePanel("outliner");
  ed.ui.setState({ renameLayer: id });
}
