// Background removal and the depth map on this computer's models, and the
// depth blur made from them. A result is kept as a media reference only;
// one that fails, or comes after its item or effect went, changes nothing;
// one that comes during a gesture waits for its end and is its own step.
import { isLocalMediaRef, toLocalMediaRef } from "../../core/media/refs";
import { imageTasksApi } from "../../core/native/imageTasks";
import { llmApi } from "../../core/native/llm";
import type { BoardState } from "../model/docState";
import type { CanvasItem, Effect } from "../model/types";
import { readLayerFile } from "../paint/layers";
import { storeSurface } from "../paint/surface";
import { context, surface, surfacePng } from "../masks/blur";
import { depthParams, pointInPicture, renderDepthBlur } from "./depth";
import { itemBox, rotationOf } from "../model/readers";
import { ownPicture } from "./picture";

export const BG_MODELS = ["birefnet-general", "birefnet-portrait"] as const;
export const DEPTH_MODEL = "depth-anything-v2-small";

/** The models `models_status` reports ready; none when it cannot answer. */
export async function readyModels(): Promise<Set<string>> {
  try {
    const list = await llmApi.modelsStatus();
    return new Set(list.filter((m) => m && m.state === "ready").map((m) => m.id));
  } catch {
    return new Set();
  }
}

const asRef = (src: string): string => (isLocalMediaRef(src) || /^[a-z-]+:\/\//.test(src) ? src : toLocalMediaRef(src));

/** The item's own picture at its natural size as base64 PNG. */
export async function picturePng(item: CanvasItem): Promise<string> {
  const src = ownPicture(item);
  if (!src) throw new Error("no picture");
  const bitmap = await readLayerFile(src);
  const s = surface(bitmap.width, bitmap.height);
  context(s).drawImage(bitmap, 0, 0);
  const blob = await surfacePng(s);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

/**
 * Writes fields into the effect once no gesture is under way; nothing when
 * the item or the effect is gone. Answers whether it was written.
 */
export function commitLate(board: BoardState, itemId: string, effectId: string, fields: Record<string, unknown>): Promise<boolean> {
  const write = (): boolean => {
    const doc = board.doc();
    const item = doc.items.find((i) => i.id === itemId);
    if (!item || !Array.isArray(item.effects) || !item.effects.some((e) => e.id === effectId)) return false;
    const effects = item.effects.map((e) => (e.id === effectId ? { ...e, ...fields } : e));
    return board.commit({ ...doc, items: doc.items.map((i) => (i.id === itemId ? { ...i, effects } : i)) });
  };
  if (!board.inGesture()) return Promise.resolve(write());
  return new Promise((resolve) => {
    const off = board.subscribe(() => {
      if (board.inGesture()) return;
      off();
      resolve(write());
    });
  });
}

export async function runBgRemove(board: BoardState, item: CanvasItem, fx: Effect, modelId: string): Promise<{ on: string }> {
  const png = await picturePng(item);
  const answer = await imageTasksApi.bgRemove(modelId, png);
  await commitLate(board, item.id, String(fx.id), { src: asRef(answer.src), w: answer.w, h: answer.h, model: modelId });
  return { on: answer.on };
}

export async function runDepthMap(board: BoardState, item: CanvasItem, fx: Effect): Promise<{ on: string }> {
  const png = await picturePng(item);
  const answer = await imageTasksApi.depthMap(png);
  const depth = asRef(answer.src);
  const done = await commitLate(board, item.id, String(fx.id), { depth });
  if (done) await renderDepth(board, item.id, String(fx.id));
  return { on: answer.on };
}

/** Computes the depth-blurred picture from the effect as it now is and stores it. */
export async function renderDepth(board: BoardState, itemId: string, effectId: string): Promise<void> {
  const item = board.doc().items.find((i) => i.id === itemId);
  const fx = item?.effects?.find((e) => e.id === effectId);
  const own = item ? ownPicture(item) : null;
  if (!item || !fx || !own || typeof fx.depth !== "string" || !fx.depth) return;
  const [picture, depth] = await Promise.all([readLayerFile(own), readLayerFile(fx.depth)]);
  const out = renderDepthBlur(picture, depth, depthParams(fx));
  const canvas = document.createElement("canvas");
  canvas.width = out.width;
  canvas.height = out.height;
  canvas.getContext("2d")!.drawImage(out as CanvasImageSource, 0, 0);
  const src = await storeSurface(canvas);
  await commitLate(board, itemId, effectId, { src, w: out.width, h: out.height });
}

/** The depth map's value (0..1) at a board point over the item; null outside the picture. */
export async function depthAt(item: CanvasItem, fx: Effect, at: { x: number; y: number }): Promise<number | null> {
  if (typeof fx.depth !== "string" || !fx.depth) return null;
  const map = await readLayerFile(fx.depth);
  const p = pointInPicture(at, itemBox(item), rotationOf(item), { w: map.width, h: map.height });
  if (!p) return null;
  const s = surface(1, 1);
  const ctx = context(s);
  ctx.drawImage(map, p.x, p.y, 1, 1, 0, 0, 1, 1);
  return ctx.getImageData(0, 0, 1, 1).data[0]! / 255;
}
