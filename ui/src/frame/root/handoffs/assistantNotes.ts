// What the assistant may do with notes, as the root publishes it: append to
// or replace a page's text, make a free page, and export a page or a text.
// Export paths come from the save dialog the user answers.
import type { NotesOps } from "../../../assistant";
import { exportNoteForAssistant, type BridgeResult } from "../../../core/export/notesBridge";
import type { KestrixDocument } from "../../../core/model/types";
import { appendText, findPage, textToParagraphs, updatePage } from "../../../core/pages";
import { t } from "../../../core/texts";
import { createFreePage } from "../pageCallbacks";

export interface NotesStore {
  getState(): { data: KestrixDocument | null; persist(doc: KestrixDocument): void };
}

export function assistantNotesOps(store: NotesStore, openId: string | null): NotesOps {
  const doc = () => store.getState().data;
  const put = (next: KestrixDocument, before: KestrixDocument) => {
    if (next !== before) store.getState().persist(next);
  };
  return {
    openId,
    append(pageId, text) {
      const d = doc();
      if (!d || !findPage(d.pages, pageId)) return false;
      put(appendText(d, pageId, text), d);
      return true;
    },
    replace(pageId, text) {
      const d = doc();
      if (!d || !findPage(d.pages, pageId)) return false;
      put(updatePage(d, pageId, { content: JSON.stringify(textToParagraphs(text)) }), d);
      return true;
    },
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
