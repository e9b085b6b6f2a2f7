// A brush stroke: dabs on a surface of 2 pixels per board unit that grows
// with the stroke, stored as one PNG when the button is released and placed
// as a paint layer in the host, beside the picture it started on (both in a
// new frame), or in a new group.
import { resolveLocalMedia } from "../../core/media/refs";
import { getUiPrefs } from "../../core/settings/ui";
import type { Gesture, GestureHost, Pointer } from "../board/gestures";
import { frameStyle, itemBox, text } from "../model/readers";
import { byId, containerName, insertChild, wrapWith } from "../model/tree";
import type { Box, CanvasItem, Point } from "../model/types";
import { cvText } from "../texts";
import { drawDabLine, paintedArea, STROKE_PX } from "./dabs";
import { storeStroke } from "./layers";
import { clearLive, showLive } from "./live";
import { ctxOf, decodedOrLate, newSurface } from "./surface";

export interface BrushSettings {
  size: number;
  hardness: number;
  opacity: number;
  color: string;
  blend: string;
}

export const brushSettings = (): BrushSettings => getUiPrefs().brush as BrushSettings;

const inside = (p: Point, b: Box) => p.x >= b.x && p.y >= b.y && p.x <= b.x + b.w && p.y <= b.y + b.h;

/** The container a stroke goes into: the selected frame or group, or the parent of the single selected item. */
export function strokeHost(items: readonly CanvasItem[], selection: readonly string[]): CanvasItem | null {
  const index = byId(items);
  if (selection.length === 1) {
    const one = index.get(selection[0]!);
    if (!one) return null;
    if (one.type === "frame" || one.type === "group") return one;
    const parent = typeof one.parentId === "string" ? index.get(one.parentId) : undefined;
    return parent ?? null;
  }
  const containers = selection.map((id) => index.get(id)).filter((i) => i && (i.type === "frame" || i.type === "group"));
  return containers.length === 1 ? containers[0]! : null;
}

/** The top-most visible picture under the point. */
export function pictureAt(items: readonly CanvasItem[], p: Point): CanvasItem | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i]!;
    if (it.type === "img" && it.hidden !== true && text(it.src) !== "" && inside(p, itemBox(it))) return it;
  }
  return null;
}

export function brushGesture(host: GestureHost & { warn?: (t: string) => void }, p: Pointer, settings: BrushSettings = brushSettings()): Gesture {
  const items = host.board.doc().items;
  const container = strokeHost(items, host.ui.getState().selection);
  const picture = container ? null : pictureAt(items, { x: p.bx, y: p.by });
  const index = byId(items);
  const clipItem = container?.type === "frame" ? container : picture ? ((typeof picture.parentId === "string" && index.get(picture.parentId)?.type === "frame" ? index.get(picture.parentId) : picture) ?? picture) : null;
  const clip = clipItem ? itemBox(clipItem) : null;
  const radiusUnits = settings.size / 2;
  const radiusPx = radiusUnits * STROKE_PX;
  const points: Point[] = [{ x: p.bx, y: p.by }];
  let area = paintedArea(null, points, radiusUnits);
  let surface = newSurface(area.w * STROKE_PX, area.h * STROKE_PX);
  let last: Point = { x: p.bx, y: p.by };
  let done = false;

  const toPx = (q: Point): Point => ({ x: (q.x - area.x) * STROKE_PX, y: (q.y - area.y) * STROKE_PX });
  const dab = (a: Point, b: Point) => {
    const ctx = ctxOf(surface);
    ctx.save();
    if (clip) {
      ctx.beginPath();
      ctx.rect((clip.x - area.x) * STROKE_PX, (clip.y - area.y) * STROKE_PX, clip.w * STROKE_PX, clip.h * STROKE_PX);
      ctx.clip();
    }
    ctx.globalCompositeOperation = "source-over";
    ctx.globalAlpha = settings.opacity;
    drawDabLine(ctx, toPx(a), toPx(b), radiusPx, settings.hardness, settings.color);
    ctx.restore();
  };
  const grow = () => {
    const next = paintedArea(area, points, radiusUnits);
    if (next.x === area.x && next.y === area.y && next.w === area.w && next.h === area.h) return;
    const bigger = newSurface(next.w * STROKE_PX, next.h * STROKE_PX);
    ctxOf(bigger).drawImage(surface, (area.x - next.x) * STROKE_PX, (area.y - next.y) * STROKE_PX);
    clearLive(surface);
    surface = bigger;
    area = next;
  };
  dab(last, last);
  showLive(surface, area);

  const finish = async () => {
    // The next eraser stroke reads the layer from what is kept, whatever its file's origin allows.
    const src = await storeStroke(surface, host.warn);
    if (src === null) return;
    const doc = host.board.doc();
    const layer: CanvasItem = { id: host.newId(), type: "paint", src, x: area.x, y: area.y, w: area.w, h: area.h, flip: 1, rot: 0, name: cvText("paint.stroke_name") };
    if (settings.blend && settings.blend !== "normal") layer.blend = settings.blend;
    let next: CanvasItem[] | null;
    let select: string;
    const hostNow = container ? doc.items.find((i) => i.id === container.id) : undefined;
    if (hostNow) {
      next = insertChild(doc.items, { ...layer, parentId: hostNow.id });
      select = hostNow.id;
    } else if (picture && doc.items.some((i) => i.id === picture.id)) {
      const b = itemBox(doc.items.find((i) => i.id === picture.id)!);
      const frame: CanvasItem = { id: host.newId(), type: "frame", name: containerName(doc.items, "frame"), x: b.x, y: b.y, w: b.w, h: b.h, rot: 0, ...frameStyle(false) };
      next = wrapWith(doc.items, picture.id, frame, layer);
      select = frame.id;
    } else {
      const group: CanvasItem = { id: host.newId(), type: "group", name: containerName(doc.items, "group"), parentId: null, x: area.x, y: area.y };
      next = [...doc.items, group, { ...layer, parentId: group.id }];
      select = group.id;
    }
    if (!next || !host.board.commit({ ...doc, items: next }, { immediate: true })) {
      clearLive(surface);
      return;
    }
    host.select([select]);
    await decodedOrLate(await resolveLocalMedia(src).catch(() => null));
    clearLive(surface);
  };

  return {
    kind: "paint",
    move(q) {
      if (done) return;
      const at = { x: q.bx, y: q.by };
      points.push(at);
      grow();
      dab(last, at);
      last = at;
      showLive(surface, area);
    },
    end() {
      if (done) return;
      done = true;
      void finish();
    },
    cancel() {
      done = true;
      clearLive(surface);
    },
  };
}

