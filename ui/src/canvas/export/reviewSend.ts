// What the online review's send dialog gets of chosen frames: their plan
// (frames with boxes and the tree of their visible items) and the shots of
// each frame and element, each taken down the review's scale ladder until it
// fits the service's per-picture limit, staged as files for the send.
import type { CanvasContent, CanvasNode, ChosenFrame, Limits, SendFile, ShotStep } from "../../review";
import { blobToBase64 } from "../../core/media/base64";
import { fbApi } from "../../core/native/review";
import { displayName } from "../model/readers";
import { itemBounds } from "../model/tree";
import type { Box, CanvasItem } from "../model/types";

type Quad = [number, number, number, number];

const quad = (b: Box): Quad => [b.x, b.y, b.w, b.h];

/** The review's source key of the frames: their ids sorted and joined with "+". */
export const canvasSourceKey = (ids: readonly string[]): string => `canvas:${[...ids].sort().join("+")}`;

function nodeOf(item: CanvasItem, items: readonly CanvasItem[]): CanvasNode {
  const kids = items.filter((i) => i.parentId === item.id && i.mask !== true);
  return {
    id: item.id,
    name: displayName(item),
    box: quad(itemBounds(item, items)),
    visible: item.hidden !== true,
    frame: item.type === "frame",
    kids: kids.map((k) => nodeOf(k, items)),
  };
}

/** The chosen frames that exist, in the order given, each with its box and its items' tree. */
export function chosenFrames(items: readonly CanvasItem[], ids: readonly string[]): ChosenFrame[] {
  return ids
    .map((id) => items.find((i) => i.id === id))
    .filter((i): i is CanvasItem => !!i && i.type === "frame")
    .map((f) => {
      const n = nodeOf(f, items);
      return { id: n.id, name: n.name ?? "", box: n.box, kids: n.kids ?? [] };
    });
}

export interface SendShotDeps {
  /** The roots drawn over the board area `box` at `scale`, encoded as the step's type. */
  shoot(roots: readonly CanvasItem[], items: readonly CanvasItem[], box: Box, scale: number, type: ShotStep["type"]): Promise<Blob>;
  /** Writes the picture where the send takes it from; answers its path. */
  stage(name: string, picture: Blob): Promise<string>;
}

export const pageSendDeps: SendShotDeps = {
  async shoot(roots, items, box, scale, type) {
    const [{ itemsSvg }, { pageSvgDeps }, { rasterPicture }] = await Promise.all([import("./svgWriter"), import("./run"), import("./raster")]);
    const svg = await itemsSvg(roots, items, box, pageSvgDeps);
    const w = Math.max(1, Math.round(box.w * scale));
    const h = Math.max(1, Math.round(box.h * scale));
    const alpha = type === "png";
    return rasterPicture({ svg, w, h, format: { mime: alpha ? "image/png" : "image/jpeg", alpha }, rich: roots.length > 1 || roots.some((r) => r.type !== "img") });
  },
  async stage(name, picture) {
    const answer = (await fbApi.stageImage(name, await blobToBase64(picture))) as { path?: unknown } | null;
    if (!answer || typeof answer.path !== "string" || !answer.path) throw new Error("fb_stage_image: no path in the answer");
    return answer.path;
  },
};

/** One picture of the send: what is drawn and over which part of the board. */
interface Wanted {
  itemId: string;
  groupId: string;
  role: SendFile["role"];
  roots: CanvasItem[];
  items: readonly CanvasItem[];
  box: Box;
}

/** A frame's background alone: the board without the frame's children. */
const withoutKids = (items: readonly CanvasItem[], id: string): CanvasItem[] => items.filter((i) => i.parentId !== id);

function wantedOf(items: readonly CanvasItem[], frame: ChosenFrame, plan: { items: ReadonlyArray<{ item_id: string; box: Quad; bare?: true }> }): Wanted[] {
  const [fx, fy, fw, fh] = frame.box;
  const byId = new Map(items.map((i) => [i.id, i]));
  const root = byId.get(frame.id);
  if (!root) return [];
  const out: Wanted[] = [{ itemId: frame.id, groupId: frame.id, role: "frame_full", roots: [root], items, box: { x: fx, y: fy, w: fw, h: fh } }];
  for (const p of plan.items) {
    const id = p.bare ? p.item_id.replace(/~bg$/, "") : p.item_id;
    const item = byId.get(id);
    if (!item) continue;
    const box = { x: fx + p.box[0], y: fy + p.box[1], w: p.box[2], h: p.box[3] };
    out.push({ itemId: p.item_id, groupId: frame.id, role: "image", roots: [item], items: p.bare ? withoutKids(items, id) : items, box });
  }
  return out;
}

const safeStem = (id: string): string => id.replace(/[^A-Za-z0-9_.~-]/g, "_").slice(0, 80) || "shot";

/** The send content of the frames; the items are read when the dialog asks, so the shots show the board as it is then. */
export function canvasSendContent(items: () => readonly CanvasItem[], ids: readonly string[], deps: SendShotDeps = pageSendDeps): CanvasContent {
  return {
    kind: "canvas",
    planFor: () => chosenFrames(items(), ids),
    async render(limits: Limits, progress: (i: number, n: number) => void) {
      const { framePlan, framesLayout, shootWithin, sendFile } = await import("../../review");
      const now = items();
      const frames = chosenFrames(now, ids);
      const plans = frames.map((f) => framePlan(f));
      const wanted = frames.flatMap((f, i) => wantedOf(now, f, plans[i]!));
      const files: SendFile[] = [];
      for (const [i, w] of wanted.entries()) {
        progress(i + 1, wanted.length);
        const shot = await shootWithin(Math.max(w.box.w, w.box.h), limits.image_bytes, async (step) => {
          const blob = await deps.shoot(w.roots, w.items, w.box, step.scale, step.type);
          return { blob, type: step.type, bytes: blob.size };
        });
        const path = await deps.stage(`${safeStem(w.itemId)}.${shot.type === "png" ? "png" : "jpg"}`, shot.blob);
        files.push(sendFile(path, w.role, w.itemId, w.groupId));
      }
      return { files, layout: framesLayout(plans).layout };
    },
  };
}
