// The board area: it reads the markers of what the pointer is over, turns
// the browser's pointer, wheel and key events into the editor's presses,
// moves and keys, keeps the pointer captured while a gesture runs, and
// breaks a gesture off when the capture is lost or the window goes.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { isEditableTarget } from "../../core/hotkeys";
import { useSlice } from "../../core/store/observable";
import { BoardLayers, type Colours } from "../draw/BoardLayers";
import type { CanvasItem } from "../model/types";
import type { BoardEditor } from "./editor";
import type { Marks } from "./gestures";
import { BoardOverlays } from "./overlays";
import { boardSlots } from "./slots";
import { dropOnBoard, dropPathsOnBoard } from "../picture/boardDrop";
import { useOutsideDrop } from "../../frame";
import { SelectionPanel } from "./SelectionPanel";
import { TextEditor } from "./TextEditor";

/** The markers of the element a pointer is over: the item it belongs to and the handle or mark pressed. */
export function marksAt(target: EventTarget | null): Marks {
  const el = target instanceof Element ? target : null;
  const m: Marks = {};
  if (!el) return m;
  const owner = el.closest("[data-item], [data-chrome], [data-maskof]") as HTMLElement | SVGElement | null;
  if (owner) m.item = owner.dataset.item ?? owner.dataset.chrome ?? owner.dataset.maskof;
  const mark = el.closest("[data-handle], [data-rotate], [data-radius], [data-node], [data-grad], [data-gradslot], [data-selhandle]") as HTMLElement | null;
  if (mark) {
    const d = mark.dataset;
    if (d.handle) m.handle = d.handle;
    if (d.rotate) m.rotate = true;
    if (d.radius) m.radius = d.radius;
    if (d.node !== undefined) m.node = Number(d.node);
    if (d.hand === "h1" || d.hand === "h2") m.hand = d.hand;
    if (d.grad) m.grad = d.grad;
    if (d.gradslot) m.gradslot = d.gradslot;
    if (d.selhandle) m.selhandle = d.selhandle;
  }
  const guide = el.closest("[data-guide]") as HTMLElement | null;
  if (guide) m.guide = guide.dataset.guide;
  const ruler = el.closest("[data-ruler]") as HTMLElement | null;
  if (ruler && (ruler.dataset.ruler === "x" || ruler.dataset.ruler === "y")) m.ruler = ruler.dataset.ruler;
  const title = el.closest("[data-title]") as HTMLElement | null;
  if (title) m.title = title.dataset.title;
  if (el.closest("[data-scrolls]")) m.scroller = true;
  const graph = el.closest("[data-genport], [data-genwire]") as HTMLElement | SVGElement | null;
  if (graph?.dataset.genport) m.genport = graph.dataset.genport;
  if (graph?.dataset.genwire) m.genwire = graph.dataset.genwire;
  return m;
}

/**
 * Whether a press on `target` belongs to a control rather than to the board of `area`. Menus drawn in a
 * portal sit outside the area, yet React still bubbles their presses here, so any control counts unless
 * it holds the area itself: a live board's frame on a space is a control to the space, not to the board in it.
 */
export function boardUiAt(target: EventTarget | null, area: Element | null): boolean {
  const ui = target instanceof Element ? target.closest("[data-board-ui]") : null;
  return !!ui && !(area && ui.contains(area));
}

export interface BoardProps {
  editor: BoardEditor;
  colours: Colours;
  /** Shows the floating toolbar and the selection pill (a workspace tab). */
  workspace: boolean;
  onOpenDoc?: (item: CanvasItem) => void;
  toolbar?: React.ReactNode;
  /** A live board on a space: no rulers and no comment pins. */
  bare?: boolean;
}

/** A point of the page in the board's own pixels; a live board inside a zoomed space is drawn scaled. */
function localPoint(el: HTMLElement, clientX: number, clientY: number): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  const k = el.offsetWidth > 0 ? r.width / el.offsetWidth : 1;
  return k > 0 && Math.abs(k - 1) > 1e-6 ? { x: (clientX - r.left) / k, y: (clientY - r.top) / k } : { x: clientX - r.left, y: clientY - r.top };
}

