// The block editor of one notes page. Loaded as a chunk of its own on first
// use, so the first screen does not wait for the editor library.
import "@blocknote/mantine/style.css";
import { ru } from "@blocknote/core/locales";
import { BlockNoteView, type Theme } from "@blocknote/mantine";
import { filterSuggestionItems } from "@blocknote/core/extensions";
import { getDefaultReactSlashMenuItems, SuggestionMenuController, useCreateBlockNote } from "@blocknote/react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { isRec, type PageRecord } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import { appendPageLink, pageText, removePageLinks, type Block } from "../../core/pages";
import { appStore, onPagesRemoved, onPagesRestored } from "../../core/store";
import { t, translate } from "../../core/texts";
import { ContextMenu, ContextMenuItem, notify } from "../../frame";
import { PageAiDialog } from "../ai/PageAiDialog";
import { rememberEditorPage } from "../blocks/editorPage";
import { registerLinkAppender } from "../../core/pageOperations";
import { listTemplates } from "../pageTemplates";
import { insertAnswer, placeAt } from "./aiAnswer";
import { answerTarget, slashActionsFor, type AnyEditor, type TextRange } from "./editorActions";
import { fileBlockOf } from "./projectFiles";
import { ProjectFilePicker } from "./ProjectFilePicker";
import { slashItems, type LibraryItem, type SlashItem } from "./slashMenu";
import { atHeadingStart, isPlainEnter, isSelectAll, selectCellText } from "./editorKeys";
import { initialContent, markLoaded, webPicturesToFetch } from "./pageContent";
import { createPageSaver } from "./pageSaver";
import { pageSchema } from "./schema";
import { TableMenu } from "./TableMenu";
import { rehostWebPicture } from "./webPictures";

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

// The backslash lies on the key of "/" in the Russian layout.
const BACKSLASH = "\\";

type AiDialogState = { source: string; range: TextRange | null };

type Upload = (file: File) => Promise<string>;

const noUpload: Upload = () => Promise.reject(new Error(t("media.save_failed")));

/**
 * A failed upload is told by a notice and the block waiting for the file is
 * removed on the next turn; the library gets an empty answer.
 */
function reportingUpload(upload: Upload, editor: () => AnyEditor): (file: File, blockId?: string) => Promise<string> {
  return async (file, blockId) => {
    try {
      return await upload(file);
    } catch (e) {
      notify(translate("page.upload_failed", { v0: messageOf(e) }), "warn");
      setTimeout(() => {
        if (blockId && editor().getBlock(blockId)) editor().removeBlocks([blockId]);
      }, 0);
      return "";
    }
  };
}

/** The inserted and updated blocks of an editor change; none when the library cannot tell. */
function changedBlocks(ctx: { getChanges(): { type: string; block: Block }[] }): Block[] {
  try {
    return ctx.getChanges().filter((c) => c.type === "insert" || c.type === "update").map((c) => c.block);
  } catch {
    return [];
  }
}

const urlOf = (block: Block | undefined): unknown => (block && isRec(block.props) ? block.props.url : undefined);

