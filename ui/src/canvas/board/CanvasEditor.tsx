// The board editor of one canvas page: the document with its commits,
// saving and undo, the editor of presses and keys over it, the board area
// with its layers, the toolbar and the bar. Mounted by the canvas area for
// its tabs and by an object's canvas tab.
import { cssVar } from "./themeVar";
import type { BoardHandoffs } from "./itemMenu";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { isEditableTarget } from "../../core/hotkeys";
import { getMediaPath, isManagedRef } from "../../core/media/refs";
import { desktopApi } from "../../core/native/desktop";
import { openerApi } from "../../core/native/opener";
import { toast } from "../../core/notices/toast";
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import type { BoardLinks } from "../model/boardResolver";
import { displayName, text } from "../model/readers";
import { cvText } from "../texts";
import type { Colours } from "../draw/BoardLayers";
import { Board } from "./Board";
import { BoardBar } from "./BoardBar";
import { BoardEditor, type BoardImports } from "./editor";
import { startPageDropper } from "./pageDropper";
import { boardSlots } from "./slots";
import { activeEditor, openEditors, registerEditor } from "./active";
import { Toolbar } from "./Toolbar";
import { Outliner } from "../layers/Outliner";
import { Inspector } from "../inspector/Inspector";
import "./canvas.css";
import { installPainting } from "../paint";
import { installNodeGraph } from "../nodes";
import { installEffects } from "../effects/install";
import { installCommands } from "../commands/install";
import { installExport } from "../export/install";
import { installComments } from "../comments/install";
import { paste } from "../commands/paste";
import { editorHooks } from "../hooks/editorHooks";
import { openHooks } from "../hooks/publish";

installPainting();
installNodeGraph();
installEffects();
installCommands();
installExport();
installComments();

export interface LibraryImportOptions {
  /** A media folder given by a path of names. */
  folder?: readonly string[];
}

export interface CanvasPagesActions {
  add(): void;
  /** Absent when this is the document's only canvas page. */
  remove?: (() => void) | undefined;
}

export interface CanvasEditorProps {
  /** Where the view of this canvas is remembered. */
  viewKey: string;
  /** The canvas page's content, a JSON text. */
  value: unknown;
  height?: number | string;
  projectId?: string | null;
  /** Follows changes of `value` made elsewhere (another window, a sync). */
  liveSync?: boolean;
  /** Inside another page (an object's canvas tab) rather than a workspace tab. */
  embedded?: boolean;
  /** A small board: no toolbar and no bar. */
  compact?: boolean;
  readOnly?: boolean;
  /** Files into the current project's media library; answers their media ids. */
  onLibraryImport?: (files: readonly File[], options?: LibraryImportOptions) => Promise<string[]>;
  /** A project file into the library; answers its media id. */
  onLibraryImportPath?: (path: string) => Promise<string>;
  /** Moves a library item's file into a folder of the work. */
  onLibraryMove?: BoardImports["move"];
  /** The id of the object the board belongs to. */
  ownerId?: string | null;
  /** Stores the board's new JSON text as the page content. */
  onSave: (json: string) => void;
  /** The page's id, for the action log. */
  pageId?: string;
  /** The board's name as the assistant is told it; null when it has none. */
  name?: string | null;
  /** Space boards keep their items of other objects' canvases. */
  allowBoards?: boolean;
  /** What the board items of a space show, and a page made for an object without one. */
  boardLinks?: BoardLinks | undefined;
  /** Without a remembered view the canvas opens fitted. */
  fit?: boolean;
  /** A frame handed to the editor as a composition (opened there when it is linked). */
  onSendFrameToEdit?: ((frame: CanvasItem, items: readonly CanvasItem[]) => unknown) | undefined;
  /** The document's canvas pages: adding one beside this and deleting this one (the layers panel offers both). */
  canvasPages?: CanvasPagesActions | undefined;
  /** A frame's link to its composition dropped. */
  onUnlinkFrame?: ((frame: CanvasItem, items: readonly CanvasItem[]) => unknown) | undefined;
  /** Shots of items handed to a review session on this computer; answers the session's id. */
  onSendToReview?: BoardHandoffs["sendToReview"];
  /** The review session of an item, as the review area knows it. */
  reviewOf?: BoardHandoffs["reviewOf"];
}

/** The theme's board, dot and guide colours; read again when the theme changes. */
function useThemeColours(bg: unknown): Colours {
  const [stamp, setStamp] = useState(0);
  useEffect(() => {
    const m = new MutationObserver(() => setStamp((n) => n + 1));
    m.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style"] });
    return () => m.disconnect();
  }, []);
  return useMemo(
    () => ({
      board: typeof bg === "string" && /^#[0-9a-f]{6}$/i.test(bg) ? bg : cssVar("--qn-canvasBg", "#1A1A1A"),
      dots: cssVar("--qn-canvasDots", "#2E2E2E"),
      guide: cssVar("--qn-ok", "#5fbf7a"),
    }),
    // The stamp stands for the theme.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bg, stamp],
  );
}

async function openDoc(item: CanvasItem): Promise<void> {
  const src = text(item.src);
  try {
    const path = isManagedRef(src) ? await getMediaPath(src) : src;
    if (!path) throw new Error(cvText("doc.file"));
    await openerApi.openPath(path);
  } catch (e) {
    toast(cvText("doc.fail", text(item.name) || displayName(item) || cvText("doc.file"), e instanceof Error ? e.message : String(e)));
  }
}

