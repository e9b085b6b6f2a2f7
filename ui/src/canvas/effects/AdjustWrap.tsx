// The colour corrections over a group's or frame's whole content, and the
// adjustment layers among a container's children: what they cover is
// drawn once, inside one filter of the layer's corrections and effects.
import { createElement, type ReactNode } from "react";
import { gradePrimitives, type Primitive } from "../adjust/grade";
import { correctionInForce } from "../adjust/record";
import type { DrawAt } from "../draw/slots";
import { adjustPlan } from "../layers/adjustLayer";
import { useAreaMaskPicture } from "../draw/maskPicture";
import { isActive, masksOf } from "../masks/records";
import { itemBounds, unionBoxes } from "../model/tree";
import type { Box, CanvasItem } from "../model/types";
import { wrapEffects } from "./EffectsWrap";

const safe = (v: unknown): string => String(v ?? "").replace(/[^A-Za-z0-9_-]/g, "");

function renderPrimitive(p: Primitive, key: number): ReactNode {
  return createElement(p.name, { key, ...p.attrs }, p.children?.map(renderPrimitive));
}

/**
 * The content inside the item's colour filter; undefined without a
 * correction in force. The filter's element covers `area` (relative to the
 * content's origin), so that the filter region is the content's.
 */
function graded(item: CanvasItem, content: ReactNode, key: string, area: Box, board?: Box): ReactNode | undefined {
  if (!correctionInForce(item.adjust) || area.w <= 0 || area.h <= 0) return undefined;
  if (board && item.type === "adjust" && masksOf(item).some(isActive)) return <MaskedGrade key={key} layer={item} content={content} area={area} board={board} />;
  return graded0(item, content, key, area);
}

function graded0(item: CanvasItem, content: ReactNode, key: string, area: Box): ReactNode {
  const id = `grade-${safe(item.id)}${key.startsWith("m") ? "-m" : ""}`;
  return (
    <div key={key} className="cv-grade" data-grade={item.id} style={{ left: area.x, top: area.y, width: area.w, height: area.h, filter: `url(#${id})` }}>
      <svg className="cv-fx__defs" width="0" height="0" aria-hidden>
        <filter id={id} colorInterpolationFilters="sRGB" x="0" y="0" width="1" height="1">
          {gradePrimitives(item.adjust).map(renderPrimitive)}
        </filter>
      </svg>
      <div className="cv-fx__in" style={{ left: -area.x, top: -area.y }}>
        {content}
      </div>
    </div>
  );
}

/**
 * An adjustment layer limited by its vector masks: what lay below, and over
 * it the corrected copy shown only through the masks' alpha. The copy takes
 * no pointer; the picture below stays the one the board works with.
 */
function MaskedGrade({ layer, content, area, board }: { layer: CanvasItem; content: ReactNode; area: Box; board: Box }) {
  const url = useAreaMaskPicture(masksOf(layer), board, 1);
  const graded = url ? graded0(layer, content, `m${layer.id}`, area) : null;
  const mask = url ? `url("${url}")` : undefined;
  return (
    <>
      {content}
      {graded && (
        <div className="cv-adjmask" data-adjmask={layer.id} aria-hidden style={{ left: area.x, top: area.y, width: area.w, height: area.h, maskImage: mask, WebkitMaskImage: mask }}>
          <div className="cv-fx__in" style={{ left: -area.x, top: -area.y }}>
            {graded}
          </div>
        </div>
      )}
    </>
  );
}

/** A group's or frame's content under its correction; a frame's content is clipped to its box. */
export function wrapContent(item: CanvasItem, content: ReactNode, at: DrawAt): ReactNode | undefined {
  const b = itemBounds(item, at.items);
  const area = item.type === "frame" ? { x: 0, y: 0, w: b.w, h: b.h } : { x: b.x - at.ox, y: b.y - at.oy, w: b.w, h: b.h };
  return graded(item, content, item.id, area);
}

/** The children with each adjustment layer's corrections and effects over what it covers. */
export function stackAdjusted(children: readonly CanvasItem[], drawn: ReactNode[], at: DrawAt): ReactNode[] {
  const plan = adjustPlan(children);
  if (plan.length === 0) return drawn;
  const slots: (ReactNode | null)[] = [...drawn];
  for (const { layer, covers } of plan) {
    const adj = children[layer]!;
    const parts = covers.map((i) => slots[i]).filter((n) => n !== null);
    covers.forEach((i) => (slots[i] = null));
    let out: ReactNode = <>{parts}</>;
    const box = unionBoxes(covers.map((i) => itemBounds(children[i]!, at.items)));
    const area = box ? { x: box.x - at.ox, y: box.y - at.oy, w: box.w, h: box.h } : { x: 0, y: 0, w: 0, h: 0 };
    out = graded(adj, out, `g${adj.id}`, area, box ?? undefined) ?? out;
    out = wrapEffects({ ...adj, type: "group" }, out, at) ?? out;
    // The result takes the place of the topmost layer it covers.
    slots[covers[covers.length - 1]!] = (
      <div key={`adj-${adj.id}`} className="cv-adjusted" data-adjusted={adj.id}>
        {out}
      </div>
    );
  }
  return slots.filter((n): n is ReactNode => n !== null);
}
