// Wraps an item on the board in what its effects and colour corrections
// draw: the filter chain in list order (drop shadows, spreading blurs,
// inner shadows, the registry effects by the shared page renderer), a blur
// kept inside the item's bounds, and the item's own colour correction.
import { createElement, useLayoutEffect, useRef, type ReactNode } from "react";
import type { ClipObject } from "../../montage/clip";
import { cssFilterOf, svgFiltersOf } from "../../montage/effects/pageFilters";
import { gradePrimitives, type Primitive } from "../adjust/grade";
import { correctionInForce } from "../adjust/record";
import type { DrawAt } from "../draw/slots";
import { itemBounds } from "../model/tree";
import type { CanvasItem, Effect } from "../model/types";
import { innerShadowOf, withAlpha, type InnerShadow } from "./chain";
import { effectNum, enabledEffects, isOwnEffect, isRegistryEffect } from "./records";

const safe = (v: unknown): string => String(v ?? "").replace(/[^A-Za-z0-9_-]/g, "");

function renderPrimitive(p: Primitive, key: number): ReactNode {
  return createElement(p.name, { key, ...p.attrs }, p.children?.map(renderPrimitive));
}

function InnerShadowFilter({ s }: { s: InnerShadow }) {
  return (
    <filter id={s.id} x="-50%" y="-50%" width="200%" height="200%" colorInterpolationFilters="sRGB">
      <feComponentTransfer in="SourceAlpha" result="inv">
        <feFuncA type="table" tableValues="1 0" />
      </feComponentTransfer>
      {s.spread !== null && s.spread > 0 && <feMorphology in="inv" operator="dilate" radius={s.spread} result="inv" />}
      <feOffset in="inv" dx={s.dx} dy={s.dy} result="off" />
      <feGaussianBlur in="off" stdDeviation={s.deviation} result="soft" />
      <feFlood floodColor={s.color} floodOpacity={s.opacity} result="ink" />
      <feComposite in="ink" in2="soft" operator="in" result="shade" />
      <feComposite in="shade" in2="SourceAlpha" operator="in" result="inner" />
      <feMerge>
        <feMergeNode in="SourceGraphic" />
        <feMergeNode in="inner" />
      </feMerge>
    </filter>
  );
}

/** The registry effects' vector filters, built by the shared renderer as elements. */
function RegistryDefs({ clips, w, h }: { clips: { id: string; effects: ClipObject[] }[]; w: number; h: number }) {
  const ref = useRef<SVGSVGElement>(null);
  const key = JSON.stringify(clips);
  useLayoutEffect(() => {
    const svg = ref.current;
    if (!svg) return;
    svg.replaceChildren(...clips.flatMap((c) => svgFiltersOf(c, { k: 1, w, h })));
    // The key stands for the clips.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, w, h]);
  return <svg ref={ref} className="cv-fx__defs" width="0" height="0" aria-hidden />;
}

interface Plan {
  css: string[];
  inner: InnerShadow[];
  clips: { id: string; effects: ClipObject[] }[];
  clipBlur: number;
  grade: Primitive[];
  gradeId: string;
}

function plan(item: CanvasItem, w: number, h: number): Plan {
  const p: Plan = { css: [], inner: [], clips: [], clipBlur: 0, grade: [], gradeId: `adj-${safe(item.id)}` };
  for (const fx of enabledEffects(item)) step(p, item, fx, w, h);
  if (item.type === "img" && correctionInForce(item.adjust)) {
    p.grade = gradePrimitives(item.adjust);
    if (p.grade.length) p.css.unshift(`url(#${p.gradeId})`);
  }
  return p;
}

function step(p: Plan, item: CanvasItem, fx: Effect, w: number, h: number): void {
  if (fx.type === "shadow") p.css.push(`drop-shadow(${effectNum(fx, "x", 0)}px ${effectNum(fx, "y", 4)}px ${effectNum(fx, "blur", 8)}px ${withAlpha(fx.color, effectNum(fx, "opacity", 0.35))})`);
  else if (fx.type === "blur") {
    const b = effectNum(fx, "blur", 10);
    if (b > 0 && fx.clip === false) p.css.push(`blur(${b}px)`);
    else if (b > 0) p.clipBlur += b;
  } else if (fx.type === "innerShadow") {
    const s = innerShadowOf(item, fx);
    p.inner.push(s);
    p.css.push(`url(#${s.id})`);
  } else if (!isOwnEffect(fx.type) && isRegistryEffect(fx.type)) {
    const clip = { id: `${safe(item.id)}-${safe(fx.id)}`, effects: [fx as ClipObject] };
    const css = cssFilterOf(clip, { k: 1, w, h });
    if (css) {
      p.css.push(css);
      p.clips.push(clip);
    }
  }
}

export function wrapEffects(item: CanvasItem, inner: ReactNode, at: DrawAt): ReactNode | undefined {
  const box = itemBounds(item, at.items);
  const p = plan(item, box.w, box.h);
  if (!p.css.length && !p.clipBlur) return undefined;
  const left = box.x - at.ox;
  const top = box.y - at.oy;
  const content = p.clipBlur > 0 ? (
    <div className="cv-fx__clip" style={{ left, top, width: box.w, height: box.h }}>
      <div className="cv-fx__blur" style={{ left: -left, top: -top, filter: `blur(${p.clipBlur}px)` }}>
        {inner}
      </div>
    </div>
  ) : (
    inner
  );
  if (!p.css.length) return content;
  return (
    <div className="cv-fx" data-fx={item.id} style={{ left, top, width: box.w, height: box.h, filter: p.css.join(" ") }}>
      <svg className="cv-fx__defs" width="0" height="0" aria-hidden>
        {p.inner.map((s) => (
          <InnerShadowFilter key={s.id} s={s} />
        ))}
        {p.grade.length > 0 && (
          <filter id={p.gradeId} colorInterpolationFilters="sRGB">
            {p.grade.map(renderPrimitive)}
          </filter>
        )}
      </svg>
      {p.clips.length > 0 && <RegistryDefs clips={p.clips} w={box.w} h={box.h} />}
      <div className="cv-fx__in" style={{ left: -left, top: -top }}>
        {content}
      </div>
    </div>
  );
}
