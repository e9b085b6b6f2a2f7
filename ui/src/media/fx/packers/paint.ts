// The paint effect: its strokes drawn as runs of one tool, one frame-size
// picture per run in the stroke atlas, laid onto the layer in order.
import type { ClipObject } from "../../../montage/clip";
import { placeAt } from "../layouts";
import { alphaCopy, allFns, blend, lut, over, shift } from "./ops";
import { BLEND_OP, PASS, PassBuilder } from "../passes";
import type { Packer } from "../packTypes";

export type PaintTool = "brush" | "eraser" | "clone";

export interface PaintRun {
  tool: PaintTool;
  dx: number;
  dy: number;
}

const ATLAS_MAX = 16384;
const TOOLS: readonly string[] = ["brush", "eraser", "clone"];

/** Consecutive strokes of one tool (clone strokes also of one offset) form a run. */
export function paintRuns(strokes: unknown): PaintRun[] {
  if (!Array.isArray(strokes)) return [];
  const runs: PaintRun[] = [];
  for (const s of strokes) {
    if (!s || typeof s !== "object") continue;
    const r = s as Record<string, unknown>;
    const tool = (TOOLS.includes(r.tool as string) ? r.tool : "brush") as PaintTool;
    const dx = tool === "clone" && typeof r.dx === "number" && Number.isFinite(r.dx) ? Math.round(r.dx) : 0;
    const dy = tool === "clone" && typeof r.dy === "number" && Number.isFinite(r.dy) ? Math.round(r.dy) : 0;
    const last = runs[runs.length - 1];
    if (last && last.tool === tool && last.dx === dx && last.dy === dy) continue;
    runs.push({ tool, dx, dy });
  }
  return runs;
}

/** Where run i sits in the atlas of frame-size cells, or null past its capacity. */
export function atlasCell(i: number, w: number, h: number): { x: number; y: number } | null {
  const cols = Math.max(1, Math.floor(ATLAS_MAX / Math.max(1, w)));
  const rows = Math.max(1, Math.floor(ATLAS_MAX / Math.max(1, h)));
  if (i >= cols * rows) return null;
  return { x: (i % cols) * w, y: Math.floor(i / cols) * h };
}

export const paint: Packer = (fx: ClipObject, o) => {
  const runs = paintRuns(fx.strokes);
  if (!o.image || !runs.length) return null;
  const b = new PassBuilder(o.stage8);
  if (fx.transparent === true) lut(b, 0, 0, [null, null, null, () => 0]);
  const atlas = b.slot();
  b.pass(PASS.place, placeAt(2, 0, 0, false), { dst: atlas, image: o.image, w: o.image.w, h: o.image.h });
  runs.forEach((run, i) => {
    const cell = atlasCell(i, o.w, o.h);
    if (!cell) return;
    const R = b.slot();
    shift(b, atlas, R, -cell.x, -cell.y, { w: o.w, h: o.h });
    if (run.tool === "brush") return over(b, 0, R, 0, true);
    const [RA, X, M] = [b.slot(), b.slot(), b.slot()];
    alphaCopy(b, R, RA);
    if (run.tool === "eraser") {
      const E = b.slot();
      lut(b, RA, E, allFns((v) => 255 - v));
      alphaCopy(b, 0, X);
      blend(b, BLEND_OP.multiply, X, E, M);
      return blend(b, BLEND_OP.alphamerge, 0, M, 0, { final: true });
    }
    const [S, S2] = [b.slot(), b.slot()];
    shift(b, 0, S, -run.dx, -run.dy);
    alphaCopy(b, S, X);
    blend(b, BLEND_OP.multiply, X, RA, M);
    blend(b, BLEND_OP.alphamerge, S, M, S2);
    over(b, 0, S2, 0, true);
  });
  return { passes: b.passes };
};
