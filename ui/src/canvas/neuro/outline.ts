// The fill region's outline drawn onto the picture sent for an inpainting
// edit, so that the model sees which area it may change.
import { blobToDataUrl } from "../../core/media/base64";
import { context, surface, surfacePng } from "../masks/blur";
import { regionGrow, regionStroke } from "../masks/region";
import type { Box, CanvasItem, PathNode } from "../model/types";

const OUTLINE = "#FF2D55";

function trace(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, nodes: readonly PathNode[], sx: number, sy: number): void {
  ctx.beginPath();
  nodes.forEach((n, i) => {
    if (i === 0) return ctx.moveTo(n.x * sx, n.y * sy);
    const a = nodes[i - 1]!;
    ctx.bezierCurveTo((a.x + (a.h2?.x ?? 0)) * sx, (a.y + (a.h2?.y ?? 0)) * sy, (n.x + (n.h1?.x ?? 0)) * sx, (n.y + (n.h1?.y ?? 0)) * sy, n.x * sx, n.y * sy);
  });
  const a = nodes[nodes.length - 1]!;
  const b = nodes[0]!;
  ctx.bezierCurveTo((a.x + (a.h2?.x ?? 0)) * sx, (a.y + (a.h2?.y ?? 0)) * sy, (b.x + (b.h1?.x ?? 0)) * sx, (b.y + (b.h1?.y ?? 0)) * sy, b.x * sx, b.y * sy);
  ctx.closePath();
}

/** The PNG data address with the picture's fill outline drawn on it; `box` is the picture's box on the board. */
export async function withOutline(png: string, picture: CanvasItem, box: Box): Promise<string> {
  const bitmap = await createImageBitmap(await (await fetch(png)).blob());
  const s = surface(bitmap.width, bitmap.height);
  const ctx = context(s);
  ctx.drawImage(bitmap, 0, 0);
  const stroke = regionStroke(Math.max(bitmap.width, bitmap.height));
  const sx = bitmap.width / Math.max(1, box.w);
  const sy = bitmap.height / Math.max(1, box.h);
  ctx.strokeStyle = OUTLINE;
  ctx.lineWidth = stroke;
  for (const m of regionGrow(picture, stroke / Math.max(sx, sy))) {
    if (m.nodes.length < 3) continue;
    trace(ctx, m.nodes, sx, sy);
    ctx.stroke();
  }
  const blob = await surfacePng(s);
  return blobToDataUrl(blob, "image/png");
}