export default function PageEditor({ page, onSave, editable = true, uploadFile, resolveFileUrl, minHeight = 320, focusRef }: PageEditorProps) {
  const start = useMemo(() => initialContent(page.content), [page.id]);
  const editorRef = useRef<AnyEditor | null>(null);
  const editor = useCreateBlockNote(
    {
      schema: pageSchema,
      dictionary: ru,
      initialContent: start.blocks as never,
      tables: { splitCells: true },
      // Without an upload function the library still asks; the answer is the save failure.
      uploadFile: reportingUpload(uploadFile ?? noUpload, () => editorRef.current!),
      ...(resolveFileUrl ? { resolveFileUrl } : {}),
    },
    [page.id],
  ) as unknown as AnyEditor;
  editorRef.current = editor;
  rememberEditorPage(editor, page);
  const [tableMenu, setTableMenu] = useState<{ x: number; y: number } | null>(null);
  const [refineMenu, setRefineMenu] = useState<{ x: number; y: number; ai: AiDialogState } | null>(null);
  const [aiDialog, setAiDialog] = useState<AiDialogState | null>(null);
  const [filePicker, setFilePicker] = useState<{ unitId: string | null; blockId: string | null } | null>(null);
  const target = useMemo(() => answerTarget(editor), [editor]);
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
        saveNow();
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

  const serialise = () => JSON.stringify(editor.document);
  const saveNow = () => {
    saver.change(serialise, { programmatic: true });
    saver.flush();
  };

  // Only pictures added while this editor is open are fetched: the loaded ones
  // were marked handled. Only the blocks of the change are looked at, so a long
  // page costs nothing more per key.
  const rehost = (changed: () => Block[]) => {
    if (!editable || !uploadFile) return;
    for (const { id, url } of webPicturesToFetch(changed(), handled.current)) {
      rehostWebPicture(url, uploadFile).then(
        (stored) => {
          if (urlOf(editor.getBlock(id)) !== url) return;
          programmatic(() => editor.updateBlock(id, { props: { url: stored } }));
          saveNow();
        },
        (e: unknown) => notify(translate("page.url_failed", { v0: messageOf(e) }), "warn"),
      );
    }
  };

  const onKeyDownCapture = (e: KeyboardEvent) => {
    if (!editable) return;
    const view = editor.prosemirrorView;
    let handledKey = false;
    if (isSelectAll(e)) handledKey = selectCellText(view);
    else if (isPlainEnter(e) && atHeadingStart(view)) {
      editor.insertBlocks([{ type: "paragraph" }], editor.getTextCursorPosition().block, "before");
      handledKey = true;
    }
    if (!handledKey) return;
    e.preventDefault();
    e.stopPropagation();
  };

  const onContextMenuCapture = (e: MouseEvent) => {
    if (!editable || !(e.target instanceof Element) || !e.target.closest(".bn-editor")) return;
    if (e.target.closest(".bn-editor td, .bn-editor th")) {
      e.preventDefault();
      setTableMenu({ x: e.clientX, y: e.clientY });
      return;
    }
    const { state } = editor.prosemirrorView;
    const { from, to, empty } = state.selection;
    const source = empty ? "" : state.doc.textBetween(from, to, "\n");
    if (!source.trim()) return;
    e.preventDefault();
    setRefineMenu({ x: e.clientX, y: e.clientY, ai: { source, range: { from, to } } });
  };

  const slashActions = slashActionsFor(editor, page, target, {
    programmatic,
    saveNow,
    openAi: () => setAiDialog({ source: "", range: null }),
    openFilePicker: (unitId, blockId) => setFilePicker({ unitId, blockId }),
  });
  const getSlashItems = async (query: string): Promise<SlashItem[]> => {
    const doc = appStore.getState().data;
    const library = getDefaultReactSlashMenuItems(editor as never) as unknown as LibraryItem[];
    return filterSuggestionItems(slashItems(library, slashActions, doc ? listTemplates(doc) : []), query);
  };

  return (
    <>
      <div
        className="qn-page-editor"
        style={{ minHeight }}
        data-page-editor={page.id}
        onKeyDownCapture={onKeyDownCapture}
        onContextMenuCapture={onContextMenuCapture}
      >
        <BlockNoteView
          editor={editor as never}
          editable={editable}
          theme={THEME}
          slashMenu={false}
          onChange={(_editor: unknown, ctx: { getChanges(): { type: string; block: Block }[] }) => {
            rehost(() => changedBlocks(ctx));
            saver.change(serialise, { programmatic: busy.current > 0 });
          }}
        >
          {editable && <SuggestionMenuController triggerCharacter="/" getItems={getSlashItems} />}
          {editable && <SuggestionMenuController triggerCharacter={BACKSLASH} getItems={getSlashItems} />}
        </BlockNoteView>
        {tableMenu && <TableMenu view={editor.prosemirrorView} x={tableMenu.x} y={tableMenu.y} onClose={() => setTableMenu(null)} />}
      </div>
      {refineMenu && (
        <ContextMenu x={refineMenu.x} y={refineMenu.y} width={200} onClose={() => setRefineMenu(null)} marker={{ "data-refine-menu": "" }}>
          <ContextMenuItem
            label={t("ai.refine")}
            onClick={() => {
              setRefineMenu(null);
              setAiDialog(refineMenu.ai);
            }}
            marker={{ "data-refine-ai": "" }}
          />
        </ContextMenu>
      )}
      {aiDialog && (
        <PageAiDialog
          source={aiDialog.source}
          onInsert={(answer) => {
            editor.focus();
            insertAnswer(target, answer, aiDialog.range);
          }}
          onClose={() => setAiDialog(null)}
        />
      )}
      {filePicker && (
        <ProjectFilePicker
          unitId={filePicker.unitId}
          onPick={(item) => {
            const remembered = filePicker.blockId ? editor.getBlock(filePicker.blockId) : undefined;
            const reference = remembered ?? target.caretBlock();
            if (reference) placeAt(target, reference, [fileBlockOf(item)]);
          }}
          onClose={() => setFilePicker(null)}
        />
      )}
    </>
  );
}
