// The layers of the board area from the back: the backdrop (board colour,
// dot grid, guides), the item layer that carries the view as one transform
// (origin 0 0, scale k), the marks over the items, and the rulers. The view
// is applied to the layers directly, so panning draws no items anew; the
// items drawn are those culling leaves, worked out once a frame.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useSlice } from "../../core/store/observable";
import { byId } from "../model/tree";
import type { CanvasItem } from "../model/types";
import type { BoardEditor } from "../board/editor";
import { visibleBoard, type View } from "../board/view";
import { drawBackdrop, drawRuler, fitCanvas, RULER_PX } from "./backdrop";
import { CULL_FROM, cullIndex, drawnTopLevel } from "./cull";
import { compareItems } from "./dirty";
import { darkColour, stacked, type DrawCtx } from "./ItemView";
import { Marks } from "./Marks";
import { ReviewPins } from "./ReviewPins";
import { drawSlots } from "./slots";
import { LivePaint } from "../paint/LivePaint";
import { engineRuns, useEngineHandOff } from "./engine";

let boardCount = 0;

/** The board's items as the drawing keeps them: unchanged records kept, a version per dirty item. */
interface Kept {
  raw: readonly CanvasItem[] | null;
  items: CanvasItem[];
  versions: Map<string, number>;
  epoch: number;
  children: Map<string, CanvasItem[]>;
}

function useKeptItems(items: readonly CanvasItem[]): Kept {
  const ref = useRef<Kept>({ raw: null, items: [], versions: new Map(), epoch: 0, children: new Map() });
  const k = ref.current;
  if (k.raw !== items) {
    const c = compareItems(k.items, items);
    if (c.all) k.epoch += 1;
    else for (const id of c.dirty) k.versions.set(id, (k.versions.get(id) ?? 0) + 1);
    const children = new Map<string, CanvasItem[]>();
    const ids = new Set(c.items.map((i) => i.id));
    for (const i of c.items) {
      const p = typeof i.parentId === "string" && i.parentId !== "" && ids.has(i.parentId) ? i.parentId : null;
      if (p === null) continue;
      const list = children.get(p);
      if (list) list.push(i);
      else children.set(p, [i]);
    }
    ref.current = { raw: items, items: c.items, versions: k.versions, epoch: k.epoch, children };
  }
  return ref.current;
}

export function useBoardDoc(editor: BoardEditor) {
  const [, redraw] = useState(0);
  useEffect(() => editor.board.subscribe(() => redraw((n) => n + 1)), [editor]);
  return editor.board.doc();
}

export interface Colours {
  board: string;
  dots: string;
  guide: string;
}

/** Which top-level items to draw: worked out once a frame while the view moves. */
function useDrawn(editor: BoardEditor, items: readonly CanvasItem[], keep: readonly string[], size: { w: number; h: number }): Set<string> | null {
  // Before the area is measured nothing is known to be visible: a large board draws nothing rather than everything.
  const compute = (v: View) => {
    const index = cullIndex(items);
    if (size.w > 0) return drawnTopLevel(index, visibleBoard(v, size.w, size.h), keep);
    return index.count < CULL_FROM ? null : new Set<string>();
  };
  const [drawn, setDrawn] = useState<Set<string> | null>(() => compute(editor.view()));
  const last = useRef(drawn);
  useLayoutEffect(() => {
    const apply = () => {
      const next = compute(editor.view());
      const was = last.current;
      if (next === null && was === null) return;
      if (next && was && next.size === was.size && [...next].every((id) => was.has(id))) return;
      last.current = next;
      setDrawn(next);
    };
    apply();
    let frame = 0;
    const off = editor.viewStore.subscribe(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        apply();
      });
    });
    return () => {
      off();
      if (frame) cancelAnimationFrame(frame);
    };
    // `compute` reads these three.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor, items, keep.join("\u0000"), size.w, size.h]);
  return drawn;
}

export interface BoardLayersProps {
  editor: BoardEditor;
  size: { w: number; h: number };
  colours: Colours;
  exportMode?: boolean;
  /** No rulers (a live board on a space). */
  bare?: boolean;
  /** Screen-space things over the item layer (guides' hit lines, overlays). */
  overlay?: ReactNode;
  /** Inside the item layer, over the marks (the text editor). */
  inWorld?: ReactNode;
  onOpenDoc?: ((item: CanvasItem) => void) | undefined;
}

