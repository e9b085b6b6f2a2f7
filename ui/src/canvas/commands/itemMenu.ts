// The entries of the item menu for the selection, in the menu's order of
// groups; an entry shows only where it applies, read-only boards keep only
// what changes nothing, and a separator never stands first, last or twice.
import { isManagedRef } from "../../core/media/refs";
import type { CanvasItem } from "../model/types";
import { canCarryMasks } from "../masks/clip";
import { itemMenuEntries, type BoardHandoffs } from "../board/itemMenu";
import type { MenuEntry } from "../board/commandNames";
import { topLevel } from "./clipboard";
import { mergeRefusal } from "./mergeRun";
import { editModel } from "../neuro/model";
import { editTarget } from "../neuro/target";

const CONTAINERS = new Set(["group", "frame"]);
const MEDIA_TYPES = new Set(["img", "localvideo", "audio", "doc"]);

export function boardMenuEntries(items: readonly CanvasItem[], selection: readonly string[], handoffs: BoardHandoffs, readOnly: boolean): MenuEntry[] {
  const chosen = topLevel(items, selection);
  if (!chosen.length) return [];
  const one = chosen.length === 1 ? chosen[0]! : null;
  if (one?.type === "board") return boardItemEntries(readOnly);
  const picture = one?.type === "img";
  const stored = !!one && MEDIA_TYPES.has(one.type) && isManagedRef(one.src);
  const groups: MenuEntry[][] = [
    one?.type === "group" && !readOnly ? ["ungroup", "selectContent", "groupName", "groupColours"] : [],
    ["copy", ...(readOnly ? [] : (["duplicate"] as MenuEntry[])), ...(picture ? (["copyPicture"] as MenuEntry[]) : [])],
    readOnly ? [] : ["group", "merge", ...(chosen.length > 1 || (one && CONTAINERS.has(one.type)) ? (["mergeNew"] as MenuEntry[]) : [])],
    readOnly ? [] : ["order", "front", "turnRight", "turnLeft", ...(chosen.some((i) => i.type === "img") ? (["mirror"] as MenuEntry[]) : []), "resetTurn"],
    readOnly ? [] : maskEntries(items, selection, chosen),
    readOnly ? [] : aiEntries(items, selection, picture),
    picture && !readOnly && stored ? ["replaceMedia"] : [],
    itemMenuEntries(items, selection, handoffs, readOnly),
    stored ? ["revealFile", "openFile"] : [],
    readOnly ? [] : [...(one ? (["rename"] as MenuEntry[]) : []), "delete"],
  ];
  return joined(groups);
}

/** A view of another canvas offers opening it and taking it off the board; the editor drops the first where it cannot be opened. */
function boardItemEntries(readOnly: boolean): MenuEntry[] {
  return readOnly ? ["openTab"] : ["openTab", "removeFromSpace"];
}

/** The AI edit where the one selection is a target and a model takes it; background removal for a picture. */
function aiEntries(items: readonly CanvasItem[], selection: readonly string[], picture: boolean): MenuEntry[] {
  const out: MenuEntry[] = editModel() && editTarget(items, selection) ? ["neuroEdit"] : [];
  return picture ? [...out, "bgRemove"] : out;
}

/** A picture with its file offers a fill region drawn over it. */
const offersFill = (one: CanvasItem | null): boolean => one?.type === "img" && typeof one.src === "string" && one.src !== "";

function maskEntries(items: readonly CanvasItem[], selection: readonly string[], chosen: readonly CanvasItem[]): MenuEntry[] {
  const one = chosen.length === 1 ? chosen[0]! : null;
  const out: MenuEntry[] = [];
  if (one && canCarryMasks(one)) out.push("drawMask");
  if (chosen.length > 1 || (one && canCarryMasks(one))) out.push("useAsMask");
  if (offersFill(one)) out.push("genFill");
  const picked = new Set(selection);
  if (items.some((i) => picked.has(i.id) && (i.mask === true || (Array.isArray(i.maskIds) && i.maskIds.length > 0)))) out.push("releaseMask");
  return out.length ? ["mask", ...out] : [];
}

function joined(groups: readonly MenuEntry[][]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const g of groups) {
    if (!g.length) continue;
    if (out.length) out.push("sep");
    out.push(...g);
  }
  return out;
}

/** The merge entries are greyed, with the reason as their tip, where the merge would be refused. */
export function boardMenuOff(items: readonly CanvasItem[], selection: readonly string[], entries: readonly MenuEntry[]): Partial<Record<MenuEntry, string>> {
  if (!entries.includes("merge")) return {};
  const why = mergeRefusal(items, selection);
  return why ? { merge: why, mergeNew: why } : {};
}
