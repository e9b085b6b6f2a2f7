// The board editor without its drawing: it takes presses, moves, releases,
// wheel turns and keys (already resolved to board points and to the item
// markers they landed on), decides what each one means in the order the
// board's rules give, and runs the gesture. The document lives in the
// board state; the view and the editing state in two small stores.
import type { ReactNode } from "react";
import { observable, type Observable } from "../../core/store/observable";
import { logAction } from "../../core/actionlog";
import { getUiPrefs, patchUiPrefs, saveCanvasView } from "../../core/settings/ui";
import { uid } from "../../core/model/uid";
import { penClick, penDrag, penFinish, penOnPath, emptyDraft } from "../geometry/pen";
import { isShape } from "../geometry/shapes";
import { readNodes } from "../geometry/nodes";
import { normalizePathItem } from "../geometry/bounds";
import { newMask, withMask } from "../masks/records";
import { useAsMask, maskTarget as maskTargetCheck } from "../masks/commands";
import { itemBox, newSticker, num } from "../model/readers";
import { byId, descendantIds } from "../model/tree";
import type { BoardState } from "../model/docState";
import type { SideStep } from "../model/undoStack";
import type { Box, CanvasDoc, CanvasGuide, CanvasItem, Paint, Point } from "../model/types";
import { cullIndex } from "../draw/cull";
import { boardRefDrop, type BoardRef } from "../picture/boardRef";
import type { BoardLinks } from "../model/boardResolver";
import { sizePatch, writeBackGate } from "../text/autoSize";
import { autoTextSize } from "../text/measure";
import { cvText } from "../texts";
import { createUi, type ModalKind, type UiStore } from "./editorState";
import { boardPoint, Edit, type Gesture, type GestureHost, type Marks, type Pointer } from "./gestures";
import { edgeAt, isCorner, isHandle, type Handle } from "./handles";
import { marqueeGesture, moveGesture, panGesture, selectionBox } from "./gesturesMove";
import { boardUnder, itemsIntoBoard, pointInBoard } from "./moveIntoBoard";
import { cropPanGesture, cropResizeGesture, cropSelGesture, cropZoom, fillResizeGesture, fillZoom, radiusGesture, resizeGesture, rotateGesture, scaleSelGesture } from "./gesturesShape";
import {
  drawFrameGesture,
  drawShapeGesture,
  drawTextGesture,
  gradPointGesture,
  guideGesture,
  maskDrawGesture,
  maskLocal,
  nodeGesture,
  nodeMarqueeGesture,
  pencilGesture,
  stepDrawCount,
} from "./gesturesDraw";
import { readUiShapePreset } from "./presets";
import { TARGET_MARGIN } from "./snap";
import { groupOf, isMaskTool, isShapeTool, isViewTool, keyPick, toolLogLine, type ToolId } from "./tools";
import { angleFrom, hiddenAnywhere, lockedAnywhere, moveItems, scaleItems, selectableOf, turnedRotation, turnItems, withSubtrees } from "./transform";
import { fitBox, FIT_MODE_LIMITS, HOME, panBy, readView, revealBox, showAllLimits, toBoard, visibleBoard, zoomAt, type View } from "./view";
import { wheelAction, type WheelEvent_, type WheelPlace } from "./wheel";
import { boardKey, type KeyEvent } from "./keys";
import { dropperStart, type DropperHost } from "./dropper";
import { richInUse, richPlainText } from "../text/richText";
import { richSelectionStore, type FieldHandle } from "../text/richSelection";
import { liftedRuns } from "../text/richRange";
import { itemMenuEntries, type BoardHandoffs } from "./itemMenu";
import { MENU_FIELDS, type CommandName, type MenuEntry } from "./commandNames";

export interface EditorOptions {
  board: BoardState;
  viewKey: string;
  /** Read-only by the caller (a board shown for viewing), besides a read-only document. */
  readOnly?: boolean | undefined;
  /** A canvas without a remembered view opens fitted. */
  fit?: boolean | undefined;
  /** The board sits inside another page (an object's canvas tab). */
  embedded?: boolean;
  shapeStyle?: () => "solid" | "ghost";
  warn?: (text: string) => void;
  newId?: () => string;
  /** Writes the tool lines of the action log. */
  log?: (name: string, detail?: Record<string, string | number | boolean | null | undefined>) => void;
  /** Extension points the later parts of the board fill: painting, comments, the node menu. */
  slots?: BoardSlots;
  /** The board may hold views of other objects' canvases (space boards). */
  allowBoards?: boolean;
}

export interface BoardSlots {
  /** Brush and eraser: a painting gesture, or null when the press paints nothing. */
  paint?: (host: GestureHost, tool: "brush" | "eraser", p: Pointer) => Gesture | null;
  /** The comment tool pins a comment at the point, onto the item there when one is given. */
  comment?: (editor: BoardEditor, at: { x: number; y: number }, itemId: string | null) => void;
  /** What the board shows over its items besides its own marks: the comment pins. */
  pins?: (editor: BoardEditor) => ReactNode;
  /** The generation-node menu, opened at a screen point of the board area (its middle when none). */
  nodeMenu?: (editor: BoardEditor, at?: { x: number; y: number }) => void;
  /** The generation graph's presses and drops. */
  nodes?: NodeSlot;
  /** Runs the one selected generation node; true when a run started. */
  genRun?: (editor: BoardEditor) => boolean;
  /** Mutes the selected generation nodes, or unmutes them when all are muted; true when it changed the board. */
  genMute?: (editor: BoardEditor) => boolean;
  /** The board opened in the window; answers what to do when it closes. */
  opened?: (editor: BoardEditor) => () => void;
  /** Runs an item command; true when the board took it. */
  command?: (editor: BoardEditor, name: CommandName) => boolean;
  /** Escape stops the board's long work under way (a merge drawing); true when there was some. */
  cancel?: (editor: BoardEditor) => boolean;
  /** The item menu's entries for the selection. */
  menu?: (items: readonly CanvasItem[], selection: readonly string[], handoffs: BoardHandoffs, readOnly: boolean) => MenuEntry[];
  /** Runs an item menu entry that is not an item command; true when it was one. */
  entry?: (editor: BoardEditor, entry: MenuEntry, id: string) => boolean;
  /** Entries shown greyed, each with the reason it would be refused. */
  menuOff?: (items: readonly CanvasItem[], selection: readonly string[], entries: readonly MenuEntry[]) => Partial<Record<MenuEntry, string>>;
  /** Labels that depend on the selection, in place of the entry's fixed text. */
  menuLabels?: (items: readonly CanvasItem[], selection: readonly string[], entries: readonly MenuEntry[]) => Partial<Record<MenuEntry, string>>;
}

export interface NodeSlot {
  /** A press the graph takes (a port, a wire, the knife); undefined leaves it to the board. */
  press(editor: BoardEditor, p: Pointer, button: number, marks: Marks): Gesture | null | undefined;
  /** Items moved by the pointer were dropped, the pointer at board point `at`. */
  moved?(editor: BoardEditor, ids: readonly string[], at: Point): void;
  /** Whether the graph takes moved items released at `at` (a picture into an elements node); the move is then taken back. */
  takesDrop?(editor: BoardEditor, ids: readonly string[], at: Point): boolean;
}