export function Board({ editor, colours, workspace, onOpenDoc, toolbar, bare = false }: BoardProps) {
  const area = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const tool = useSlice(editor.ui, (s) => s.tool);
  const gesture = useSlice(editor.ui, (s) => s.gesture);
  const editText = useSlice(editor.ui, (s) => s.editText);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      // Layout size, not the drawn one: a live board in a zoomed space keeps its own pixels.
      const w = el.offsetWidth || r.width;
      const h = el.offsetHeight || r.height;
      setSize((s) => (s.w === w && s.h === h ? s : { w, h }));
      editor.setArea(w, h);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [editor]);

  // The wheel must be able to refuse the page its own scrolling.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      // A live board inside took it already.
      if (e.defaultPrevented) return;
      const local = localPoint(el, e.clientX, e.clientY);
      const marks = marksAt(e.target);
      const items = editor.doc().items;
      const under = marks.item ? items.find((i) => i.id === marks.item) : undefined;
      const took = editor.wheel(
        { deltaX: e.deltaX, deltaY: e.deltaY, deltaMode: e.deltaMode, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey, wheelDeltaY: Number((e as unknown as { wheelDeltaY?: number }).wheelDeltaY) || 0 },
        local,
        {
          overScroller: marks.scroller === true,
          picture: under?.type === "img" ? under.id : null,
          pictureFill: under && (under.fill as { type?: string } | undefined)?.type === "picture" ? under.id : null,
        },
      );
      if (took) e.preventDefault();
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [editor]);

  // A gesture ends with the window's focus; modifier keys during a drag reach the gesture.
  useEffect(() => {
    const blur = () => editor.cancelGesture();
    const mods = (e: KeyboardEvent) => {
      if (editor.busy() || editor.modalOn()) editor.modifiers(e);
    };
    window.addEventListener("blur", blur);
    window.addEventListener("keydown", mods, true);
    window.addEventListener("keyup", mods, true);
    return () => {
      window.removeEventListener("blur", blur);
      window.removeEventListener("keydown", mods, true);
      window.removeEventListener("keyup", mods, true);
    };
  }, [editor]);

  const onBoardUi = (target: EventTarget | null): boolean => boardUiAt(target, area.current);

  const at = (e: { clientX: number; clientY: number; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }) => {
    const p = localPoint(area.current!, e.clientX, e.clientY);
    return editor.pointerAt(p.x, p.y, e);
  };

  // Files dragged from another program come as their paths and are stored from there.
  useOutsideDrop(area, (drop) => {
    const l = localPoint(area.current!, drop.x, drop.y);
    const p = editor.pointerAt(l.x, l.y, { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false });
    dropPathsOnBoard(editor, drop.paths, { x: p.bx, y: p.by });
  });

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (onBoardUi(e.target) || isEditableTarget(e.target)) return;
    (area.current?.closest("[data-canvas]") as HTMLElement | null)?.focus({ preventScroll: true });
    const p = at(e);
    const wants = editor.press(p, e.button, marksAt(e.target));
    if (wants) {
      e.preventDefault();
      try {
        area.current?.setPointerCapture(e.pointerId);
      } catch {
        // A pointer the page does not know any more: the gesture ends with its release.
      }
    }
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = at(e);
    editor.move(p, editor.busy() ? null : (marksAt(e.target).item ?? null));
    editor.pointer.setState({ at: { x: p.sx, y: p.sy } });
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!editor.busy()) return;
    editor.release(at(e));
    try {
      area.current?.releasePointerCapture(e.pointerId);
    } catch {
      // Already released.
    }
  };

  const cursor = gesture === "pan" ? "grabbing" : tool === "hand" ? "grab" : tool === "select" ? "default" : "crosshair";
  return (
    <div
      ref={area}
      className="cv-board"
      data-canvas-board
      data-gesture={gesture ?? undefined}
      style={{ background: colours.board, cursor }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => editor.cancelGesture()}
      onLostPointerCapture={() => {
        if (editor.busy()) editor.cancelGesture();
      }}
      onPointerLeave={() => editor.leave()}
      onDragOver={(e) => {
        if (isEditableTarget(e.target)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "copy";
      }}
      onDrop={(e) => {
        // A live board inside took it already.
        if (e.defaultPrevented || isEditableTarget(e.target)) return;
        const p = at(e);
        if (dropOnBoard(editor, e.dataTransfer, { x: p.bx, y: p.by })) e.preventDefault();
      }}
      onDoubleClick={(e) => {
        if (!onBoardUi(e.target)) editor.doubleClick(at(e), marksAt(e.target));
      }}
      onContextMenu={(e) => {
        if (onBoardUi(e.target)) return;
        if (editor.contextMenu(at(e), marksAt(e.target))) e.preventDefault();
      }}
    >
      <BoardLayers
        editor={editor}
        size={size}
        colours={colours}
        onOpenDoc={onOpenDoc}
        inWorld={editText ? <TextEditor editor={editor} id={editText} /> : null}
        overlay={<BoardOverlays editor={editor} size={size} workspace={workspace} />}
        bare={bare}
      />
      {!bare && boardSlots.pins?.(editor)}
      {toolbar}
      {toolbar && <SelectionPanel editor={editor} />}
    </div>
  );
}
