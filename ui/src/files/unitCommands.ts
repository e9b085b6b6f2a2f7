// What the root offers for a task work unit's tab: the import (Mod+I and the
// palette), its folder in the file manager, and its project items.
import type { KestrixDocument, Rec } from "../core/model/types";
import { openerApi } from "../core/native/opener";
import { messageOf } from "../core/native/errors";
import { t, translate } from "../core/texts";
import { joinRel } from "../core/units/mediaHeal";
import { toast } from "../frame";
import { claimedImport } from "./areaImport";
import { pickAndImport } from "./importToProject";
import { kindOf } from "../core/media/kinds";

export interface UnitPaletteItem {
  id: string;
  name: string;
  kind: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The unit of the active document tab, if that tab shows one. */
export function activeUnit(doc: KestrixDocument | null): Rec | null {
  const ws = doc?.workspaces.docs;
  const tab = ws?.tabs.find((x) => x.id === ws.activeTabId);
  if (!doc || !tab || tab.kind !== "unit") return null;
  return doc.units.find((u) => u.id === tab.objectId) ?? null;
}

const PALETTE_KIND: Record<string, string> = { video: "video", image: "image", audio: "audio", model: "model" };

/** The kind word of a project item for the palette ("pal.kind.*"). */
export function itemKind(item: Rec): string {
  if (item.kind === "gen") return "generation";
  if (item.kind === "solid") return "solid";
  return PALETTE_KIND[kindOf(text(item.name) || text(item.abs) || text(item.rel))] ?? "file";
}

export function unitItems(unit: Rec): UnitPaletteItem[] {
  const items = Array.isArray(unit.items) ? (unit.items as Rec[]) : [];
  return items
    .filter((i) => text(i.id) !== "")
    .map((i) => ({ id: text(i.id), name: text(i.name) || t("common.file_lc"), kind: itemKind(i) }));
}

/** Where an item of the unit lies on disk: its own path, else its place under the unit folder. */
export function itemPath(unit: Rec, id: string): string {
  const item = (Array.isArray(unit.items) ? (unit.items as Rec[]) : []).find((i) => i.id === id);
  if (!item) return "";
  if (text(item.abs) !== "") return text(item.abs);
  return text(item.rel) !== "" && text(unit.root) !== "" ? joinRel(text(unit.root), text(item.rel)) : "";
}

async function openOrSay(path: string): Promise<void> {
  if (path === "") return;
  try {
    await openerApi.openPath(path);
  } catch (e) {
    toast(translate("common.reveal_failed_of", { v0: messageOf(e) }));
  }
}

export function importIntoUnit(unit: Rec): void {
  const claimed = claimedImport(text(unit.id));
  if (claimed) return claimed();
  void pickAndImport(unit).catch((e: unknown) => toast(messageOf(e)));
}

/** The palette's files section of the unit. */
export function unitPaletteFiles(unit: Rec) {
  return {
    items: unitItems(unit),
    hasFolder: text(unit.root) !== "",
    importFiles: () => importIntoUnit(unit),
    showFolder: () => void openOrSay(text(unit.root)),
    openItem: (item: UnitPaletteItem) => void openOrSay(itemPath(unit, item.id)),
  };
}