export interface BoardImports {
  library?: ((files: readonly File[], options?: { folder?: readonly string[] }) => Promise<string[]>) | undefined;
  path?: ((path: string) => Promise<string>) | undefined;
  /** Moves a library item's file into a folder of the work, given as a path of names; never rejects. */
  move?: ((mediaId: string, folder: readonly string[]) => Promise<{ path: string; moved: boolean } | { error: string }>) | undefined;
  projectId: string | null;
  /** The task, note, project or unit the board belongs to; null for a board of no one. */
  ownerId?: string | null | undefined;
}

export const VIEW_SAVE_MS = 400;
const ARROW: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

/** The rotate, scale and grab actions that follow the pointer without a button. */
interface Modal {
  kind: ModalKind;
  edit: Edit;
  pivot: { x: number; y: number };
  from: { x: number; y: number };
  ids: string[];
  typed: string;
  last: Pointer;
}

export class BoardEditor implements GestureHost {
  readonly board: BoardState;
  readonly ui: UiStore;
  readonly viewStore: Observable<View>;
  /** The pointer over the board (screen point in the board area), null when it is elsewhere. */
  readonly pointer: Observable<{ at: { x: number; y: number } | null }> = observable<{ at: { x: number; y: number } | null }>({ at: null });
  readonly viewKey: string;
  private opts: EditorOptions;
  private size = { w: 0, h: 0 };
  private gesture: Gesture | null = null;
  private modalRun: Modal | null = null;
  private pressInfo: { p: Pointer; target: string | null; wasSelected: boolean; moved: boolean } | null = null;
  private lastPointer: Pointer | null = null;
  private viewTimer: ReturnType<typeof setTimeout> | null = null;
  private fitted = false;
  private stopDropper: (() => void) | null = null;
  /** The item the last press landed on, for entering groups. */
  private underId: string | null = null;
  readonly newId: () => string;
  readonly embedded: boolean;
  /** The owner's media import, for the parts of the board that place files. */
  imports: BoardImports = { projectId: null };
  /** What the owner does with a frame handed to another area. */
  handoffs: BoardHandoffs = {};
  /** The selected part of the text being edited, and its field's way to restyle it. */
  readonly richSel = richSelectionStore();
  textField: FieldHandle | null = null;
  /** On a space: what its board items show, and pages made for objects without one. */
  boards: BoardLinks | null = null;
  /** Another open board by its view key (a live board inside this space). */
  openBoard: (viewKey: string) => BoardEditor | undefined = () => undefined;
  /** The owner's canvas pages of this document, when it has several. */
  pages: { add(): void; remove?: (() => void) | undefined } | null = null;

  constructor(opts: EditorOptions) {
    this.opts = opts;
    this.board = opts.board;
    this.viewKey = opts.viewKey;
    this.newId = opts.newId ?? uid;
    this.embedded = opts.embedded === true;
    const prefs = getUiPrefs();
    this.ui = createUi(prefs.snap !== false, prefs.rulers !== false);
    const open = (v: unknown) => (v as { open?: unknown } | undefined)?.open === true;
    this.ui.setState({ outliner: open(prefs.outliner), inspector: open(prefs.props) });
    const stored = readView((prefs.views as Record<string, unknown> | undefined)?.[opts.viewKey]);
    this.viewStore = observable<View>(stored ?? { ...HOME });
    this.fitted = stored !== null || !opts.fit;
    this.board.subscribe((e) => {
      if (e === "reload") this.select([]);
    });
  }

  // ---- What the gestures reach -----------------------------------------

  view = (): View => this.viewStore.getState();
  setView = (v: View): void => {
    this.viewStore.setState(v);
    this.rememberView();
  };
  area = () => this.size;
  readOnly = (): boolean => this.opts.readOnly === true || this.board.readOnly();
  doc = (): CanvasDoc => this.board.doc();
  guides = (): CanvasGuide[] => (Array.isArray(this.doc().guides) ? this.doc().guides! : []);
  shapeStyle = (): "solid" | "ghost" => this.opts.shapeStyle?.() ?? "solid";
  warn = (text: string): void => this.opts.warn?.(text);

  select = (ids: string[]): void => {
    const s = this.ui.getState();
    if (ids.length === s.selection.length && ids.every((id, i) => s.selection[i] === id)) return;
    const keepPath = s.editPath && ids.length === 1 && ids[0] === s.editPath.id;
    this.ui.setState({ selection: ids, editPath: keepPath ? s.editPath : null });
  };

  editText = (id: string): void => {
    if (this.readOnly()) return this.warnReadOnly();
    this.board.beginTextEdit();
    this.ui.setState({ editText: id });
  };

