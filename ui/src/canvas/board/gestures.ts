// The board's gestures. Each one keeps the document as it was at its start
// and works every step out from there, so a step is never applied twice;
// the edits show while the pointer moves and are committed once at the end.
// A gesture that is broken off puts the board back as it was.
import type { CanvasDoc, CanvasItem, Point, Box, CanvasGuide } from "../model/types";
import type { View } from "./view";
import type { UiStore } from "./editorState";
import type { GestureKind } from "./editorState";
import type { BoardState } from "../model/docState";

export interface Pointer {
  /** Screen point relative to the board area. */
  sx: number;
  sy: number;
  /** Board point. */
  bx: number;
  by: number;
  shift: boolean;
  /** Ctrl or Cmd. */
  mod: boolean;
  alt: boolean;
}

/** The markers of the element a press landed on. */
export interface Marks {
  item?: string | undefined;
  handle?: string | undefined;
  rotate?: boolean | undefined;
  radius?: string | undefined;
  node?: number | undefined;
  hand?: "h1" | "h2" | undefined;
  grad?: string | undefined;
  gradslot?: string | undefined;
  selhandle?: string | undefined;
  guide?: string | undefined;
  ruler?: "x" | "y" | undefined;
  /** The frame title of a frame. */
  title?: string | undefined;
  /** A field that scrolls by itself. */
  scroller?: boolean | undefined;
  /** A node's port: node id, "in" or "out", and slot, joined by "|". */
  genport?: string | undefined;
  /** A wire of the generation graph, by its id. */
  genwire?: string | undefined;
}

export interface Gesture {
  kind: GestureKind;
  move(p: Pointer): void;
  end(p: Pointer): void;
  /** Lost capture, blur or Escape: the board as it was at the start. */
  cancel(): void;
  /** Modifier keys changed without a move. */
  modifiers?(p: Pointer): void;
}

/** What the gestures reach of the editor. */
export interface GestureHost {
  board: BoardState;
  ui: UiStore;
  view(): View;
  setView(v: View): void;
  area(): { w: number; h: number };
  newId(): string;
  /** Boxes of the items snapping may use, leaving out `moving`. */
  snapTargets(moving: ReadonlySet<string>): Box[];
  guides(): CanvasGuide[];
  select(ids: string[]): void;
  setTool(tool: string): void;
  /** Opens a text or note for editing. */
  editText(id: string): void;
  shapeStyle(): "solid" | "ghost";
  /** Remembers the distance of a finished move gesture. */
  noteMove?(d: { x: number; y: number }): void;
}

/** A gesture that edits: the start document is kept, each step commits a document made from it. */
export class Edit {
  readonly start: CanvasDoc;
  private live = false;
  constructor(private host: GestureHost) {
    this.start = host.board.doc();
    host.board.beginGesture();
    this.live = host.board.inGesture();
  }
  get items(): CanvasItem[] {
    return this.start.items;
  }
  put(items: CanvasItem[], extra: Partial<CanvasDoc> = {}): void {
    if (!this.live) return;
    this.host.board.commit({ ...this.start, ...extra, items });
  }
  putDoc(doc: CanvasDoc): void {
    if (this.live) this.host.board.commit(doc);
  }
  /** Commits once; true when the board changed. */
  end(): boolean {
    if (!this.live) return false;
    this.live = false;
    return this.host.board.endGesture();
  }
  cancel(): void {
    if (!this.live) return;
    this.live = false;
    this.host.board.cancelGesture();
  }
}

export const boardPoint = (p: Pointer): Point => ({ x: p.bx, y: p.by });
