// A frame unlinked from its composition: the frame loses its link, and in
// every edit page the program may change, the composition forgets the
// canvas and its layers from canvas items become plain layers.
import { boardText, loadBoard } from "../../../canvas";
import { isRec, type KestrixDocument, type Rec, type WorkspaceTab } from "../../../core/model/types";
import { loadProject, projectText } from "../../../montage/project";
import { patchObject } from "../pageCallbacks";
import { findObject } from "../tabs";
import { frameLink } from "./sendFrame";

export type UnlinkResult = { kind: "none" } | { kind: "blocked"; notice: "bridge.no_object" | "docguard.newer_blocked" } | { kind: "done"; doc: KestrixDocument; skippedPages: number };

const pagesOf = (obj: Rec): Rec[] => (Array.isArray(obj.tabs) ? obj.tabs.filter(isRec) : []);

/** The montage text without the frame's composition links, or null when nothing changes or it must not be changed. */
function unlinkMontage(content: unknown, canvasPageId: string, frameId: string, itemIds: ReadonlySet<string>): { text: string | null; newer: boolean } {
  const loaded = loadProject(content);
  if (loaded.readOnly) return { text: null, newer: !loaded.unreadable };
  let changed = false;
  const timelines = loaded.project.timelines.map((c) => {
    if (!c.cref || c.cref.pageId !== canvasPageId || c.cref.frameId !== frameId) return c;
    changed = true;
    const clips = c.clips.map((clip) => (clip.cref && clip.cref.pageId === canvasPageId && itemIds.has(clip.cref.itemId) ? { ...clip, cref: null, crefType: null, crefOff: null } : clip));
    return { ...c, cref: null, clips };
  });
  return { text: changed ? projectText({ ...loaded.project, timelines }) : null, newer: false };
}

export function planUnlink(doc: KestrixDocument, tab: WorkspaceTab, canvasPageId: string, frameId: string): UnlinkResult {
  const obj = findObject(doc, tab.kind, tab.objectId);
  const page = obj && pagesOf(obj).find((p) => p.id === canvasPageId);
  if (!obj || !page) return { kind: "blocked", notice: "bridge.no_object" };
  const board = loadBoard(page.content);
  const frame = board.doc.items.find((i) => i.id === frameId);
  if (!frame || !frameLink(frame)) return { kind: "none" };
  if (board.readOnly) return { kind: "blocked", notice: "docguard.newer_blocked" };
  const items = board.doc.items.map((i) => {
    if (i.id !== frameId) return i;
    const { editComp: _gone, ...rest } = i;
    return rest as typeof i;
  });
  const ids = new Set(board.doc.items.map((i) => i.id));
  let skipped = 0;
  const next = patchObject(doc, tab.kind, tab.objectId, (o) => ({
    ...o,
    tabs: pagesOf(o).map((p) => {
      if (p.id === canvasPageId) return { ...p, content: boardText({ ...board.doc, items }) };
      if (p.type !== "edit") return p;
      const out = unlinkMontage(p.content, canvasPageId, frameId, ids);
      if (out.newer) skipped++;
      return out.text === null ? p : { ...p, content: out.text };
    }),
  }));
  return { kind: "done", doc: next, skippedPages: skipped };
}
