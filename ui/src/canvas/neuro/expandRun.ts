// The generative expand run: the target drawn at its grown size and a mask
// of the new margins go to the chosen provider; the answer is laid under
// the old picture through a feathered seam and kept as a new media file.
import { t } from "../../core/texts";
import { blobToDataUrl } from "../../core/media/base64";
import { blurSurface, context, surface, surfacePng, type Surface } from "../masks/blur";
import { itemBounds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { expandPlan, featherHole, readMargins, type ExpandPlan } from "./expand";
import type { EditBoard } from "./edit";

export interface ExpandDeps {
  /** The item drawn from the board at w × h, as a PNG data address. */
  draw(item: CanvasItem, items: readonly CanvasItem[], w: number, h: number): Promise<string>;
  maskPng(plan: ExpandPlan): Promise<string>;
  composite(base: string, generated: string, plan: ExpandPlan): Promise<string>;
  generate(a: { providerId: string; task: "expand"; prompt: string; box: { w: number; h: number }; basePng: string; maskPng: string; job: string; count: 1 }): Promise<{ urls: string[] }>;
  keep(dataUrl: string, projectId: string): Promise<{ ref: string }>;
  abort(job: string): Promise<void>;
  say(text: string, ok?: boolean): void;
  addTime(providerId: string, box: { w: number; h: number }, ms: number): void;
  now(): number;
  newId(): string;
}

export const expandJob = (targetId: string): string => `gen:${targetId}`;

/** Rejects with the reason shown to the user; resolves once the result is on the board. */
export async function runExpand(board: EditBoard, deps: ExpandDeps, a: { targetId: string; providerId: string; prompt: string }): Promise<void> {
  const items = board.items();
  const target = items.find((i) => i.id === a.targetId);
  if (!target) throw new Error(t("cv.layer_gone_mid"));
  if (!board.projectId) throw new Error(t("cv.no_project"));
  const plan = expandPlan(itemBounds(target, items), readMargins(target.genExpand));
  const [basePng, maskPng] = await Promise.all([deps.draw(target, items, plan.w, plan.h), deps.maskPng(plan)]);
  deps.say(t("cv.expand.running"));
  const t0 = deps.now();
  const box = { w: plan.w, h: plan.h };
  const out = await deps.generate({ providerId: a.providerId, task: "expand", prompt: a.prompt, box, basePng, maskPng, job: expandJob(target.id), count: 1 });
  if (!out.urls.length) throw new Error(t("gen.empty_reply"));
  const kept = [];
  for (const url of out.urls) kept.push(await deps.keep(await deps.composite(basePng, url, plan), board.projectId));
  deps.addTime(a.providerId, box, deps.now() - t0);
  const now = board.items();
  const live = now.find((i) => i.id === target.id);
  if (!live) throw new Error(`${t("cv.layer_gone_mid")} ${t("gen.saved_to_library", { v0: kept.length })}`);
  if (!board.commit(applyExpand(now, live, kept[0]!.ref, itemBounds(live, now), deps.newId))) throw new Error(t("gen.saved_to_library", { v0: kept.length }));
  deps.say(t("cv.expand.done"), true);
}

/** A picture takes the composite as its source; a frame gets a new picture of its bounds right after it. */
export function applyExpand(items: readonly CanvasItem[], target: CanvasItem, src: string, bounds: { x: number; y: number; w: number; h: number }, newId: () => string): CanvasItem[] {
  if (target.type === "img") {
    return items.map((i) => {
      if (i.id !== target.id) return i;
      const { crop: _crop, fit: _fit, genExpand: _genExpand, ...rest } = i;
      return { ...rest, src };
    });
  }
  const name = `${typeof target.name === "string" ? target.name : ""} — ${t("cv.expand.suffix")}`;
  const picture: CanvasItem = {
    id: newId(),
    type: "img",
    name,
    x: Math.round(bounds.x),
    y: Math.round(bounds.y),
    w: Math.round(bounds.w),
    h: Math.round(bounds.h),
    src,
    flip: 1,
    rot: 0,
    ai: true,
    ...(target.parentId ? { parentId: target.parentId } : {}),
    ...(target.neuro ? { neuro: target.neuro } : {}),
  };
  const at = items.findIndex((i) => i.id === target.id);
  return [...items.slice(0, at + 1), picture, ...items.slice(at + 1)];
}

async function png(s: Surface): Promise<string> {
  const blob = await surfacePng(s);
  return blobToDataUrl(blob, "image/png");
}

async function picture(src: string): Promise<ImageBitmap> {
  const blob = await (await fetch(src)).blob();
  return createImageBitmap(blob);
}

/** White marks what to generate, black the kept region. */
async function maskPng(plan: ExpandPlan): Promise<string> {
  const s = surface(plan.w, plan.h);
  const ctx = context(s);
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, plan.w, plan.h);
  ctx.fillStyle = "#000000";
  ctx.fillRect(plan.keep.x, plan.keep.y, plan.keep.w, plan.keep.h);
  return png(s);
}

async function composite(base: string, generated: string, plan: ExpandPlan): Promise<string> {
  const [b, g] = await Promise.all([picture(base), picture(generated)]);
  // The generated layer shows everywhere but a softened hole over the kept region.
  const layer = surface(plan.w, plan.h);
  const lc = context(layer);
  lc.drawImage(g, 0, 0, plan.w, plan.h);
  const hole = surface(plan.w, plan.h);
  const hc = context(hole);
  const r = featherHole(plan);
  hc.fillStyle = "#000000";
  hc.fillRect(r.x, r.y, r.w, r.h);
  blurSurface(hole, plan.feather / 2);
  lc.globalCompositeOperation = "destination-out";
  lc.drawImage(hole as CanvasImageSource, 0, 0);
  const out = surface(plan.w, plan.h);
  const oc = context(out);
  oc.drawImage(b, 0, 0, plan.w, plan.h);
  oc.drawImage(layer as CanvasImageSource, 0, 0);
  return png(out);
}

export const pageCanvasWork = { maskPng, composite };
