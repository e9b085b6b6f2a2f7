// What the board editor keeps besides the document: the tool, the
// selection, the edited path, text or name, the running gesture and the
// marks it shows. None of it is saved with the board.
import type { BoardPage, BoardRef } from "../picture/boardRef";
import { observable, type Observable } from "../../core/store/observable";
import type { PenDraft } from "../geometry/pen";
import type { Box, Point } from "../model/types";
import type { SnapMark } from "./snap";
import type { ToolId } from "./tools";
import type { MenuEntry } from "./commandNames";

export type GestureKind =
  | "pan"
  | "marquee"
  | "moveSel"
  | "resize"
  | "resizeShape"
  | "scaleSel"
  | "rotate"
  | "radius"
  | "cropResize"
  | "cropShape"
  | "cropPan"
  | "cropSel"
  | "gradPoint"
  | "guide"
  | "draw"
  | "paint"
  | "penPull"
  | "penNode"
  | "nodeMarquee"
  | "drawShape"
  | "drawFrame"
  | "drawText"
  | "maskDraw"
  | "wire"
  | "knife";

export type ModalKind = "rotate" | "scale" | "grab";

export interface ModalState {
  kind: ModalKind;
  /** The typed value, as typed. */
  typed: string;
  /** The value the pointer gives: degrees, or the factor. */
  value: number;
}

export interface PathEdit {
  id: string;
  /** Indexes of the selected nodes. */
  nodes: number[];
}

export interface MaskDraft {
  target: string;
  /** Box tools: the dragged box; the lasso: its trail; the pen: its nodes. */
  box?: Box;
  trail?: Point[];
  pen?: PenDraft;
}

export interface Dropper {
  /** Screen point in the board area. */
  x: number;
  y: number;
  hex: string | null;
}

export type BoardMenu =
  | { kind: "shapeSize"; x: number; y: number; at: Point; form: boolean }
  | { kind: "nodeType"; x: number; y: number; path: string; node: number }
  | { kind: "boardPage"; x: number; y: number; at: Point; ref: BoardRef; pages: BoardPage[] }
  | { kind: "item"; x: number; y: number; id: string; entries: MenuEntry[]; off?: Partial<Record<MenuEntry, string>> };

export interface EditorUi {
  tool: ToolId;
  /** The last tool used in each toolbar group. */
  remembered: Record<string, ToolId>;
  selection: string[];
  hover: string | null;
  /** The group whose members a click selects. */
  entered: string | null;
  editPath: PathEdit | null;
  editText: string | null;
  editName: string | null;
  /** The layers panel starts renaming this item's row. */
  renameLayer: string | null;
  gesture: GestureKind | null;
  marquee: Box | null;
  snapMarks: SnapMark[];
  /** Lines matched a moment ago, fading out. */
  snapFade: SnapMark[];
  framePreview: Box | null;
  trail: Point[] | null;
  pen: PenDraft | null;
  maskTarget: string | null;
  maskDraft: MaskDraft | null;
  /** The next closed mask outline marks a fill region ("Генеративная заливка"). */
  maskFill: boolean;
  /** The inspector section to bring into view once it shows. */
  revealSection: string | null;
  /** Polygon and star count while drawing. */
  drawCount: number;
  modal: ModalState | null;
  /** "Дубль": copies follow the pointer. */
  placing: boolean;
  snap: boolean;
  rulers: boolean;
  dropper: Dropper | null;
  menu: BoardMenu | null;
  /** The board covers the whole window (embedded boards). */
  full: boolean;
  /** The layers panel and the inspector are shown. */
  outliner: boolean;
  inspector: boolean;
}

export function initialUi(snap: boolean, rulers: boolean): EditorUi {
  return {
    tool: "select",
    remembered: {},
    selection: [],
    hover: null,
    entered: null,
    editPath: null,
    editText: null,
    editName: null,
    renameLayer: null,
    gesture: null,
    marquee: null,
    snapMarks: [],
    snapFade: [],
    framePreview: null,
    trail: null,
    pen: null,
    maskTarget: null,
    maskDraft: null,
    maskFill: false,
    revealSection: null,
    drawCount: 5,
    modal: null,
    placing: false,
    snap,
    rulers,
    dropper: null,
    menu: null,
    full: false,
    outliner: false,
    inspector: false,
  };
}

export type UiStore = Observable<EditorUi>;

export const createUi = (snap: boolean, rulers: boolean): UiStore => observable(initialUi(snap, rulers));
