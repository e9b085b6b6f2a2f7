// Space boards: what a board item on a space resolves to (the task's or
// note's canvas page it names), and the picker's tree of projects with
// their tasks and notes, whose rows are dragged onto the space.
import type { ReactNode } from "react";
import type { BoardLinks, ResolvedBoard } from "../../canvas";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { findObject } from "../root/tabs";

export type RefKind = "task" | "note";

export const canvasPages = (object: Rec): Rec[] =>
  (Array.isArray(object.tabs) ? object.tabs : []).filter((p): p is Rec => typeof p === "object" && p !== null && (p as Rec).type === "canvas");

const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const objectIcon = (kind: RefKind): string => (kind === "task" ? "☑️" : "📝");
export const objectTitle = (object: Rec): string => str(object.title).trim() || t("common.untitled");
/** A canvas page's name, or "Холст {n}" with its number among the object's canvases. */
export const pageName = (page: Rec, index: number): string => str(page.name).trim() || t("cv.board.page", { v0: index + 1 });

export interface LiveBoard {
  kind: RefKind;
  refId: string;
  pageId: string;
  content: unknown;
  w: number;
  h: number;
}

export interface SpaceHost {
  ensureBoardPage(kind: RefKind, id: string): string | null;
  openBoardTab(kind: RefKind, id: string, pageId: string): void;
  /** The page's board edited in place on the space. */
  liveBoard?: ((board: LiveBoard) => ReactNode) | undefined;
}

/** The page a board item names: its `pageTabId`, else the object's first canvas; null when the object or its pages are gone. */
export function resolveBoard(doc: KestrixDocument, item: Rec, host?: Omit<SpaceHost, "ensureBoardPage">): ResolvedBoard | null {
  const kind = item.refKind === "task" || item.refKind === "note" ? item.refKind : null;
  if (!kind || typeof item.refId !== "string") return null;
  const object = findObject(doc, kind, item.refId);
  if (!object) return null;
  const pages = canvasPages(object);
  const page = pages.find((p) => p.id === item.pageTabId) ?? pages[0];
  if (!page) return null;
  const pageId = String(page.id);
  const refId = item.refId;
  return {
    title: objectTitle(object),
    icon: objectIcon(kind),
    pageName: pages.length > 1 ? pageName(page, pages.indexOf(page)) : null,
    pages: pages.map((p, i) => ({ id: String(p.id), name: pageName(p, i) })),
    pageId,
    content: page.content,
    open: host ? () => host.openBoardTab(kind, refId, pageId) : undefined,
    body: host?.liveBoard ? ({ w, h }) => host.liveBoard!({ kind, refId, pageId, content: page.content, w, h }) : undefined,
  };
}

/** The board links a space hands its board editor. */
export const spaceLinks = (doc: KestrixDocument, host: SpaceHost): BoardLinks => ({
  resolve: (item) => resolveBoard(doc, item, host),
  ensurePage: (kind, id) => host.ensureBoardPage(kind, id),
});

// ---- The picker's tree -------------------------------------------------------

export interface PickerObject {
  kind: RefKind;
  id: string;
  title: string;
  pages: { id: string; name: string }[];
}

export interface PickerProject {
  id: string;
  name: string;
  color: string;
  objects: PickerObject[];
  children: PickerProject[];
  /** Its tasks and notes plus those of its direct sub-projects, shown while it is closed. */
  count: number;
}

export interface PickerTree {
  projects: PickerProject[];
  /** Tasks and notes of no project (or of one that is gone). */
  loose: PickerObject[];
}

const pickerObject = (kind: RefKind, r: Rec): PickerObject => ({
  kind,
  id: String(r.id),
  title: objectTitle(r),
  pages: canvasPages(r).map((p, i) => ({ id: String(p.id), name: pageName(p, i) })),
});

export function pickerTree(doc: KestrixDocument): PickerTree {
  const projectIds = new Set(doc.projects.map((p) => String(p.id)));
  const byProject = new Map<string | null, PickerObject[]>();
  const add = (kind: RefKind, r: Rec) => {
    const p = typeof r.projectId === "string" && projectIds.has(r.projectId) ? r.projectId : null;
    byProject.set(p, [...(byProject.get(p) ?? []), pickerObject(kind, r)]);
  };
  for (const task of doc.tasks) add("task", task);
  for (const note of doc.notes) add("note", note);
  const kids = new Map<string | null, Rec[]>();
  for (const p of doc.projects) {
    const parent = typeof p.parentId === "string" && projectIds.has(p.parentId) && p.parentId !== p.id ? p.parentId : null;
    kids.set(parent, [...(kids.get(parent) ?? []), p]);
  }
  const seen = new Set<string>();
  const build = (parent: string | null): PickerProject[] =>
    (kids.get(parent) ?? [])
      .filter((p) => !seen.has(String(p.id)) && (seen.add(String(p.id)), true))
      .map((p) => {
        const id = String(p.id);
        const objects = byProject.get(id) ?? [];
        const children = build(id);
        return { id, name: str(p.name), color: str(p.color), objects, children, count: objects.length + children.reduce((n, c) => n + c.objects.length, 0) };
      });
  return { projects: build(null), loose: byProject.get(null) ?? [] };
}

/** The projects open at first: the space's own and its parent. */
export function openAtFirst(doc: KestrixDocument, projectId: string | null): Set<string> {
  const out = new Set<string>();
  if (!projectId) return out;
  out.add(projectId);
  const parent = doc.projects.find((p) => p.id === projectId)?.parentId;
  if (typeof parent === "string") out.add(parent);
  return out;
}

/** The drag payload of a row: a whole object with its pages, or one page. */
export const boardRefPayload = (o: PickerObject, pageId?: string): string =>
  JSON.stringify(pageId === undefined ? { refKind: o.kind, refId: o.id, pages: o.pages } : { refKind: o.kind, refId: o.id, pageTabId: pageId });
