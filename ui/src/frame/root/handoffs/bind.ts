// The root's hand-offs bound to the store and the frame: each one plans its
// change as a pure step, then writes the whole document at once and brings
// the receiving area to the front.
import { itemBox, type CanvasItem } from "../../../canvas";
import { getMediaPath, isManagedRef, mediaIdFromRef } from "../../../core/media/refs";
import type { Area, KestrixDocument, Rec, WorkspaceTab } from "../../../core/model/types";
import { nowIso, uid } from "../../../core/model/uid";
import { filesApi } from "../../../core/native/storage";
import { notify } from "../../../core/notices/notice";
import { recordStructuralChange } from "../../../core/store/structuralUndo";
import { t, translate } from "../../../core/texts";
import { rowProjectOf, type PanelItem } from "../../../files";
import { bookableMinutes, bookedTask } from "./minutes";
import { openProjectItemIn } from "./projectItem";
import { sendNotice } from "./report";
import { markSent, planReviewSend, reviewOfItem as findReview, type Shot } from "./review";
import { planFrameSend, type PictureDeps } from "./sendFrame";
import { showEditPage } from "./showArea";
import { addUnitArea } from "../unitAreas";
import { planUnlink } from "./unlink";

export interface HandoffHost {
  getDoc(): KestrixDocument | null;
  persist(doc: KestrixDocument): void;
  /** Writes pending changes now. */
  flush(): Promise<void>;
  switchArea(area: Area): void;
  /** The review area shows the free sessions (true) or the tab's unit (false). */
  showFreeSessions(on: boolean): void;
  openReviewSession(id: string): void;
  reviewOpenId(): string | null;
  /** Asks for a task; null when the picker is closed. */
  pickTask(): Promise<Rec | null>;
}

const ext = (name: string): string => {
  const m = /\.([^./\\]+)$/.exec(name);
  return m ? m[1]!.toLowerCase() : "png";
};
const baseName = (path: string): string => path.split(/[\\/]/).pop() || "picture.png";

/** A picture's file copied into the attachments of the document's project (or the document) as a media row. */
export const pictureDeps = (doc: KestrixDocument): PictureDeps => ({
  async importPicture(owner, _item, src) {
    if (src.startsWith("data:") || mediaIdFromRef(src)) return null;
    const path = isManagedRef(src) ? await getMediaPath(src) : src;
    if (!path) return null;
    const ownerId = typeof owner.projectId === "string" && owner.projectId ? owner.projectId : String(owner.id);
    const entry = await filesApi.importAttachment(ownerId, baseName(path), path);
    return { id: uid(), projectId: rowProjectOf(doc, owner), ownerId, homeId: String(owner.id), name: entry.name, type: ext(entry.name), size: entry.size, at: nowIso(), thumb: null };
  },
  async sourceOf(row, _montage, item) {
    // The editor stays out of the start-up bundle until a frame is sent.
    const { makeSource } = await import("../../../editor");
    const source = await makeSource(row);
    if (!source) return null;
    // A picture whose size could not be read keeps the size it had on the board.
    if (source.w > 0 && source.h > 0) return source;
    const box = itemBox(item);
    return { ...source, w: Math.max(1, Math.round(box.w)), h: Math.max(1, Math.round(box.h)) };
  },
});

const LISTS = { task: "tasks", note: "notes", unit: "units", space: "spaces" } as const;

/**
 * The send's changes laid over a document that moved on while its pictures
 * came in: the sent object's record and the new media rows and folders are
 * the send's, everything else stays as it is now.
 */
