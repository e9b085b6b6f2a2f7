// The block editor of one notes page. Loaded as a chunk of its own on first
// use, so the first screen does not wait for the editor library.
import "@blocknote/mantine/style.css";
import { ru } from "@blocknote/core/locales";
import { BlockNoteView, type Theme } from "@blocknote/mantine";
import { useCreateBlockNote } from "@blocknote/react";
import { useEffect, useMemo, useRef } from "react";
import type { PageRecord } from "../../core/model/types";
import { appendPageLink, pageText, removePageLinks, type Block } from "../../core/pages";
import { onPagesRemoved, onPagesRestored } from "../../core/store";
import { t } from "../../core/texts";
import { registerLinkAppender } from "../pageOperations";
import { initialContent, markLoaded } from "./pageContent";
import { createPageSaver } from "./pageSaver";
import { pageSchema } from "./schema";

export interface PageEditorProps {
  page: PageRecord;
  onSave(patch: { content: string }): void;
  editable?: boolean;
  /** Stores a dropped, pasted or chosen file and answers its reference. */
  uploadFile?: (file: File) => Promise<string>;
  /** Turns a stored reference into an address the window can show. */
  resolveFileUrl?: (url: string) => Promise<string>;
  minHeight?: number;
  /** Receives the function that puts the caret at the start of the first block. */
  focusRef?: { current: (() => void) | null };
}

const THEME: Theme = {
  colors: {
    editor: { text: "var(--qn-text)", background: "transparent" },
    menu: { text: "var(--qn-text)", background: "var(--qn-surfaceOverlay, var(--qn-surface2))" },
    tooltip: { text: "var(--qn-text)", background: "var(--qn-surface3)" },
    hovered: { text: "var(--qn-text)", background: "var(--qn-surface3)" },
    selected: { text: "var(--qn-text)", background: "var(--qn-amberSoft)" },
    disabled: { text: "var(--qn-muted)", background: "transparent" },
    shadow: "var(--qn-shadow)",
    border: "var(--qn-border)",
    sideMenu: "var(--qn-muted)",
  },
  borderRadius: 6,
  fontFamily: "var(--qn-font-text)",
};

// The library's editor type for a custom schema does not check with exact
// optional properties; the editor is used through the block shapes of the store.
type AnyEditor = {
  document: Block[];
  replaceBlocks(remove: unknown[], insert: unknown[]): unknown;
  tryParseHTMLToBlocks(html: string): Block[];
  focus(): void;
  setTextCursorPosition(block: unknown, placement: "start" | "end"): void;
};

export default function PageEditor({ page, onSave, editable = true, uploadFile, resolveFileUrl, minHeight = 320, focusRef }: PageEditorProps) {
  const start = useMemo(() => initialContent(page.content), [page.id]);
  const editor = useCreateBlockNote(
    {
      schema: pageSchema,
      dictionary: ru,
      initialContent: start.blocks as never,
      // Without an upload function the library still asks; the answer is the save failure.
      uploadFile: uploadFile ?? (() => Promise.reject(new Error(t("media.save_failed")))),
      ...(resolveFileUrl ? { resolveFileUrl } : {}),
    },
    [page.id],
  ) as unknown as AnyEditor;
  const saveRef = useRef(onSave);
  saveRef.current = onSave;
  const saver = useMemo(() => createPageSaver((content) => saveRef.current({ content })), [page.id]);
  const busy = useRef(0);
  const handled = useRef(new Set<string>());

  // Updates made by the editor itself are saved but do not end the structural undo.
  const programmatic = (fn: () => void) => {
    busy.current += 1;
    try {
      fn();
    } finally {
      setTimeout(() => (busy.current -= 1), 0);
    }
  };
  const replaceAll = (blocks: Block[]) =>
    programmatic(() => editor.replaceBlocks(editor.document, blocks.length ? blocks : [{ type: "paragraph" }]));

  useEffect(() => {
    markLoaded(editor.document, handled.current);
    if (start.html !== null) {
      let blocks: Block[] = [];
      try {
        blocks = editor.tryParseHTMLToBlocks(start.html);
      } catch {
        blocks = [];
      }
      if (!blocks.length) blocks = [{ type: "paragraph", content: pageText({ content: start.html }) }];
      replaceAll(blocks);
      markLoaded(editor.document, handled.current);
      saver.change(JSON.stringify(editor.document), { programmatic: true });
      saver.flush();
    }
    return () => saver.dispose();
  }, [editor, saver]);

  useEffect(() => {
    if (!editable) return;
    const stops = [
      registerLinkAppender(page.id, (childId) => {
        replaceAll(appendPageLink(editor.document, childId));
        saver.change(JSON.stringify(editor.document), { programmatic: true });
        saver.flush();
      }),
      onPagesRemoved((ids) => {
        const next = removePageLinks(editor.document, [...ids]);
        if (next !== editor.document) replaceAll(next);
      }),
      onPagesRestored((contents) => {
        const content = contents.get(page.id);
        if (content === undefined) return;
        replaceAll(initialContent(content).blocks ?? []);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [editor, editable, page.id]);

  useEffect(() => {
    if (!focusRef) return;
    focusRef.current = () => {
      const first = editor.document[0];
      if (first) editor.setTextCursorPosition(first, "start");
      editor.focus();
    };
    return () => {
      focusRef.current = null;
    };
  }, [editor, focusRef]);

  return (
    <div className="qn-page-editor" style={{ minHeight }} data-page-editor={page.id}>
      <BlockNoteView
        editor={editor as never}
        editable={editable}
        theme={THEME}
        onChange={() => saver.change(JSON.stringify(editor.document), { programmatic: busy.current > 0 })}
      />
    </div>
  );
}
