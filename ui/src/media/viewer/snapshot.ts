// A still of the shown frame at composition size: each layer's picture drawn
// with its box, rotation, opacity, blend mode and filter, bottom first.

export type ShotResult = { ok: true; blob: Blob; url: string } | { ok: false; error: "ed.frame_offscreen" | "ed.frame_not_taken" };

function pictureOf(layer: HTMLElement): CanvasImageSource | null {
  // A video before the poster lying under it.
  const el: Element | null = layer.querySelector("video") ?? layer.querySelector("img, canvas");
  if (el instanceof HTMLVideoElement) return el.readyState >= 2 ? el : null;
  if (el instanceof HTMLImageElement) return el.complete && el.naturalWidth ? el : null;
  return el instanceof HTMLCanvasElement ? el : null;
}

function drawLayer(ctx: CanvasRenderingContext2D, layer: HTMLElement, W: number, H: number): void {
  const pic = pictureOf(layer);
  if (!pic) return;
  const s = layer.style;
  const x = parseFloat(s.left) || 0;
  const y = parseFloat(s.top) || 0;
  const w = parseFloat(s.width) || W;
  const h = parseFloat(s.height) || H;
  const rot = Number(/rotate\((-?[\d.]+)deg\)/.exec(s.transform)?.[1] ?? 0);
  ctx.save();
  ctx.globalAlpha = s.opacity === "" ? 1 : Number(s.opacity);
  if (s.mixBlendMode && s.mixBlendMode !== "normal") ctx.globalCompositeOperation = s.mixBlendMode as GlobalCompositeOperation;
  const filter = layer.dataset.compFilter ?? s.filter;
  if ("filter" in ctx && filter) ctx.filter = filter;
  ctx.translate(x + w / 2, y + h / 2);
  ctx.rotate((rot * Math.PI) / 180);
  // A type-boxed title draws its full-frame picture offset inside the box.
  const inner = pic instanceof HTMLElement ? pic.parentElement : null;
  const off = inner && inner !== layer ? { x: parseFloat(inner.style.left) || 0, y: parseFloat(inner.style.top) || 0, w: parseFloat(inner.style.width) || w, h: parseFloat(inner.style.height) || h } : { x: 0, y: 0, w, h };
  ctx.drawImage(pic, -w / 2 + off.x, -h / 2 + off.y, off.w, off.h);
  ctx.restore();
}

/** The backdrop and the shown layers (not the hidden warm ones), bottom first. */
function drawFrame(ctx: CanvasRenderingContext2D, frame: HTMLElement, W: number, H: number, bg: string): void {
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, W, H);
  const top = frame.querySelector(".qn-viewer__layers");
  for (const layer of top ? Array.from(top.children) : []) if (layer instanceof HTMLElement && layer.dataset.layer && layer.dataset.warm === undefined) drawLayer(ctx, layer, W, H);
}

export type Rgba = [number, number, number, number];

/** The colour of the shown frame at a point in composition pixels (0..255 each), or null outside it or when the picture cannot be read. */
export function colourAt(frame: HTMLElement | null, W: number, H: number, bg: string, x: number, y: number): Rgba | null {
  if (!frame?.isConnected || !(x >= 0 && y >= 0 && x < W && y < H)) return null;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 1;
    canvas.height = 1;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.translate(-Math.floor(x), -Math.floor(y));
    drawFrame(ctx, frame, W, H, bg);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    return [d[0]!, d[1]!, d[2]!, d[3]!];
  } catch {
    // A picture from another origin leaves the canvas unreadable.
    return null;
  }
}

export async function snapshotFrame(frame: HTMLElement | null, W: number, H: number, bg: string): Promise<ShotResult> {
  if (!frame || !frame.isConnected) return { ok: false, error: "ed.frame_offscreen" };
  try {
    const canvas = document.createElement("canvas");
    canvas.width = W;
    canvas.height = H;
    const ctx = canvas.getContext("2d");
    if (!ctx) return { ok: false, error: "ed.frame_not_taken" };
    drawFrame(ctx, frame, W, H, bg);
    const blob = await new Promise<Blob | null>((res) => canvas.toBlob(res, "image/png"));
    if (!blob) return { ok: false, error: "ed.frame_not_taken" };
    return { ok: true, blob, url: URL.createObjectURL(blob) };
  } catch {
    return { ok: false, error: "ed.frame_not_taken" };
  }
}
