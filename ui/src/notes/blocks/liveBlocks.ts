// What the live blocks read from the document: a task card's title, status
// and date, a canvas frame's source tab, frame and caption, and the frames
// the frame picker offers.
import { dayMonthText } from "../../core/days";
import { statusInfo, taskStatusOf } from "../../core/model/statuses";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { t } from "../../core/texts";

export interface TaskCard {
  title: string;
  status: { id: string; label: string; color: string };
  date: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

export const taskCardOf = (task: Rec): TaskCard => ({
  title: str(task.title).trim() || t("common.untitled"),
  status: statusInfo(taskStatusOf(task)),
  date: dayMonthText(str(task.date)),
});

/** The card of an existing task; null when the id names none. */
export function taskCard(doc: KestrixDocument, taskId: string): TaskCard | null {
  const task = taskId ? doc.tasks.find((x) => x.id === taskId) : undefined;
  return task ? taskCardOf(task) : null;
}

export type FrameKind = "unit" | "task" | "note";
export const FRAME_KINDS: readonly FrameKind[] = ["unit", "task", "note"];
const LIST: Record<FrameKind, "units" | "tasks" | "notes"> = { unit: "units", task: "tasks", note: "notes" };

export interface CanvasItem extends Rec {
  id: string;
  type: string;
  parentId?: unknown;
  name?: unknown;
}

const tabsOf = (r: Rec): Rec[] => (Array.isArray(r.tabs) ? r.tabs.filter(isRec) : []);
const objectTitle = (r: Rec): string => str(r.title).trim() || str(r.name).trim();

/** The items of a canvas document, or null when the text is not one. */
export function canvasItems(content: unknown): CanvasItem[] | null {
  if (typeof content !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(content);
    if (!isRec(parsed) || !Array.isArray(parsed.items)) return null;
    return parsed.items.filter((i): i is CanvasItem => isRec(i) && typeof i.id === "string");
  } catch {
    return null;
  }
}

export interface FrameRef {
  kind: string;
  objectId: string;
  tabId: string;
  frameId: string;
}

export interface FrameSource {
  content: string;
  items: CanvasItem[];
  title: string;
  frame: CanvasItem | null;
  label: string;
}

/** The canvas tab and frame a block points at; null when the tab is gone or holds no canvas. */
export function frameSource(doc: KestrixDocument, ref: FrameRef): FrameSource | null {
  const kind = FRAME_KINDS.find((k) => k === ref.kind);
  if (!kind || !ref.tabId) return null;
  const object = doc[LIST[kind]].find((r) => r.id === ref.objectId);
  const tab = object ? tabsOf(object).find((x) => x.id === ref.tabId && x.type === "canvas") : undefined;
  const items = tab ? canvasItems(tab.content) : null;
  if (!object || !tab || !items) return null;
  const frame = ref.frameId ? (items.find((i) => i.id === ref.frameId && i.type === "frame") ?? null) : null;
  return {
    content: str(tab.content),
    items,
    title: str(tab.name).trim() || objectTitle(object) || t("common.untitled"),
    frame,
    label: (frame && str(frame.name).trim()) || t("cvframe.frame"),
  };
}

export interface FrameGroup {
  kind: FrameKind;
  objectId: string;
  tabId: string;
  title: string;
  tabName: string;
  frames: { id: string; name: string }[];
  mine: boolean;
}

/** Every canvas with top-level frames, the page owner's first. */
export function canvasFrameGroups(doc: KestrixDocument, prefer: { kind: string; id: string } | null): FrameGroup[] {
  const groups: FrameGroup[] = [];
  for (const kind of FRAME_KINDS) {
    for (const object of doc[LIST[kind]]) {
      for (const tab of tabsOf(object)) {
        if (tab.type !== "canvas") continue;
        const frames = (canvasItems(tab.content) ?? [])
          .filter((i) => i.type === "frame" && (i.parentId === undefined || i.parentId === null || i.parentId === ""))
          .map((i) => ({ id: i.id, name: str(i.name).trim() || t("cvframe.frame") }));
        if (!frames.length) continue;
        groups.push({
          kind,
          objectId: String(object.id),
          tabId: String(tab.id),
          title: objectTitle(object),
          tabName: str(tab.name).trim(),
          frames,
          mine: prefer !== null && prefer.kind === kind && prefer.id === object.id,
        });
      }
    }
  }
  return [...groups.filter((g) => g.mine), ...groups.filter((g) => !g.mine)];
}

/** The groups whose title and frame label match the search; groups left empty are dropped. */
export function filterFrameGroups(groups: readonly FrameGroup[], search: string): FrameGroup[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...groups];
  return groups
    .map((g) => ({ ...g, frames: g.frames.filter((f) => `${g.title} ${f.name}`.toLowerCase().includes(q)) }))
    .filter((g) => g.frames.length > 0);
}