export function BoardLayers({ editor, size, colours, exportMode = false, overlay, inWorld, onOpenDoc, bare = false }: BoardLayersProps) {
  const doc = useBoardDoc(editor);
  const ui = useSlice(editor.ui, (s) => s);
  const k = useSlice(editor.viewStore, (v) => v.k);
  const world = useRef<HTMLDivElement>(null);
  const backdrop = useRef<HTMLCanvasElement>(null);
  const rulerX = useRef<HTMLCanvasElement>(null);
  const rulerY = useRef<HTMLCanvasElement>(null);
  const uid = useMemo(() => `cv${(boardCount += 1)}`, []);
  const kept = useKeptItems(doc.items);
  const keep = useMemo(() => {
    const list = [...ui.selection];
    for (const id of [ui.editText, ui.editPath?.id, ui.hover, ui.maskTarget]) if (id) list.push(id);
    return list;
  }, [ui.selection, ui.editText, ui.editPath, ui.hover, ui.maskTarget]);
  const drawn = useDrawn(editor, kept.items, keep, size);
  const index = useMemo(() => byId(kept.items), [kept.items]);
  const cull = cullIndex(kept.items);
  const readOnly = editor.readOnly();
  const gpu = useEngineHandOff(editor, cull.tops, drawn, size, ui);
  const guides = doc.guides ?? [];
  const look = useRef({ colours, guides, dots: doc.dots === true, dotColor: typeof doc.dotColor === "string" ? doc.dotColor : colours.dots, rulers: ui.rulers });
  look.current = { colours, guides, dots: doc.dots === true, dotColor: typeof doc.dotColor === "string" ? doc.dotColor : colours.dots, rulers: ui.rulers };

  // The view goes onto the layers directly: one transform for the items, the canvases drawn anew.
  useLayoutEffect(() => {
    let frame = 0;
    const paint = () => {
      frame = 0;
      const v = editor.view();
      const el = world.current;
      if (el) {
        el.style.transform = `translate(${v.x}px, ${v.y}px) scale(${v.k})`;
        // Every mark reads this: a pan leaves it, so that their styles are not worked out again.
        const px = String(1 / v.k);
        if (el.style.getPropertyValue("--cv-px") !== px) el.style.setProperty("--cv-px", px);
      }
      const dpr = window.devicePixelRatio || 1;
      const l = look.current;
      const c = backdrop.current;
      if (c && size.w > 0) {
        const r = fitCanvas(c, size.w, size.h, dpr);
        // A canvas the web view draws on the graphics card gets a layer of its own, and the item layer over it
        // then one too, painted once at 1:1 and only magnified when zooming in: this one stays in the page.
        const ctx = c.getContext("2d", { willReadFrequently: true });
        if (ctx) drawBackdrop(ctx, v, size.w, size.h, r, { dots: l.dots, dotColor: l.dotColor, guides: l.guides, guideColor: l.colours.guide });
      }
      const rl = { back: "rgba(20, 19, 17, 0.92)", tick: "rgba(236, 230, 220, 0.55)", text: "rgba(236, 230, 220, 0.75)", guide: l.colours.guide, font: "8.5px var(--qn-font-ui, sans-serif)" };
      for (const [canvas, axis] of [[rulerX.current, "x"], [rulerY.current, "y"]] as const) {
        if (!canvas || !l.rulers || size.w <= 0) continue;
        const length = (axis === "x" ? size.w : size.h) - RULER_PX;
        const r = fitCanvas(canvas, axis === "x" ? length : RULER_PX, axis === "x" ? RULER_PX : length, dpr);
        const ctx = canvas.getContext("2d");
        if (ctx) drawRuler(ctx, axis, v, length, r, l.guides, { ...rl, font: "8.5px sans-serif" }, RULER_PX);
      }
    };
    paint();
    const off = editor.viewStore.subscribe(() => {
      if (!frame) frame = requestAnimationFrame(paint);
    });
    return () => {
      off();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [editor, size.w, size.h, guides, doc.dots, doc.dotColor, ui.rulers, colours]);

  const ctx: DrawCtx = {
    uid,
    items: kept.items,
    children: kept.children,
    versions: kept.versions,
    epoch: kept.epoch,
    selection: new Set(ui.selection),
    hover: ui.hover,
    editText: ui.editText,
    editPath: ui.editPath?.id ?? null,
    editName: ui.editName,
    k,
    exportMode,
    darkBoard: darkColour(typeof doc.bg === "string" ? doc.bg : colours.board),
    gpuHidden: gpu.hidden,
    token: `${ui.tool}|${readOnly ? 1 : 0}|${exportMode ? 1 : 0}`,
    onOpenDoc,
    resolveBoard: (item) => editor.boards?.resolve(item) ?? null,
    onTextSize: exportMode || readOnly ? undefined : editor.textSize,
    onItemPatch: exportMode || readOnly ? undefined : editor.patchItem,
    editor: exportMode || readOnly ? undefined : editor,
    projectId: editor.imports.projectId,
  };
  // Adjustment layers have no box of their own: they are never culled.
  const tops = drawn ? cull.tops.filter((i) => drawn.has(i.id) || i.type === "adjust") : cull.tops;
  const runs = engineRuns(gpu);
  return (
    <>
      <canvas ref={backdrop} className="cv-backdrop" aria-hidden="true" />
      <div ref={world} className="cv-world" data-canvas-world style={{ transformOrigin: "0 0" }}>
        <div className="cv-items" data-tool-now={ui.tool}>
          {stacked(ctx, tops, 0, 0, (item, node) => (
            <RunPicture key={item.id} before={runs.get(item.id)}>
              {node}
            </RunPicture>
          ))}
        </div>
        {!exportMode && drawSlots.world?.({ items: kept.items, readOnly, board: editor.viewKey })}
        {!exportMode && <LivePaint />}
        {!exportMode && <Marks ui={ui} k={k} items={kept.items} index={index} bounds={cull.bounds} drawn={drawn} readOnly={readOnly} onRename={(id, v) => editor.finishName(id, v)} />}
        {!exportMode && <ReviewPins editor={editor} items={kept.items} index={index} />}
        {inWorld}
      </div>
      {overlay}
      {ui.rulers && !exportMode && !bare && (
        <>
          <canvas ref={rulerX} className="cv-ruler cv-ruler--x" data-ruler="x" />
          <canvas ref={rulerY} className="cv-ruler cv-ruler--y" data-ruler="y" />
          <div className="cv-ruler-corner" />
        </>
      )}
    </>
  );
}

/** An engine's picture of a run, placed before the run's first item. */
function RunPicture({ before, children }: { before?: ReactNode; children: ReactNode }) {
  return (
    <>
      {before}
      {children}
    </>
  );
}