  /** Ends the text edit: the typed text is stored; a text left empty goes. */
  /** Ends a text edit; `html` says the value is the edited HTML, which is sanitised into `text` and `rich`. */
  finishText(id: string, value: string | null, html = false): void {
    if (this.ui.getState().editText !== id) return;
    this.ui.setState({ editText: null });
    this.board.endTextEdit();
    if (value === null) return;
    const doc = this.doc();
    const item = doc.items.find((i) => i.id === id);
    if (!item) return;
    const text = (html ? richPlainText(value) : value).replace(/\r\n?/g, "\n");
    if (item.type === "text" && text.trim() === "") {
      this.board.commit({ ...doc, items: doc.items.filter((i) => i.id !== id) });
      this.select(this.ui.getState().selection.filter((s) => s !== id));
      return;
    }
    let next: CanvasItem = { ...item, text };
    if (html) next = liftedRuns({ ...next, rich: richInUse(value) });
    if (item.type === "text" && item.grow === "auto-w") {
      const size = autoTextSize(next);
      if (size) next = { ...next, w: size.w, h: size.h };
    }
    this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? next : i)) });
  }

  private sizeGate = writeBackGate(() => void logAction("canvas", "warn", "text.measure_loop"));

  /** An auto-sized text's measured size, written back when it differs from the stored one by more than a unit. */
  textSize = (id: string, size: { w: number; h: number }): void => {
    const doc = this.doc();
    const item = doc.items.find((i) => i.id === id);
    const patch = item && item.type === "text" ? sizePatch(item, size) : null;
    if (!patch || this.board.readOnly() || !this.sizeGate()) return;
    this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? { ...i, ...patch } : i)) }, { follows: true });
  };

  allowsBoards = (): boolean => this.opts.allowBoards === true;

  /**
   * A board reference dropped at the board point: a view of the page is
   * placed, or the one already there is selected and shown; for an object
   * with several pages the page menu asks first (`chosen` is its answer).
   */
  placeBoardRef(ref: BoardRef, at: Point, chosen?: string): void {
    if (this.readOnly()) return this.warnReadOnly();
    const doc = this.doc();
    // An object without a canvas gets one made first; when it cannot, nothing is placed.
    if (chosen === undefined && ref.pageTabId == null && (ref.pages ?? []).length === 0 && this.boards?.ensurePage) {
      const made = this.boards.ensurePage(ref.refKind, ref.refId);
      if (!made) return;
      ref = { ...ref, pageTabId: made };
    }
    const drop = boardRefDrop(doc, ref, at, this.newId(), chosen);
    if (drop.kind === "ask") {
      const v = this.view();
      this.ui.setState({ menu: { kind: "boardPage", x: at.x * v.k + v.x, y: at.y * v.k + v.y, at, ref, pages: drop.pages } });
      return;
    }
    if (drop.kind === "add" && !this.board.commit({ ...doc, items: [...doc.items, drop.item] }, { immediate: true })) return;
    const id = drop.kind === "add" ? drop.item.id : drop.id;
    this.select([id]);
    this.reveal([id]);
  }

  /** Brings items into sight without zooming in on them: a live board dropped at an edge or found elsewhere on the space. */
  reveal(ids: readonly string[]): void {
    const box = selectionBox(this.doc().items, ids);
    if (!box || !this.size.w) return;
    this.setView(revealBox(this.view(), box, this.size.w, this.size.h));
  }

  /** Renames a frame; an empty name keeps the old one. */
  /** Fields of one item changed from its card: one undo step. */
  patchItem = (id: string, patch: Partial<CanvasItem>): void => {
    const doc = this.doc();
    this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? { ...i, ...patch } : i)) });
  };

  /** A change of the document's element sets with the board's new items: one undo step. */
  commitSide = (items: CanvasItem[], side: SideStep): boolean => this.board.commitSide({ ...this.doc(), items }, side);

  finishName(id: string, value: string | null): void {
    this.ui.setState({ editName: null });
    const name = value?.trim() ?? "";
    if (name === "") return;
    const doc = this.doc();
    this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? { ...i, name } : i)) });
  }

  snapTargets = (moving: ReadonlySet<string>): Box[] => {
    const items = this.doc().items;
    const { w, h } = this.size;
    const vis = visibleBoard(this.view(), w || 1, h || 1);
    const area = { x: vis.x - TARGET_MARGIN, y: vis.y - TARGET_MARGIN, w: vis.w + 2 * TARGET_MARGIN, h: vis.h + 2 * TARGET_MARGIN };
    const bounds = cullIndex(items).bounds;
    const index = byId(items);
    const out: Box[] = [];
    for (const item of items) {
      if (moving.has(item.id) || item.type === "group" || item.hidden === true || item.locked === true) continue;
      const b = bounds.get(item.id);
      if (!b || b.x > area.x + area.w || b.x + b.w < area.x || b.y > area.y + area.h || b.y + b.h < area.y) continue;
      if (hiddenAnywhere(item, items, index)) continue;
      out.push(b);
    }
    return out;
  };

  setTool = (tool: ToolId): void => {
    const s = this.ui.getState();
    if (this.readOnly() && !isViewTool(tool)) return this.warnReadOnly();
    if (s.pen && tool !== "pen") this.finishPen();
    const group = groupOf(tool);
    const remembered = group ? { ...s.remembered, [group.id]: tool } : s.remembered;
    const leavingMasks = isMaskTool(s.tool) && !isMaskTool(tool);
    this.ui.setState({ tool, remembered, maskTarget: leavingMasks ? null : s.maskTarget, maskDraft: null, maskFill: false, menu: null });
    if (tool !== s.tool) {
      const line = toolLogLine(tool);
      (this.opts.log ?? ((n, d) => void logAction("canvas", "tool", n, d ?? null)))(line.name, line.detail);
    }
  };

  warnReadOnly(): void {
    this.warn(this.board.warning() ?? cvText("readonly_view"));
  }

  // ---- The view ------------------------------------------------------------

  /** The board area's size; the first one lets a board in fit mode fit. */
  setArea(w: number, h: number): void {
    this.size = { w, h };
    if (!this.fitted && w > 0 && h > 0) {
      this.fitted = true;
      const box = this.visibleTopBox();
      if (box) this.viewStore.setState(fitBox(box, w, h, FIT_MODE_LIMITS));
    }
  }

  private rememberView(): void {
    if (this.viewTimer !== null) clearTimeout(this.viewTimer);
    this.viewTimer = setTimeout(() => this.flushView(), VIEW_SAVE_MS);
  }

  flushView(): void {
    if (this.viewTimer !== null) clearTimeout(this.viewTimer);
    this.viewTimer = null;
    saveCanvasView(this.viewKey, this.view());
  }

  private visibleTopBox(): Box | null {
    const items = this.doc().items;
    const tops = cullIndex(items).tops.filter((i) => i.hidden !== true);
    return selectionBox(items, tops.map((i) => i.id));
  }

  /** Show all: the selection, or every visible top-level item, into 88 % of the board area. */
  showAll(): void {
    const sel = this.ui.getState().selection;
    const box = sel.length ? selectionBox(this.doc().items, sel) : this.visibleTopBox();
    if (!box || !this.size.w) return;
    this.setView(fitBox(box, this.size.w, this.size.h, showAllLimits(sel.length > 0)));
  }

  resetView(): void {
    this.setView({ ...HOME });
  }

  // ---- Pointer ---------------------------------------------------------------

  pointerAt(sx: number, sy: number, e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): Pointer {
    const b = toBoard(this.view(), { x: sx, y: sy });
    return { sx, sy, bx: b.x, by: b.y, shift: e.shiftKey, mod: e.ctrlKey || e.metaKey, alt: e.altKey };
  }

  busy = (): boolean => this.gesture !== null;

  /** A press; true when it started something that wants the pointer's moves. */
  press(p: Pointer, button: number, marks: Marks): boolean {
    this.lastPointer = p;
    this.underId = marks.item ?? null;
    const s = this.ui.getState();
    if (s.menu) this.ui.setState({ menu: null });
    if (this.modalRun) {
      if (button === 2) this.cancelModal();
      else if (button === 0) this.applyModal();
      return false;
    }
    if (this.stopDropper) return false;
    if (this.gesture) this.cancelGesture();
    const g = this.dispatch(p, button, marks);
    if (!g) return false;
    this.gesture = g;
    this.ui.setState({ gesture: g.kind });
    return true;
  }

  private dispatch(p: Pointer, button: number, marks: Marks): Gesture | null {
    const s = this.ui.getState();
    const items = this.doc().items;
    const index = byId(items);
    const pressed = marks.item ? index.get(marks.item) : undefined;
    const ro = this.readOnly();
    const graph = ro ? undefined : this.opts.slots?.nodes?.press(this, p, button, marks);
    if (graph !== undefined) return graph;
    // 1. Panning.
    if (button === 1 || (button === 0 && s.tool === "hand") || (button === 0 && p.alt && !pressed && !marks.guide && !marks.ruler)) return panGesture(this, p);
    if (button !== 0) return null;
    // Rulers and guides lie over everything on the board.
    if (marks.ruler) {
      if (ro) return this.warnReadOnly(), null;
      return guideGesture(this, p, null, marks.ruler === "x" ? "y" : "x");
    }
    if (marks.guide && !ro) {
      const guide = this.guides().find((g) => g.id === marks.guide);
      if (guide) return guideGesture(this, p, guide, guide.axis);
    }
    // 2. A handle of the box around several items, or the scale corner of a single group.
    const oneGroup = s.selection.length === 1 && index.get(s.selection[0]!)?.type === "group";
    if (marks.selhandle && isHandle(marks.selhandle) && (s.selection.length > 1 || oneGroup) && !ro) {
      const pictures = s.selection.some((id) => index.get(id)?.type === "img");
      return p.mod && pictures ? cropSelGesture(this, marks.selhandle) : scaleSelGesture(this, marks.selhandle);
    }
    // 3. A read-only board only selects.
    if (ro) {
      if (!isViewTool(s.tool)) return this.warnReadOnly(), null;
      if (!pressed || lockedAnywhere(pressed, items, index)) return marqueeGesture(this, p);
      this.clickSelect(selectableOf(items, pressed, s.entered, index), p.shift);
      return null;
    }
    // 4. The drawing tools.
    const tool = s.tool;
    if (isMaskTool(tool)) return this.maskPress(p, tool, pressed);
    if (tool === "pencil" || tool === "markup") return pencilGesture(this, p, tool === "markup");
    if (tool === "brush" || tool === "eraser") return this.opts.slots?.paint?.(this, tool, p) ?? null;
    if (tool === "pen") return this.penPress(p, pressed);
    if (tool === "frame") return drawFrameGesture(this, p);
    if (tool === "text") return drawTextGesture(this, p);
    if (isShapeTool(tool)) return drawShapeGesture(this, tool, p);
    if (tool === "comment") {
      const under = pressed && !lockedAnywhere(pressed, items, index) ? pressed.id : null;
      this.opts.slots?.comment?.(this, boardPoint(p), under);
      this.setTool("select");
      return null;
    }
    if (tool === "sticker") {
      this.placeSticker(p);
      return null;
    }
    // Path nodes and handles of the edited path.
    if (s.editPath && marks.item === s.editPath.id && (marks.node !== undefined || marks.hand)) {
      const path = index.get(s.editPath.id);
      if (path) {
        const node = marks.node ?? 0;
        const nodes = marks.hand ? [node] : s.editPath.nodes.includes(node) && !p.shift ? s.editPath.nodes : p.shift ? [...new Set([...s.editPath.nodes, node])] : [node];
        this.ui.setState({ editPath: { id: path.id, nodes } });
        return nodeGesture(this, path, nodes, marks.hand ?? null, p);
      }
    }
    // Gradient points of the selected item.
    if (pressed && (marks.grad || marks.gradslot)) return gradPointGesture(this, pressed, marks.grad ?? null, marks.gradslot ?? null);
    // Handles of the single selected item.
    if (pressed && s.selection.includes(pressed.id)) {
      if (marks.handle) return this.handlePress(pressed, marks.handle, p);
      if (marks.rotate) return rotateGesture(this, p);
      if (marks.radius && isCorner(marks.radius)) return radiusGesture(this, pressed, marks.radius, p);
    }
    // 5. The edge band of the single selected item.
    const edge = this.edgeOfSelection(p);
    if (edge) return this.edgePress(edge.item, edge.handle, p);
    // 6. Empty board (a locked item counts as empty).
    if (!pressed || lockedAnywhere(pressed, items, index)) {
      if (s.editPath) {
        const path = index.get(s.editPath.id);
        if (path) return nodeMarqueeGesture(this, path, p);
      }
      if (s.entered) this.ui.setState({ entered: null });
      return marqueeGesture(this, p);
    }
    // 7. An item.
    if (s.editPath && s.editPath.id !== pressed.id) this.ui.setState({ editPath: null });
    const target = selectableOf(items, pressed, s.entered, index);
    const wasSelected = s.selection.includes(target.id);
    if (p.shift) {
      this.select(wasSelected ? s.selection.filter((id) => id !== target.id) : [...s.selection, target.id]);
      if (wasSelected) return null;
    } else if (!wasSelected) this.select([target.id]);
    this.pressInfo = { p, target: target.id, wasSelected, moved: false };
    const sel = this.ui.getState().selection;
    if (sel.length === 1 && sel[0] === target.id) {
      const band = this.edgeOf(target, p);
      if (band) return this.edgePress(target, band, p);
    }
    if (p.mod && (target.type === "img" || hasPictureFill(target))) return cropPanGesture(this, target, p);
    return this.afterMove(moveGesture(this, p, p.alt, () => this.ui.getState().hover), p);
  }

  private afterMove(g: Gesture, start: Pointer): Gesture {
    const slot = this.opts.slots?.nodes;
    const end = (q: Pointer) => {
      const ids = this.ui.getState().selection;
      const at = { x: q.bx, y: q.by };
      if (slot?.takesDrop?.(this, ids, at)) return g.cancel();
      g.end(q);
      slot?.moved?.(this, ids, at);
      if (q.bx !== start.bx || q.by !== start.by) this.moveIntoBoard(q);
    };
    return { ...g, end };
  }

  /** Moved items released over a live board of this space go into its page. */
  private moveIntoBoard(q: Pointer): void {
    if (!this.allowsBoards() || !this.boards || this.readOnly()) return;
    const doc = this.doc();
    const ids = this.ui.getState().selection;
    const at = { x: q.bx, y: q.by };
    const target = boardUnder(doc.items, at, withSubtrees(doc.items, ids));
    const found = target ? this.boards.resolve(target) : null;
    const live = found ? this.openBoard(`${this.viewKey}:${found.pageId}`) : undefined;
    if (!target || !live || live.readOnly()) return;
    const moved = itemsIntoBoard(doc.items, ids, pointInBoard(target, live.view(), at), () => live.newId());
    if (!moved) return;
    const page = live.doc();
    if (!live.board.commit({ ...page, items: [...page.items, ...moved.items] }, { immediate: true })) return;
    live.select(moved.roots);
    this.select([]);
    this.board.commit({ ...doc, items: doc.items.filter((i) => !moved.removed.has(i.id)) }, { immediate: true });
  }

  private clickSelect(target: CanvasItem, shift: boolean): void {
    const sel = this.ui.getState().selection;
    if (!shift) this.select([target.id]);
    else this.select(sel.includes(target.id) ? sel.filter((id) => id !== target.id) : [...sel, target.id]);
  }

  /** Kinds a press near the edge resizes. */
  private edgeKinds = (item: CanvasItem): boolean => isShape(item.type) || ["img", "path", "frame", "board", "paint"].includes(item.type);

  private edgeOf(item: CanvasItem, p: Pointer): Handle | null {
    if (!this.edgeKinds(item) || item.locked === true) return null;
    return edgeAt(itemBox(item), num(item.rot, 0), boardPoint(p), this.view().k, item.type === "board");
  }

  private edgeOfSelection(p: Pointer): { item: CanvasItem; handle: Handle } | null {
    const sel = this.ui.getState().selection;
    if (sel.length !== 1) return null;
    const item = this.doc().items.find((i) => i.id === sel[0]);
    if (!item) return null;
    const handle = this.edgeOf(item, p);
    return handle ? { item, handle } : null;
  }

  private edgePress(item: CanvasItem, handle: Handle, p: Pointer): Gesture {
    if (p.mod && item.type === "img") return cropResizeGesture(this, item, handle, p);
    if (p.mod && hasPictureFill(item)) return fillResizeGesture(this, item, handle, p);
    return resizeGesture(this, item, handle, item.type === "frame" && (p.mod || p.shift), p);
  }

  private handlePress(item: CanvasItem, handle: string, p: Pointer): Gesture | null {
    if (item.locked === true) return null;
    // Cards and notes have one handle at the corner; sounds and documents change only their width.
    const h: Handle | null = handle === "1" ? (item.type === "audio" || item.type === "doc" ? "e" : "se") : isHandle(handle) ? handle : null;
    if (!h) return null;
    if (p.mod && item.type === "img") return cropResizeGesture(this, item, h, p);
    if (p.mod && hasPictureFill(item)) return fillResizeGesture(this, item, h, p);
    return resizeGesture(this, item, h, item.type === "frame" && (p.mod || p.shift), p);
  }

  private maskPress(p: Pointer, tool: string, pressed: CanvasItem | undefined): Gesture | null {
    const s = this.ui.getState();
    const items = this.doc().items;
    const target = s.maskTarget ? items.find((i) => i.id === s.maskTarget) : undefined;
    if (!target || (pressed && pressed.id !== target.id && !s.maskDraft)) {
      if (!pressed) return null;
      const check = maskTargetCheck(pressed);
      if ("refused" in check) {
        this.warn(check.refused);
        this.ui.setState({ maskTarget: null });
        return null;
      }
      this.ui.setState({ maskTarget: pressed.id });
      this.select([pressed.id]);
      return null;
    }
    if (tool === "mask:pen") {
      const draft = s.maskDraft?.pen ?? emptyDraft();
      const local = maskLocal(target, boardPoint(p));
      const next = penClick(draft, local, this.view().k, p.shift);
      if (next.closed) {
        this.ui.setState({ maskDraft: null });
        this.commitMask(target.id, next.nodes, false);
        return null;
      }
      this.ui.setState({ maskDraft: { target: target.id, pen: next } });
      return null;
    }
    return maskDrawGesture(this, tool, target, p);
  }

  private commitMask(targetId: string, nodes: CanvasItem["nodes"], open: boolean): void {
    const doc = this.doc();
    const list = readNodes(nodes);
    if (list.length < (open ? 2 : 3)) return;
    const mask = newMask("pen", list, open);
    if (!open && this.ui.getState().maskFill) mask.mode = "genfill";
    this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === targetId ? withMask(i, mask) : i)) });
  }

  private penPress(p: Pointer, pressed: CanvasItem | undefined): Gesture | null {
    const s = this.ui.getState();
    const items = this.doc().items;
    // On the selected path the pen takes a node or puts one in.
    const sel = s.selection.length === 1 ? items.find((i) => i.id === s.selection[0]) : undefined;
    if (!s.pen && sel && sel.type === "path" && pressed?.id === sel.id) {
      const box = itemBox(sel);
      const hit = penOnPath(sel, { x: p.bx - box.x, y: p.by - box.y }, this.view().k);
      if (hit?.kind === "node") {
        this.ui.setState({ editPath: { id: sel.id, nodes: [hit.index] } });
        return nodeGesture(this, sel, [hit.index], null, p);
      }
      if (hit?.kind === "insert") {
        const doc = this.doc();
        const withNode = { ...sel, nodes: hit.nodes };
        this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === sel.id ? withNode : i)) });
        this.ui.setState({ editPath: { id: sel.id, nodes: [hit.index] } });
        return nodeGesture(this, withNode, [hit.index], "h2", p);
      }
    }
    const draft = penClick(s.pen ?? emptyDraft(), boardPoint(p), this.view().k, p.shift);
    this.ui.setState({ pen: draft });
    if (draft.closed) {
      this.finishPen();
      return null;
    }
    const ui = this.ui;
    // Dragging right after the click pulls the new node's handles.
    return {
      kind: "penPull",
      move: (q) => {
        const d = ui.getState().pen;
        if (d && Math.hypot(q.sx - p.sx, q.sy - p.sy) > 2) ui.setState({ pen: penDrag(d, boardPoint(q)) });
      },
      end: () => undefined,
      cancel: () => undefined,
    };
  }

  /** Enter, Escape or a click on the first node: the pen's path is made (open unless closed). */
  finishPen(): void {
    const draft = this.ui.getState().pen;
    this.ui.setState({ pen: null });
    if (!draft) return;
    const doc = this.doc();
    const path = penFinish(draft, this.newId(), doc.items);
    if (!path) return;
    if (this.board.commit({ ...doc, items: [...doc.items, path] })) this.select([path.id]);
  }

  private placeSticker(p: Pointer): void {
    const doc = this.doc();
    const note = newSticker(this.newId(), p.bx - 90, p.by - 70);
    this.setTool("select");
    if (!this.board.commit({ ...doc, items: [...doc.items, note] })) return;
    this.select([note.id]);
    this.editText(note.id);
  }

  move(p: Pointer, hoverId: string | null): void {
    this.lastPointer = p;
    if (this.pressInfo && Math.hypot(p.sx - this.pressInfo.p.sx, p.sy - this.pressInfo.p.sy) > 2) this.pressInfo.moved = true;
    if (this.modalRun) return this.modalMove(p);
    if (this.gesture) return this.gesture.move(p);
    const s = this.ui.getState();
    const hover = hoverId ? this.hoverTarget(hoverId) : null;
    if (hover !== s.hover) this.ui.setState({ hover });
  }

  private hoverTarget(id: string): string | null {
    const items = this.doc().items;
    const item = items.find((i) => i.id === id);
    if (!item) return null;
    return selectableOf(items, item, this.ui.getState().entered).id;
  }

  /** Modifier keys changed while a gesture runs. */
  modifiers(e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): void {
    const last = this.lastPointer;
    if (!last) return;
    const p = { ...last, shift: e.shiftKey, mod: e.ctrlKey || e.metaKey, alt: e.altKey };
    this.lastPointer = p;
    if (this.gesture?.modifiers) this.gesture.modifiers(p);
    else if (this.modalRun) this.modalMove(p);
  }

  release(p: Pointer): void {
    this.lastPointer = p;
    const g = this.gesture;
    this.gesture = null;
    if (g) {
      g.end(p);
      this.ui.setState({ gesture: null });
    }
    const info = this.pressInfo;
    this.pressInfo = null;
    // A click (no drag) inside a selected group enters it.
    if (info && !info.moved && info.wasSelected && info.target && !p.shift) this.enterOnClick(info.target, info.p);
  }

  private enterOnClick(targetId: string, p: Pointer): void {
    const items = this.doc().items;
    const target = items.find((i) => i.id === targetId);
    if (!target || target.type !== "group") return;
    const under = this.itemUnder(p);
    if (!under || under.id === targetId || !descendantIds(targetId, items).has(under.id)) return;
    this.ui.setState({ entered: targetId });
    this.select([selectableOf(items, under, targetId).id]);
  }

  private itemUnder(_p: Pointer): CanvasItem | undefined {
    return this.underId ? this.doc().items.find((i) => i.id === this.underId) : undefined;
  }

  /** Lost capture, blur or Escape. */
  cancelGesture(): void {
    const g = this.gesture;
    this.gesture = null;
    this.pressInfo = null;
    if (!g) return;
    g.cancel();
    this.ui.setState({ gesture: null });
  }

  leave(): void {
    this.pointer.setState({ at: null });
    if (!this.gesture && this.ui.getState().hover !== null) this.ui.setState({ hover: null });
  }

  // ---- Double clicks and the right button -----------------------------------

  doubleClick(p: Pointer, marks: Marks): void {
    if (marks.title) {
      if (this.readOnly()) return this.warnReadOnly();
      this.ui.setState({ editName: marks.title });
      return;
    }
    const items = this.doc().items;
    const item = marks.item ? items.find((i) => i.id === marks.item) : undefined;
    if (!item || lockedAnywhere(item, items)) return;
    if (item.type === "text" || item.type === "sticker") return this.editText(item.id);
    if (item.type === "path" && item.markup !== true && !this.readOnly()) {
      this.select([item.id]);
      this.ui.setState({ editPath: { id: item.id, nodes: [] } });
      return;
    }
    void p;
  }

  /** The right button: true when the board showed a menu of its own. */
  contextMenu(p: Pointer, marks: Marks): boolean {
    const s = this.ui.getState();
    if (this.modalRun) {
      this.cancelModal();
      return true;
    }
    if (s.editPath && marks.item === s.editPath.id && marks.node !== undefined) {
      this.ui.setState({ editPath: { id: s.editPath.id, nodes: [marks.node] }, menu: { kind: "nodeType", x: p.sx, y: p.sy, path: s.editPath.id, node: marks.node } });
      return true;
    }
    // The right button on a wire removed it, or started a wire or the knife: no menu.
    if (marks.genwire || marks.genport || s.gesture === "wire" || s.gesture === "knife") return true;
    if (isShapeTool(s.tool) && !this.readOnly()) {
      this.ui.setState({ menu: { kind: "shapeSize", x: p.sx, y: p.sy, at: boardPoint(p), form: false } });
      return true;
    }
    return this.itemMenu(p, marks.item ?? marks.title);
  }

  /** The item under a right click is selected first (kept when it is already among the selection), then its entries open. */
  private itemMenu(p: Pointer, id: string | undefined): boolean {
    const items = this.doc().items;
    const pressed = id ? items.find((i) => i.id === id) : undefined;
    if (!pressed) return false;
    const target = selectableOf(items, pressed, this.ui.getState().entered);
    if (!this.ui.getState().selection.includes(target.id)) this.select([target.id]);
    const listed = (this.opts.slots?.menu ?? itemMenuEntries)(items, this.ui.getState().selection, { ...this.handoffs, mediaLibrary: !!this.imports.path }, this.readOnly());
    // A view of a canvas that cannot be opened offers no opening.
    const openable = target.type === "board" && !!this.boards?.resolve(target)?.open;
    const entries = listed.filter((e) => e !== "openTab" || openable);
    if (!entries.length) return false;
    const off = this.opts.slots?.menuOff?.(items, this.ui.getState().selection, entries) ?? {};
    const labels = this.opts.slots?.menuLabels?.(items, this.ui.getState().selection, entries) ?? {};
    this.ui.setState({ menu: { kind: "item", x: p.sx, y: p.sy, id: target.id, entries, off, labels } });
    return true;
  }

  /** Runs an item menu entry on the frame it was opened for; the board's waiting save is written first, as the receiver reads the page. */
  runItemEntry(entry: MenuEntry, id: string): void {
    this.ui.setState({ menu: null });
    if (entry !== "sendEdit" && entry !== "openEdit" && entry !== "unlinkEdit") return void this.menuCommand(entry, id);
    const items = this.doc().items;
    const frame = items.find((i) => i.id === id);
    if (!frame) return;
    this.board.flush();
    const run = entry === "unlinkEdit" ? this.handoffs.unlinkFrame : this.handoffs.sendToEdit;
    void run?.(frame, items);
  }

  // ---- The wheel -----------------------------------------------------------------

  wheel(e: WheelEvent_, at: { x: number; y: number }, place: WheelPlace): boolean {
    const drawing = this.gesture?.kind === "drawShape" && (this.ui.getState().tool === "polygon" || this.ui.getState().tool === "star");
    const a = wheelAction(e, { ...place, drawingCount: drawing });
    switch (a.kind) {
      case "scroll":
        return false;
      case "count":
        stepDrawCount(this, a.delta);
        if (this.lastPointer) this.gesture?.move(this.lastPointer);
        return true;
      case "crop":
      case "fillScale": {
        if (this.readOnly()) return this.warnReadOnly(), true;
        const doc = this.doc();
        const item = doc.items.find((i) => i.id === a.itemId);
        if (!item || lockedAnywhere(item, doc.items)) return true;
        const next = a.kind === "crop" ? cropZoom(item, a.steps) : fillZoom(item, a.steps);
        this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === item.id ? next : i)) });
        return true;
      }
      case "pan":
        this.setView(panBy(this.view(), -a.dx, -a.dy));
        this.afterViewChange();
        return true;
      case "zoom":
        this.setView(zoomAt(this.view(), at, a.factor));
        this.afterViewChange();
        return true;
    }
  }

  /** A gesture under way sees the board move under a still pointer. */
  private afterViewChange(): void {
    const last = this.lastPointer;
    if (!last || !this.gesture || this.gesture.kind === "pan") return;
    const p = this.pointerAt(last.sx, last.sy, { shiftKey: last.shift, ctrlKey: last.mod, metaKey: false, altKey: last.alt });
    this.lastPointer = p;
    this.gesture.move(p);
  }

  // ---- Keys -----------------------------------------------------------------------

  /** A key on the focused board; true when the board took it. */
  key(e: KeyEvent): boolean {
    if (this.modalRun) return this.modalKey(e);
    return boardKey(this, e);
  }

  /** The key's pick among the tools and the modal actions; true when it was one. */
  pickKey(e: KeyEvent): boolean {
    const s = this.ui.getState();
    const items = this.doc().items;
    const unlocked = s.selection.map((id) => items.find((i) => i.id === id)).filter((i): i is CanvasItem => !!i && i.locked !== true);
    const pick = keyPick(e, {
      tool: s.tool,
      remembered: s.remembered,
      selection: unlocked.length > 0,
      nodesSelected: unlocked.some((i) => i.type === "gen"),
    });
    if (!pick) return false;
    switch (pick.kind) {
      case "tool":
        this.setTool(pick.tool);
        if (pick.cycled && isShapeTool(pick.tool)) {
          const preset = readUiShapePreset(pick.tool);
          this.warn(`${cvText(`kind.${pick.tool}`)} · ${preset.w} × ${preset.h}`);
        }
        return true;
      case "rotate":
      case "scale":
      case "grab":
        this.startModal(pick.kind);
        return true;
      case "eyedropper":
        this.startDropper();
        return true;
      case "snap":
        this.toggleSnap();
        return true;
      case "rulers":
        this.toggleRulers();
        return true;
    }
  }

  /** The add-node menu at the pointer while it is over the board, else at the board's middle. */
  genMenu(): boolean {
    const open = this.opts.slots?.nodeMenu;
    if (!open || this.readOnly()) return false;
    const p = this.lastPointer;
    const inside = p !== null && p.sx >= 0 && p.sy >= 0 && p.sx <= this.size.w && p.sy <= this.size.h;
    open(this, inside ? { x: p.sx, y: p.sy } : undefined);
    return true;
  }

  genRun(): boolean {
    return this.opts.slots?.genRun?.(this) ?? false;
  }

  genMute(): boolean {
    return this.opts.slots?.genMute?.(this) ?? false;
  }

  /** Shows or hides the layers panel or the inspector; the choice is kept. */
  togglePanel(which: "outliner" | "inspector"): void {
    const on = !this.ui.getState()[which];
    this.ui.setState({ [which]: on });
    const key = which === "outliner" ? "outliner" : "props";
    patchUiPrefs({ [key]: { ...(getUiPrefs()[key] as object), open: on } });
  }

  toggleSnap(): void {
    const snap = !this.ui.getState().snap;
    this.ui.setState({ snap });
    patchUiPrefs({ snap });
  }

  toggleRulers(): void {
    const rulers = !this.ui.getState().rulers;
    this.ui.setState({ rulers });
    patchUiPrefs({ rulers });
  }

  /** Escape: leaves the current mode, the innermost first. */
  escape(): boolean {
    const s = this.ui.getState();
    if (this.gesture) return this.cancelGesture(), true;
    if (this.stopDropper) return this.stopDropper(), true;
    if (s.menu) return this.ui.setState({ menu: null }), true;
    if (this.opts.slots?.cancel?.(this)) return true;
    if (s.pen) return this.finishPen(), true;
    if (s.maskDraft) return this.ui.setState({ maskDraft: null }), true;
    if (s.editPath) return this.ui.setState({ editPath: null }), true;
    if (s.maskTarget) return this.ui.setState({ maskTarget: null }), true;
    if (s.entered) return this.ui.setState({ entered: null }), true;
    if (s.selection.length) return this.select([]), true;
    if (s.tool !== "select") return this.setTool("select"), true;
    return false;
  }

  /** Enter: a single selected text or note opens for editing; the pen's path is finished. */
  enter(): boolean {
    const s = this.ui.getState();
    if (s.pen) return this.finishPen(), true;
    if (s.maskDraft?.pen) {
      const d = s.maskDraft;
      this.ui.setState({ maskDraft: null });
      this.commitMask(d.target, d.pen!.nodes, true);
      return true;
    }
    if (s.selection.length !== 1) return false;
    const item = this.doc().items.find((i) => i.id === s.selection[0]);
    if (!item || (item.type !== "text" && item.type !== "sticker") || item.locked === true) return false;
    this.editText(item.id);
    return true;
  }

  nudge(code: string, shift: boolean): boolean {
    const d = ARROW[code];
    if (!d) return false;
    const s = this.ui.getState();
    if (s.selection.length === 0) return false;
    if (this.readOnly()) return this.warnReadOnly(), true;
    const doc = this.doc();
    const ids = s.selection.filter((id) => doc.items.find((i) => i.id === id)?.locked !== true);
    const step = shift ? 10 : 1;
    this.board.commit({ ...doc, items: moveItems(doc.items, withSubtrees(doc.items, ids), d[0] * step, d[1] * step) });
    return true;
  }

  /** Delete: the selection with everything inside it; while editing nodes, the selected nodes (two stay). */
  deleteSelection(): boolean {
    const s = this.ui.getState();
    if (this.readOnly()) return this.warnReadOnly(), true;
    const doc = this.doc();
    if (s.editPath && s.editPath.nodes.length) {
      const path = doc.items.find((i) => i.id === s.editPath!.id);
      if (!path) return false;
      const nodes = readNodes(path.nodes);
      const drop = new Set(s.editPath.nodes);
      const left = nodes.filter((_, i) => !drop.has(i));
      if (left.length < 2) return true;
      const next = normalizePathItem({ ...path, nodes: left });
      this.board.commit({ ...doc, items: doc.items.map((i) => (i.id === path.id ? next : i)) });
      this.ui.setState({ editPath: { id: path.id, nodes: [] } });
      return true;
    }
    const ids = s.selection.filter((id) => doc.items.find((i) => i.id === id)?.locked !== true);
    if (!ids.length) return false;
    const gone = withSubtrees(doc.items, ids);
    const items = doc.items
      .filter((i) => !gone.has(i.id))
      .map((i) => (Array.isArray(i.maskIds) && i.maskIds.some((m) => gone.has(m)) ? { ...i, maskIds: i.maskIds.filter((m) => !gone.has(m)) } : i));
    this.board.commit({ ...doc, items });
    this.select([]);
    return true;
  }

  /** Layer up or down: the single selected, unlocked item one step among its siblings. */
  layerStep(dir: 1 | -1): boolean {
    const s = this.ui.getState();
    if (s.selection.length !== 1) return false;
    if (this.readOnly()) return this.warnReadOnly(), true;
    const doc = this.doc();
    const at = doc.items.findIndex((i) => i.id === s.selection[0]);
    const item = doc.items[at];
    if (!item || item.locked === true) return true;
    const parent = item.parentId ?? null;
    let to = at + dir;
    while (to >= 0 && to < doc.items.length && (doc.items[to]!.parentId ?? null) !== parent) to += dir;
    if (to < 0 || to >= doc.items.length) return true;
    const items = [...doc.items];
    items.splice(at, 1);
    items.splice(to, 0, item);
    this.board.commit({ ...doc, items });
    return true;
  }

  private menuCommand(entry: MenuEntry, id: string): void {
    const items = this.doc().items;
    if (entry === "selectContent") return this.select(items.filter((i) => i.parentId === id).map((i) => i.id));
    if (entry === "delete") return void this.deleteSelection();
    if (entry === "useAsMask") return void this.useAsMask();
    if (this.opts.slots?.entry?.(this, entry, id)) return;
    if (MENU_FIELDS.has(entry) || entry === "sendEdit" || entry === "openEdit" || entry === "unlinkEdit") return;
    this.command(entry as CommandName);
  }

  /** The distance of the last move gesture made on this board, rounded; null before the first. */
  lastMove: { x: number; y: number } | null = null;

  noteMove(d: { x: number; y: number }): void {
    this.lastMove = d;
  }

  command(name: CommandName): boolean {
    return this.opts.slots?.command?.(this, name) ?? false;
  }

  selectAll(): boolean {
    const s = this.ui.getState();
    const items = this.doc().items;
    const scope = s.entered;
    const ids = items.filter((i) => (i.parentId ?? null) === scope && i.hidden !== true && i.locked !== true).map((i) => i.id);
    this.select(ids);
    return true;
  }

  useAsMask(): boolean {
    if (this.readOnly()) return this.warnReadOnly(), true;
    const doc = this.doc();
    const out = useAsMask(doc.items, this.ui.getState().selection);
    if ("refused" in out) return this.warn(out.refused), true;
    this.board.commit({ ...doc, items: out.items });
    return true;
  }

  undo(): boolean {
    if (this.readOnly()) return this.warnReadOnly(), true;
    this.cancelGesture();
    if (this.board.undo()) this.pruneSelection();
    return true;
  }

  redo(): boolean {
    if (this.readOnly()) return this.warnReadOnly(), true;
    this.cancelGesture();
    if (this.board.redo()) this.pruneSelection();
    return true;
  }

  private pruneSelection(): void {
    const ids = new Set(this.doc().items.map((i) => i.id));
    const s = this.ui.getState();
    this.select(s.selection.filter((id) => ids.has(id)));
    if (s.editPath && !ids.has(s.editPath.id)) this.ui.setState({ editPath: null });
  }

  // ---- Rotate, scale and grab that follow the pointer -----------------------------

  startModal(kind: ModalKind): void {
    if (this.readOnly()) return this.warnReadOnly();
    const items = this.doc().items;
    const s = this.ui.getState();
    const ids = s.selection.filter((id) => {
      const item = items.find((i) => i.id === id);
      return item && item.locked !== true && (kind !== "grab" || item.type === "gen");
    });
    const box = selectionBox(items, ids);
    const last = this.lastPointer;
    if (!box || !ids.length || !last) return;
    this.cancelGesture();
    this.modalRun = { kind, edit: new Edit(this), pivot: { x: box.x + box.w / 2, y: box.y + box.h / 2 }, from: boardPoint(last), ids, typed: "", last };
    this.ui.setState({ modal: { kind, typed: "", value: kind === "scale" ? 1 : 0 } });
  }

  private modalValue(m: Modal, p: Pointer): number {
    if (m.kind === "rotate") {
      if (m.typed !== "" && m.typed !== "-" && Number.isFinite(Number(m.typed))) return Number(m.typed);
      const a = angleFrom(m.pivot, m.from, boardPoint(p));
      return p.shift ? Math.round(a / 15) * 15 : a;
    }
    if (m.kind === "scale") {
      const d0 = Math.hypot(m.from.x - m.pivot.x, m.from.y - m.pivot.y);
      const d1 = Math.hypot(p.bx - m.pivot.x, p.by - m.pivot.y);
      return Math.max(0.02, d0 > 0 ? d1 / d0 : 1);
    }
    return 0;
  }

  private modalMove(p: Pointer): void {
    const m = this.modalRun!;
    m.last = p;
    const value = this.modalValue(m, p);
    const items = m.edit.items;
    if (m.kind === "rotate") {
      const single = m.ids.length === 1 ? items.find((i) => i.id === m.ids[0]) : undefined;
      if (single && single.type !== "group") {
        const rot = turnedRotation(num(single.rot, 0), value, false);
        m.edit.put(items.map((i) => (i.id === single.id ? { ...i, rot } : i)));
      } else m.edit.put(turnItems(items, m.ids, m.pivot, value));
    } else if (m.kind === "scale") m.edit.put(scaleItems(items, withSubtrees(items, m.ids), m.pivot.x, m.pivot.y, value, value));
    else m.edit.put(moveItems(items, new Set(m.ids), p.bx - m.from.x, p.by - m.from.y));
    this.ui.setState({ modal: { kind: m.kind, typed: m.typed, value } });
  }

  private modalKey(e: KeyEvent): boolean {
    const m = this.modalRun!;
    if (e.key === "Escape") return this.cancelModal(), true;
    if (e.key === "Enter" || e.code === "NumpadEnter") return this.applyModal(), true;
    if (m.kind !== "rotate") return true;
    if (/^[0-9]$/.test(e.key)) m.typed += e.key;
    else if (e.key === "-" || e.code === "Minus" || e.code === "NumpadSubtract") m.typed = m.typed.startsWith("-") ? m.typed.slice(1) : `-${m.typed}`;
    else if (e.key === "." || e.key === ",") m.typed += m.typed.includes(".") ? "" : ".";
    else if (e.key === "Backspace") m.typed = m.typed.slice(0, -1);
    else return true;
    this.modalMove(m.last);
    return true;
  }

  applyModal(): void {
    const m = this.modalRun;
    this.modalRun = null;
    this.ui.setState({ modal: null });
    m?.edit.end();
  }

  cancelModal(): void {
    const m = this.modalRun;
    this.modalRun = null;
    this.ui.setState({ modal: null });
    if (!m) return;
    m.edit.cancel();
    this.select(m.ids);
  }

  modalOn = (): boolean => this.modalRun !== null;

  // ---- The eyedropper -------------------------------------------------------------

  private dropperHost: DropperHost | null = null;
  setDropperHost(host: DropperHost | null): void {
    this.dropperHost = host;
  }

  startDropper(): void {
    if (this.stopDropper || !this.dropperHost) return;
    this.stopDropper = dropperStart(this.dropperHost, (hex) => {
      this.stopDropper = null;
      this.ui.setState({ dropper: null });
      if (hex) this.applyColour(hex);
    });
  }

  dropperOn = (): boolean => this.stopDropper !== null;

  /** A picked colour goes to the fills (a text's or note's own colour) of the selected items. */
  applyColour(hex: string): void {
    const s = this.ui.getState();
    if (!s.selection.length) return;
    if (this.readOnly()) return this.warnReadOnly();
    const chosen = new Set(s.selection);
    const doc = this.doc();
    const items = doc.items.map((i) => {
      if (!chosen.has(i.id) || i.locked === true) return i;
      if (i.type === "text" || i.type === "sticker") return { ...i, color: hex };
      if (["rect", "ellipse", "polygon", "star", "path", "frame"].includes(i.type)) {
        const fill = i.fill && typeof i.fill === "object" && (i.fill as { type?: string }).type === undefined ? i.fill : null;
        return { ...i, fill: { on: true, color: hex, opacity: fill ? num((fill as { opacity?: number }).opacity, 1) : 1 } };
      }
      if (i.type === "line" || i.type === "arrow") return { ...i, stroke: { ...(i.stroke as object), on: true, color: hex } as Paint };
      return i;
    });
    this.board.commit({ ...doc, items });
  }

  close(): void {
    this.cancelGesture();
    if (this.modalRun) this.cancelModal();
    this.stopDropper?.();
    this.flushView();
  }
}

const hasPictureFill = (item: CanvasItem): boolean => (item.fill as { type?: string } | undefined)?.type === "picture";
