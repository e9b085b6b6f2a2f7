// The hand-off of the board's drawing to the render engine: the frame
// renderer's choice for the area "canvas" decides whether the engine
// draws; when it does, the top-level items it can draw are planned into
// runs, each run drawn as one picture placed before the run's first item,
// and the items it drew keep their elements (for pointing and marks) but
// invisible. When the engine refuses or is off, the page draws everything.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import { engineFlag } from "../../core/model/defaults";
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { onRepaint, paintFrame, requestRepaint } from "../../media/viewer/frameRenderer";
import type { Box, CanvasItem } from "../model/types";
import type { BoardEditor } from "../board/editor";
import type { EditorUi } from "../board/editorState";
import { visibleBoard } from "../board/view";
import { drawnArea } from "./cull";
import { unionBoxes } from "../model/tree";
import { itemMesh, meshBounds, planRuns, type Mesh } from "./engineMesh";

export interface HandOff {
  hidden: ReadonlySet<string>;
  /** The picture of each run, by the id of the run's first item. */
  pictures: ReadonlyMap<string, ReactNode>;
}

const NONE: HandOff = { hidden: new Set(), pictures: new Map() };

type Bridge = typeof import("../../media/engine/bridge");
let bridge: Bridge | null = null;
let loading: Promise<void> | null = null;

function loadBridge(): void {
  loading ??= import("../../media/engine/bridge").then(
    (m) => {
      bridge = m;
      requestRepaint();
    },
    () => undefined,
  );
}

interface RunOut {
  key: string;
  picture: HTMLCanvasElement;
}

const uids = new WeakMap<CanvasItem, number>();
let nextUid = 1;
const uidOf = (item: CanvasItem): number => {
  let n = uids.get(item);
  if (n === undefined) uids.set(item, (n = nextUid++));
  return n;
};

/** A run's signature: its records (by identity) and count. */
function signature(items: readonly CanvasItem[]): string {
  let h = 2166136261;
  for (const i of items) {
    h ^= uidOf(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return `${items.length}:${h.toString(36)}`;
}

const joined = new Map<string, Mesh>();

function joinMeshes(sig: string, meshes: readonly Mesh[]): Mesh {
  const known = joined.get(sig);
  if (known) return known;
  let n = 0;
  for (const m of meshes) n += m.pos.length;
  const pos = new Float32Array(n);
  const col = new Uint8Array(n * 2);
  let at = 0;
  for (const m of meshes) {
    pos.set(m.pos, at);
    col.set(m.col, at * 2);
    at += m.pos.length;
  }
  const made = { pos, col };
  if (joined.size > 32) joined.delete(joined.keys().next().value!);
  joined.set(sig, made);
  return made;
}

const intersect = (a: Box, b: Box): Box | null => {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const x1 = Math.min(a.x + a.w, b.x + b.w);
  const y1 = Math.min(a.y + a.h, b.y + b.h);
  return x1 > x && y1 > y ? { x, y, w: x1 - x, h: y1 - y } : null;
};

/** Pixels per board unit: the zoom at the screen's ratio, in steps of √2 so that zooming does not redraw every frame. */
export const drawScale = (k: number, dpr: number): number => Math.pow(2, Math.round(Math.log2(Math.max(1e-4, k * dpr)) * 2) / 2);

function EnginePicture({ picture, box }: { picture: HTMLCanvasElement; box: Box }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    if (picture.parentElement !== el) el.replaceChildren(picture);
    Object.assign(picture.style, { width: "100%", height: "100%", display: "block" });
  }, [picture]);
  return <div ref={host} className="cv-engine-run" data-engine-picture style={{ left: box.x, top: box.y, width: box.w, height: box.h }} />;
}

let boardIds = 0;
const liveBoards = new Set<number>();

export function useEngineHandOff(editor: BoardEditor, tops: readonly CanvasItem[], drawn: ReadonlySet<string> | null, size: { w: number; h: number }, ui: EditorUi): HandOff {
  const settings = useSlice(appStore, (s) => s.data?.settings);
  const k = useSlice(editor.viewStore, (v) => v.k);
  const [stamp, bump] = useReducer((n: number) => n + 1, 0);
  const id = useMemo(() => (boardIds += 1), []);
  const painted = useRef<Box | null>(null);
  useEffect(() => onRepaint(bump), []);
  useEffect(() => {
    liveBoards.add(id);
    return () => {
      liveBoards.delete(id);
      bridge?.engineBoardKeep([...liveBoards]);
    };
  }, [id]);
  // A view moved past what the pictures cover draws them again.
  useEffect(
    () =>
      editor.viewStore.subscribe((v) => {
        const p = painted.current;
        if (!p || size.w <= 0) return;
        const vis = visibleBoard(v, size.w, size.h);
        if (vis.x < p.x || vis.y < p.y || vis.x + vis.w > p.x + p.w || vis.y + vis.h > p.y + p.h) {
          painted.current = null;
          bump();
        }
      }),
    [editor, size.w, size.h],
  );
  const busy = [...ui.selection, ui.hover, ui.editText, ui.editPath?.id].filter((x): x is string => !!x);
  const scale = drawScale(k, typeof window === "undefined" ? 1 : window.devicePixelRatio || 1);
  const enabled = engineFlag(settings, "render");
  return useMemo(() => {
    const shown = drawn ? tops.filter((i) => drawn.has(i.id)) : tops;
    const gpu = (): { ok: boolean; element?: unknown; reason?: string } => {
      if (!bridge) {
        loadBridge();
        return { ok: false, reason: "loading" };
      }
      const runs = planRuns(shown, new Set(busy));
      const area = size.w > 0 ? drawnArea(visibleBoard(editor.view(), size.w, size.h)) : null;
      const input: { key: string; sig: string; box: Box; scale: number; pos: Float32Array; col: Uint8Array }[] = [];
      const members = new Map<string, CanvasItem[]>();
      for (const run of runs) {
        const meshes = run.items.map(itemMesh);
        const whole = unionBoxes(meshes.map(meshBounds));
        const box = whole && area ? intersect(whole, area) : whole;
        if (!box) continue;
        const fit = Math.min(scale, 4096 / Math.max(box.w, 1), 4096 / Math.max(box.h, 1));
        const key = run.items[0]!.id;
        const sig = signature(run.items);
        const mesh = joinMeshes(sig, meshes);
        input.push({ key, sig, box, scale: fit, pos: mesh.pos, col: mesh.col });
        members.set(key, run.items);
      }
      const out = bridge.engineBoardDraw({ board: id, runs: input }) as { runs: RunOut[] } | null;
      if (!out) return { ok: false, reason: "engine refused the board" };
      const hidden = new Set<string>();
      const pictures = new Map<string, ReactNode>();
      for (const r of out.runs) {
        const one = input.find((i) => i.key === r.key)!;
        for (const item of members.get(r.key) ?? []) hidden.add(item.id);
        pictures.set(r.key, <EnginePicture key={`engine-${r.key}`} picture={r.picture} box={one.box} />);
      }
      painted.current = area;
      return { ok: true, element: { hidden, pictures } satisfies HandOff };
    };
    return paintFrame<HandOff>("canvas", enabled, { legacy: () => NONE, gpu }, settings);
    // `busy` is read through its joined form.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, settings, tops, drawn, busy.join("\u0000"), scale, stamp, size.w, size.h, editor, id]);
}

export const engineRuns = (h: HandOff): ReadonlyMap<string, ReactNode> => h.pictures;
