// Adding an area to a task work unit: older units laid out by area folders
// get the area's folder first; then the area is switched on and receives
// its first document.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { projectsApi, type ProjectArea } from "../../core/native/projects";
import { messageOf } from "../../core/native/errors";
import { createPage } from "../../core/pages";
import { t, translate } from "../../core/texts";
import { notify } from "../../core/notices/notice";
import { EMPTY_BOARD, emptyMontage, patchObject } from "./pageCallbacks";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const EMPTY_SCENE = JSON.stringify({ v: 1, objects: [], activeId: null });

const FIRST_DOC: Partial<Record<ProjectArea, { name: string; content: (unit: Rec) => string }>> = {
  canvas: { name: "doc.canvas_1", content: () => EMPTY_BOARD },
  edit: { name: "doc.edit_1", content: (unit) => emptyMontage(unit.editDefaults) },
  three: { name: "doc.three_1", content: () => EMPTY_SCENE },
};

/** The unit with the area on and its first document; the id of that document (a page tab or a notes page), if any. */
export function withUnitArea(doc: KestrixDocument, unitId: string, area: ProjectArea): { doc: KestrixDocument; shown: string | null } {
  const unit = doc.units.find((u) => u.id === unitId);
  if (!unit) return { doc, shown: null };
  const first = FIRST_DOC[area];
  let shown: string | null = null;
  let next = patchObject(doc, "unit", unitId, (u) => {
    const areas = { ...(u.areas as Rec), [area]: true };
    if (!first) return { ...u, areas };
    const tab = { id: uid(), name: t(first.name), type: area, content: first.content(u) };
    shown = tab.id;
    return { ...u, areas, tabs: [...(Array.isArray(u.tabs) ? u.tabs : []), tab] };
  });
  if (area === "notes") {
    const page = createPage({ title: text(unit.name) || t("kind.task_title"), ownerKind: "unit", ownerId: unitId });
    next = { ...next, pages: [...next.pages, page] };
  }
  return { doc: next, shown };
}

export interface AddAreaDeps {
  getDoc: () => KestrixDocument | null;
  persist: (doc: KestrixDocument) => void;
  addFolder?: (root: string, area: ProjectArea) => Promise<unknown>;
  tell?: (text: string) => void;
}

/** Adds the area; a failure is told in the notice and changes nothing. */
export async function addUnitArea(unitId: string, area: ProjectArea, tabId: string | null, deps: AddAreaDeps): Promise<boolean> {
  const tell = deps.tell ?? notify;
  const failed = (why: string) => {
    tell(translate("gate.area_folder_failed", { v0: why }));
    return false;
  };
  const unit = deps.getDoc()?.units.find((u) => u.id === unitId);
  if (!unit) return failed(t("err.task_gone"));
  const root = text(unit.root);
  if (root === "") return failed(t("err.task_no_folder"));
  if (unit.layout !== "type") {
    try {
      await (deps.addFolder ?? projectsApi.addArea)(root, area);
    } catch (e) {
      return failed(messageOf(e));
    }
  }
  const current = deps.getDoc();
  if (!current) return false;
  const { doc, shown } = withUnitArea(current, unitId, area);
  const docs = doc.workspaces.docs;
  const next =
    shown && tabId
      ? { ...doc, workspaces: { ...doc.workspaces, docs: { ...docs, tabs: docs.tabs.map((x) => (x.id === tabId ? { ...x, pageTabId: shown } : x)) } } }
      : doc;
  deps.persist(next);
  return true;
}