export function rebase(sent: KestrixDocument, base: KestrixDocument, now: KestrixDocument, tab: WorkspaceTab): KestrixDocument {
  if (now === base) return sent;
  const key = LISTS[tab.kind as keyof typeof LISTS];
  if (!key) return sent;
  const record = sent[key].find((r) => r.id === tab.objectId);
  const changedRows = new Map(sent.media.filter((r) => !base.media.includes(r)).map((r) => [r.id, r]));
  const media = [...now.media.map((r) => changedRows.get(r.id) ?? r), ...[...changedRows.values()].filter((r) => !now.media.some((m) => m.id === r.id))];
  const folders = sent.mediaFolders.filter((f) => !base.mediaFolders.includes(f));
  return { ...now, [key]: now[key].map((r) => (r.id === tab.objectId && record ? record : r)), media, mediaFolders: [...now.mediaFolders, ...folders] };
}

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export function rootHandoffs(host: HandoffHost) {
  const write = async (next: KestrixDocument) => {
    host.persist(next);
    await host.flush();
  };

  async function sendFrameToEdit(tab: WorkspaceTab, pageId: string, frame: CanvasItem, _items?: readonly CanvasItem[]): Promise<void> {
    try {
      const doc = host.getDoc();
      if (!doc) return notify(t("bridge.no_object"));
      const out = await planFrameSend(doc, tab, pageId, frame.id, pictureDeps(doc));
      if (out.kind === "blocked") return notify(t(out.notice));
      host.switchArea("edit");
      const fresh = host.getDoc() ?? doc;
      await write(showEditPage(rebase(out.doc, doc, fresh, tab), tab, out.editPageId));
      if (out.kind === "shown") return;
      const notice = sendNotice(out.tally, out.compName);
      if (notice.kind === "warning") console.warn(notice.text);
      notify(notice.text, notice.kind === "ok" ? "ok" : "warn");
    } catch (e) {
      notify(translate("bridge.failed", { v0: message(e) }));
    }
  }

  async function unlinkFrame(tab: WorkspaceTab, pageId: string, frame: CanvasItem): Promise<void> {
    try {
      const doc = host.getDoc();
      if (!doc) return;
      const out = planUnlink(doc, tab, pageId, frame.id);
      if (out.kind === "blocked") return notify(t(out.notice));
      if (out.kind === "done") await write(out.doc);
    } catch (e) {
      notify(translate("err.save_failed", { v0: message(e) }));
    }
  }

  async function sendToReview(tab: WorkspaceTab, pageId: string, shots: readonly Shot[]): Promise<string | null> {
    const doc = host.getDoc();
    if (!doc) return null;
    const unitId = tab.kind === "unit" ? tab.objectId : null;
    const plan = planReviewSend({ reviews: doc.reviews, objectId: tab.objectId, pageId, unitId, shots, openId: host.reviewOpenId() });
    if (!plan) return null;
    if (plan.warnOwnSession) notify(t("review.frame_own_session"), "warn");
    // A unit without its review area gets it, folder and all, before the session lands there.
    const unit = unitId ? doc.units.find((u) => u.id === unitId) : undefined;
    if (unit && (unit.areas as Rec | undefined)?.review !== true) await addUnitArea(String(unit.id), "review", tab.id, { getDoc: host.getDoc, persist: host.persist });
    host.openReviewSession(plan.sessionId);
    host.showFreeSessions(!unitId);
    host.switchArea("review");
    const now = host.getDoc() ?? doc;
    const written = markSent({ ...now, reviews: plan.reviews }, tab, pageId, shots, plan.sessionId);
    recordStructuralChange(t("review.undo_send"), now, written);
    await write(written);
    return plan.sessionId;
  }

  function reviewOfItem(_tab: WorkspaceTab | null, pageId: string, itemId: string, sesId: string | null = null) {
    const doc = host.getDoc();
    const found = doc ? findReview(doc.reviews, pageId, itemId, sesId) : null;
    if (!found) return null;
    return {
      ...found,
      open: () => {
        host.openReviewSession(found.id);
        host.switchArea("review");
      },
    };
  }

  async function bookReviewMinutes({ minutes, title }: { minutes: number; title?: string | null }): Promise<boolean> {
    const m = bookableMinutes(minutes);
    if (m === 0) return false;
    const picked = await host.pickTask();
    const doc = host.getDoc();
    const task = picked && doc?.tasks.find((x) => x.id === picked.id);
    if (!doc || !task) return false;
    await write({ ...doc, tasks: doc.tasks.map((x) => (x === task ? bookedTask(task, m, title) : x)) });
    return true;
  }

  function openProjectItem(tab: WorkspaceTab, item: Pick<PanelItem, "kind" | "id">): void {
    const doc = host.getDoc();
    const out = doc && openProjectItemIn(doc, tab, item);
    if (!out) return;
    host.switchArea(out.area);
    host.persist(out.doc);
  }

  return { sendFrameToEdit, unlinkFrame, sendToReview, reviewOfItem, bookReviewMinutes, openProjectItem };
}

export type RootHandoffs = ReturnType<typeof rootHandoffs>;
