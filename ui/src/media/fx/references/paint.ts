// The paint effect's reference: its runs applied in order, each from its
// frame-size cell of the stroke atlas.
import { atlasCell, paintRuns, type PaintRun } from "../packers/paint";
import type { FxImage } from "../passes";
import { overPx, pixels, shiftFrame, type FrameRef, type Px, type RefFrame } from "./frame";

/** The atlas pixel of a cell, transparent outside the atlas. */
function cellAt(img: FxImage, cx: number, cy: number, x: number, y: number): Px {
  const ax = cx + x, ay = cy + y;
  if (ax >= img.w || ay >= img.h) return [0, 0, 0, 0];
  const i = (ay * img.w + ax) * 4;
  return [img.data[i]!, img.data[i + 1]!, img.data[i + 2]!, img.data[i + 3]!];
}

function applyRun(f: RefFrame, run: PaintRun, stroke: (x: number, y: number) => Px): RefFrame {
  if (run.tool === "brush") return pixels(f, (p, x, y) => overPx(p, stroke(x, y)));
  if (run.tool === "eraser") return pixels(f, (p, x, y) => [p[0], p[1], p[2], (p[3] * (255 - stroke(x, y)[3])) / 255]);
  // The clone source moved by the run's offset, shown where the run has painted.
  const src = shiftFrame(f, -run.dx, -run.dy);
  return pixels(f, (p, x, y) => {
    const i = (y * f.w + x) * 4;
    return overPx(p, [src.data[i]!, src.data[i + 1]!, src.data[i + 2]!, (src.data[i + 3]! * stroke(x, y)[3]) / 255]);
  });
}

export const paint: FrameRef = (fx, f, o) => {
  const img = o.image;
  const runs = paintRuns(fx.strokes);
  if (!img || !runs.length) return f;
  let out = fx.transparent === true ? pixels(f, (p) => [p[0], p[1], p[2], 0]) : f;
  runs.forEach((run, i) => {
    const cell = atlasCell(i, f.w, f.h);
    if (cell) out = applyRun(out, run, (x, y) => cellAt(img, cell.x, cell.y, x, y));
  });
  return out;
};
