// A project-panel item opened in its own area: compositions in the editor,
// boards on the canvas, scenes in the 3D view.
import type { Area, KestrixDocument, WorkspaceTab } from "../../../core/model/types";
import type { PanelItem } from "../../../files";
import { showInArea } from "./showArea";

const AREA_OF: Partial<Record<PanelItem["kind"], Area>> = { comp: "edit", board: "canvas", scene: "three" };

/** The document with the item's page shown, or null for kinds that open nowhere. */
export function openProjectItemIn(doc: KestrixDocument, tab: WorkspaceTab, item: Pick<PanelItem, "kind" | "id">): { doc: KestrixDocument; area: Area } | null {
  const area = AREA_OF[item.kind];
  if (!area) return null;
  return { doc: showInArea(doc, tab, area, item.id), area };
}
