// Reference pictures prepared to the limits of the chosen model: a picture
// family takes them at 1024 on the long side, a video model between its
// least and largest side, anything else at 2048 and 3 MiB. The shrinking
// itself runs in the media worker, on the page when the worker fails.
import { t } from "../../core/texts";
import { shrinkReference } from "../../media/workers";
import { capsOf } from "../paidCaps";
import { pictureFamily, SIZES, variantOf, videoFamily } from "./catalogue";

export type RefTarget =
  | { kind: "image"; long: number }
  | { kind: "video"; minSide: number; maxSide: number; maxPixels: number; label: string };

export interface Fit {
  w: number;
  h: number;
  small: boolean;
  orig: boolean;
}

const positive = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

/** The limits for a provider's (or family's) references; null when it takes any. */
export function refTarget(family: string, variant?: string): RefTarget | null {
  const video = videoFamily(family.replace(/^cloud-/, ""));
  if (video) {
    const caps = (capsOf(variantOf(video, variant).id)?.video ?? {}) as Record<string, unknown>;
    return {
      kind: "video",
      minSide: positive(caps.imageMinSide) || video.minSide,
      maxSide: positive(caps.imageMaxSide),
      maxPixels: positive(caps.imageMaxPixels),
      label: video.label,
    };
  }
  if (pictureFamily(family.replace(/^cloud-/, ""))) return { kind: "image", long: Math.min(...SIZES.map((s) => s.long)) };
  return null;
}

export function fitTo(target: RefTarget, w: number, h: number): Fit {
  const scaleTo = (limit: number): Fit => {
    const k = limit / Math.max(w, h);
    return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)), small: false, orig: false };
  };
  if (target.kind === "image") return Math.max(w, h) > target.long ? scaleTo(target.long) : { w, h, small: false, orig: true };
  let limit = target.maxSide > 0 ? target.maxSide : Infinity;
  if (target.maxPixels > 0 && w * h > target.maxPixels) limit = Math.min(limit, Math.floor(Math.max(w, h) * Math.sqrt(target.maxPixels / (w * h))));
  const fit = Math.max(w, h) > limit ? scaleTo(limit) : { w, h, small: false, orig: true };
  fit.small = target.minSide > 0 && Math.min(fit.w, fit.h) < target.minSide;
  return fit;
}

export const fitLabel = (fit: Fit | null): string => (!fit ? "…" : fit.orig ? `${fit.w}×${fit.h}, оригинал` : `${fit.w}×${fit.h}`);

export interface RefRow {
  w: number;
  h: number;
}

/** Per reference its fit; whether any is too small or is scaled, and the text that stops the run. */
export function refReport(target: RefTarget | null, rows: readonly (RefRow | null)[]) {
  const fits = rows.map((r) => (target && r ? fitTo(target, r.w, r.h) : null));
  const firstSmall = fits.findIndex((f) => f?.small);
  const block =
    target?.kind === "video" && firstSmall >= 0
      ? smallText(firstSmall, rows[firstSmall]!, target)
      : null;
  return { rows: fits, small: firstSmall >= 0, limited: fits.some((f) => f && !f.orig), block };
}

function smallText(i: number, r: RefRow, target: Extract<RefTarget, { kind: "video" }>): string {
  return t("gen.err.small", { v0: `@Image${i + 1} ${r.w}×${r.h}`, v1: target.label || t("gen.err.small_model"), v2: target.minSide });
}

const strip = (url: string): string => (url.startsWith("data:") ? url.slice(url.indexOf(",") + 1) : url);

/** The natural size of a picture, or null when it cannot be read. */
export function naturalSize(src: string): Promise<RefRow | null> {
  if (typeof Image === "undefined") return Promise.resolve(null);
  return new Promise((done) => {
    const img = new Image();
    img.onload = () => done({ w: img.naturalWidth, h: img.naturalHeight });
    img.onerror = () => done(null);
    img.src = src;
  });
}

const PASSES = /^data:image\/(png|jpeg|webp)[;,]/i;

export interface RefDeps {
  shrink: typeof shrinkReference;
  size: typeof naturalSize;
}

const DEPS: RefDeps = { shrink: shrinkReference, size: naturalSize };

/** Base64 texts of the usable references; a too-small one for a video model fails the run. */
export async function prepareRefs(target: RefTarget | null, refs: readonly string[], info?: RefRow[], deps: RefDeps = DEPS): Promise<string[]> {
  const out: string[] = [];
  for (let i = 0; i < refs.length; i += 1) {
    const src = refs[i]!;
    if (!target || target.kind === "image") {
      const shrunk = await deps.shrink(src, target ? { longMax: target.long, ceiling: target.long } : {});
      if (info) {
        const size = await deps.size(shrunk);
        if (size) info.push(size);
      }
      out.push(strip(shrunk));
      continue;
    }
    const size = await deps.size(src);
    if (!size) {
      out.push(strip(src));
      continue;
    }
    const fit = fitTo(target, size.w, size.h);
    if (fit.small) throw new Error(smallText(i, size, target));
    if (!fit.orig) out.push(strip(await deps.shrink(src, { ceiling: Math.max(fit.w, fit.h), bytesMax: Number.MAX_SAFE_INTEGER })));
    else if (src.startsWith("data:") && !PASSES.test(src)) out.push(strip(await deps.shrink(src, { ceiling: Math.max(size.w, size.h), bytesMax: Number.MAX_SAFE_INTEGER })));
    else out.push(strip(src));
    info?.push(fit.orig ? size : { w: fit.w, h: fit.h });
  }
  return out;
}