export function CanvasEditor(props: CanvasEditorProps) {
  const { viewKey, value, height, liveSync = true, embedded = false, compact = false, readOnly = false, onSave, pageId, allowBoards, fit } = props;
  const onSaveRef = useRef(onSave);
  const root = useRef<HTMLDivElement>(null);
  onSaveRef.current = onSave;
  const editor = useMemo(() => {
    const board = createBoardState({ pageId: pageId ?? viewKey, content: value, save: (t) => onSaveRef.current(t), warn: (t) => toast(t), allowBoards: allowBoards === true, sharePage: true });
    const ed = new BoardEditor({
      board,
      viewKey,
      readOnly,
      fit,
      embedded,
      warn: (t) => toast(t),
      shapeStyle: () => ((appStore.getState().data?.settings as { shapeStyle?: unknown } | undefined)?.shapeStyle === "ghost" ? "ghost" : "solid"),
      slots: boardSlots,
      allowBoards: allowBoards === true,
    });
    return ed;
    // A new board per canvas; the callbacks are read through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [viewKey, readOnly, allowBoards]);
  editor.imports = { library: props.onLibraryImport, path: props.onLibraryImportPath, move: props.onLibraryMove, projectId: props.projectId ?? null, ownerId: props.ownerId ?? null };
  editor.handoffs = { sendToEdit: props.onSendFrameToEdit, unlinkFrame: props.onUnlinkFrame, sendToReview: props.onSendToReview, reviewOf: props.reviewOf };
  editor.pages = props.canvasPages ?? null;
  editor.boards = props.boardLinks ?? null;
  editor.openBoard = (key) => openEditors().find((e) => e !== editor && e.viewKey === key);

  useEffect(() => {
    editor.setDropperHost({
      screenPickAvailable: () => desktopApi.screenPickAvailable(),
      screenPick: () => desktopApi.screenPick(),
      pagePick: (done) => startPageDropper((x, y, hex) => editor.ui.setState({ dropper: { x, y, hex } }), done),
      warn: (t) => toast(t),
    });
    const unregister = registerEditor(editor);
    const closed = boardSlots.opened?.(editor);
    return () => {
      closed?.();
      unregister();
      editor.close();
      editor.board.close();
    };
  }, [editor]);

  // A full board offers the assistant its hooks; a small one inside another board does not speak for the canvas.
  const name = props.name ?? null;
  useEffect(() => (compact ? undefined : openHooks(editorHooks(editor, name))), [editor, name, compact]);

  useEffect(() => {
    if (liveSync) editor.board.outsideChange(value);
  }, [editor, value, liveSync]);

  // A board in a workspace tab also takes the keys nothing else has the focus for.
  useEffect(() => {
    if (embedded) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || activeEditor() !== editor) return;
      const target = e.target;
      if (target !== document.body && target !== document.documentElement && target !== null) return;
      if (editor.key(e)) {
        e.preventDefault();
        e.stopPropagation();
        // The next keys (a typed angle, Escape) come to the board itself.
        root.current?.focus({ preventScroll: true });
      }
    };
    const onPaste = (e: ClipboardEvent) => {
      if (e.defaultPrevented || activeEditor() !== editor || !e.clipboardData) return;
      const target = e.target;
      if (target !== document.body && target !== document.documentElement && target !== null) return;
      e.preventDefault();
      void paste(editor, e.clipboardData.getData("text/plain"), [...e.clipboardData.files]);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("paste", onPaste);
    };
  }, [editor, embedded]);

  const doc = editor.board.doc();
  const colours = useThemeColours(doc.bg);
  const full = useSlice(editor.ui, (s) => s.full);
  const outliner = useSlice(editor.ui, (s) => s.outliner);
  const inspector = useSlice(editor.ui, (s) => s.inspector);
  const workspace = !embedded;
  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (isEditableTarget(e.target)) return;
    if (editor.key(e.nativeEvent)) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const style: CSSProperties = { height: full ? undefined : (height ?? "100%") };
  return (
    <div
      ref={root}
      className={`cv-editor${full ? " cv-editor--full" : ""}${compact ? " cv-editor--compact" : ""}`}
      data-canvas={viewKey}
      data-readonly={editor.readOnly() ? "" : undefined}
      tabIndex={0}
      style={style}
      onKeyDown={onKeyDown}
      onPaste={(e) => {
        if (isEditableTarget(e.target) || editor.ui.getState().editText) return;
        e.preventDefault();
        e.stopPropagation();
        void paste(editor, e.clipboardData.getData("text/plain"), [...e.clipboardData.files]);
      }}
      onFocus={() => registerEditor(editor, true)}
    >
      {!compact && <BoardBar editor={editor} workspace={workspace} embedded={embedded} />}
      <div className="cv-editor__row">
        {!compact && outliner && <Outliner editor={editor} />}
        <Board
          editor={editor}
          colours={colours}
          workspace={workspace}
          onOpenDoc={(item) => void openDoc(item)}
          bare={compact && embedded}
          toolbar={!compact && !editor.readOnly() ? <Toolbar editor={editor} workspace={workspace} onNodes={() => boardSlots.nodeMenu?.(editor)} /> : null}
        />
        {!compact && inspector && <Inspector editor={editor} />}
      </div>
    </div>
  );
}
