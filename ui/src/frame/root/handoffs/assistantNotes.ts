// What the assistant may do with notes, as the root publishes it: append to
// or replace a page's text, make a free page, and export a page or a text.
// Export paths come from the save dialog the user answers. A write to a
// page first records its text, so one undo takes the assistant's change back.
import type { NotesOps } from "../../../assistant";
import { exportNoteForAssistant, type BridgeResult } from "../../../core/export/notesBridge";
import type { KestrixDocument } from "../../../core/model/types";
import { appendText, findPage, textToParagraphs, updatePage } from "../../../core/pages";
import { clearStructuralUndo } from "../../../core/store";
import { t } from "../../../core/texts";
import { createFreePage } from "../pageCallbacks";

export interface NotesStore {
  getState(): {
    data: KestrixDocument | null;
    persist(doc: KestrixDocument): void;
    pushPageBefore?(label: string, page: { id: string; content: unknown }): void;
  };
}

export function assistantNotesOps(store: NotesStore, openId: string | null): NotesOps {
  const doc = () => store.getState().data;
  const put = (next: KestrixDocument, before: KestrixDocument) => {
    if (next !== before) store.getState().persist(next);
  };
  const write = (pageId: string, label: string, change: (d: KestrixDocument) => KestrixDocument): boolean => {
    const d = doc();
    const page = d && findPage(d.pages, pageId);
    if (!d || !page) return false;
    const next = change(d);
    if (next !== d) {
      // As typing does: a pending page creation or move must not be undone over this text.
      clearStructuralUndo();
      store.getState().pushPageBefore?.(t(label), page);
    }
    put(next, d);
    return true;
  };
  return {
    openId,
    append: (pageId, text) => write(pageId, "undo.assistant_append", (d) => appendText(d, pageId, text)),
    replace: (pageId, text) =>
      write(pageId, "undo.assistant_replace", (d) => updatePage(d, pageId, { content: JSON.stringify(textToParagraphs(text)) })),
    create(title, text) {
      const d = doc();
      if (!d) return null;
      const made = createFreePage(d, title, JSON.stringify(textToParagraphs(text)));
      put(made.doc, d);
      return findPage(made.doc.pages, made.pageId) ?? null;
    },
    async exportTo(pageId, format, source): Promise<BridgeResult> {
      const d = doc();
      if (!d) return { ok: false, error: t("page.none_lc") };
      if (pageId) return exportNoteForAssistant(d, { pageId }, format);
      if (source && typeof source.text === "string") return exportNoteForAssistant(d, source.title !== undefined ? { text: source.text, title: source.title } : { text: source.text }, format);
      return { ok: false, error: t("page.none_lc") };
    },
  };
}
