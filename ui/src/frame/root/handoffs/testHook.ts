// End-to-end tests drive the root's hand-offs without a pointer gesture on
// the board (automation mode only). Each call runs on the document tab of
// the object, opened when no tab shows it, and settles once written.
import { loadBoard } from "../../../canvas";
import { isAutomation } from "../../../core/bridge";
import { isRec, type KestrixDocument, type Rec, type TabKind, type WorkspaceTab } from "../../../core/model/types";
import { findObject, openTab } from "../tabs";
import type { RootHandoffs } from "./bind";

interface Target {
  kind: TabKind;
  objectId: string;
  pageId: string;
}

interface HookStore {
  getState(): { data: KestrixDocument | null; persist(doc: KestrixDocument): void; flush(): Promise<void> };
}

function tabFor(store: HookStore, t: Target): WorkspaceTab {
  const doc = store.getState().data;
  if (!doc || !findObject(doc, t.kind, t.objectId)) throw new Error(`no ${t.kind} ${t.objectId}`);
  const found = doc.workspaces.docs.tabs.find((x) => x.kind === t.kind && x.objectId === t.objectId);
  if (found) return found;
  const next = openTab(doc, t.kind, t.objectId, t.pageId);
  store.getState().persist(next);
  return next.workspaces.docs.tabs.find((x) => x.id === next.workspaces.docs.activeTabId)!;
}

function itemsOf(store: HookStore, t: Target) {
  const obj = findObject(store.getState().data!, t.kind, t.objectId);
  const page = (Array.isArray(obj?.tabs) ? obj!.tabs.filter(isRec) : []).find((p: Rec) => p.id === t.pageId);
  return loadBoard(page?.content).doc.items;
}

export function exposeHandoffsForTests(store: HookStore, handoffs: RootHandoffs): void {
  if (!isAutomation() || !window.__qnTest) return;
  const frameOf = (t: Target & { itemId: string }) => {
    const frame = itemsOf(store, t).find((i) => i.id === t.itemId);
    if (!frame) throw new Error(`no item ${t.itemId}`);
    return frame;
  };
  (window.__qnTest as unknown as Record<string, unknown>).handoffs = {
    sendFrameToEdit: async (t: Target & { itemId: string }) => {
      const tab = tabFor(store, t);
      await handoffs.sendFrameToEdit(tab, t.pageId, frameOf(t), itemsOf(store, t));
      await store.getState().flush();
    },
    unlinkFrame: async (t: Target & { itemId: string }) => {
      const tab = tabFor(store, t);
      await handoffs.unlinkFrame(tab, t.pageId, frameOf(t));
      await store.getState().flush();
    },
    /** The shots come from the test, one per item: the board's picture export is the canvas's own. */
    sendToReview: async (t: Target & { itemIds: string[]; shots: { src: string; w: number; h: number; name?: string }[] }) => {
      const tab = tabFor(store, t);
      const items = itemsOf(store, t);
      const shots = t.itemIds.map((id, n) => ({ item: items.find((i) => i.id === id) ?? null, shot: t.shots[n] ?? null }));
      const id = await handoffs.sendToReview(tab, t.pageId, shots);
      await store.getState().flush();
      return id;
    },
    /** As the review area books them: the task picker opens and waits for the user. */
    bookReviewMinutes: async (line: { minutes: number; title?: string }) => {
      const ok = await handoffs.bookReviewMinutes(line);
      await store.getState().flush();
      return ok;
    },
  };
}
