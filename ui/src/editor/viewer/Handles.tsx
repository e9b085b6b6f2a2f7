// The transform frame of the selected layer over the viewer: body, corners,
// sides, rotation knob and anchor; amber frames of the other selected clips;
// snap guides with the distance labels while moving; typing a title's text.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { t } from "../../core/texts";
import { contentBox } from "../../media/viewer/LegacyFrame";
import { edgeDistances, frameTargets } from "../../montage/snapping";
import type { Composition, TimelineClip } from "../../montage/types";
import { clipAt } from "../../montage/params/clipparams";
import { groupAsClip, shownClip } from "./groupFrame";
import { clipEnd } from "../../montage/cliptime";
import {
  type Box,
  type Gesture,
  type GestureInfo,
  type HandleKind,
  anchorBy,
  dragDelta,
  moveBy,
  placedBox,
  pointerAngle,
  rotateTo,
  scaleBy,
  startsGesture,
  typeBoxBy,
} from "./handleMath";
import type { TransformPatch } from "./applyTransform";
import { clipsIn } from "../../montage/idSet";

export interface HandlesProps {
  comp: Composition;
  time: number;
  k: number;
  selection: readonly string[];
  link: boolean;
  anchorComp: boolean;
  /** The rotate and anchor tools make a drag of the frame's body turn the layer or move its anchor. */
  bodyTool?: "rotate" | "anchor" | null;
  onChange: (id: string, patch: TransformPatch, info: GestureInfo) => void;
  onText: (id: string, text: string, live: boolean) => void;
  onGestureStart: () => void;
}

const CORNERS: [-1 | 1, -1 | 1][] = [[-1, -1], [1, -1], [-1, 1], [1, 1]];
const SIDES: [-1 | 0 | 1, -1 | 0 | 1][] = [[-1, 0], [1, 0], [0, -1], [0, 1]];

const placementOf = (c: TimelineClip) => ({ x: c.x ?? 0, y: c.y ?? 0, scale: c.scale ?? 1, scaleY: c.scaleY ?? c.scale ?? 1, rot: c.rot ?? 0 });
const fixedTypeBox = (c: TimelineClip) => c.gen?.type === "text" && !!c.gen.box && (c.gen.box as { fit?: unknown }).fit !== "text";
const shownAt = (comp: Composition, c: TimelineClip, t: number) => t >= c.at && t < clipEnd(c) && comp.tracks.some((k) => k.id === c.trackId && k.kind === "video");

function boxStyle(b: Box, k: number, rot: number): CSSProperties {
  return { left: b.x * k, top: b.y * k, width: b.w * k, height: b.h * k, transform: `rotate(${rot}deg)` };
}

export function Handles(p: HandlesProps) {
  const { comp, time, k } = p;
  const [drag, setDrag] = useState<{ guides: { gx: number | null; gy: number | null }; box: Box | null } | null>(null);
  const [typing, setTyping] = useState<string | null>(null);
  // A selected group gets its own frame; its changes go to the group's transform.
  const groups = clipsIn(comp.groups ?? [], p.selection).map((g) => groupAsClip(comp, g, time)).filter((c): c is TimelineClip => c !== null);
  const selected = [...groups, ...clipsIn(comp.clips, p.selection).filter((c) => shownAt(comp, c, time))];
  const main = selected[0];
  if (!main) return null;
  // The frame is drawn where the layer shows (anchor, parents, group); gestures change its own values.
  const own = clipAt(main, time);
  const clip = shownClip(comp, main, time);
  const box = contentBox(clip, comp.w, comp.h);
  const place = placementOf(clip);
  const placed = placedBox(box, place, comp.w, comp.h);
  const typeBox = fixedTypeBox(clip);

  const start = (e: React.PointerEvent, grabbed: HandleKind, sx: -1 | 0 | 1 = 0, sy: -1 | 0 | 1 = 0) => {
    if (!startsGesture(e, typing !== null)) return;
    const kind: HandleKind = grabbed !== "move" || !p.bodyTool ? grabbed : p.bodyTool === "rotate" ? "rot" : "anchor";
    e.preventDefault();
    e.stopPropagation();
    p.onGestureStart();
    const frame = (e.currentTarget as HTMLElement).closest(".qn-handles")!.getBoundingClientRect();
    const centre = { x: frame.left + (placed.x + placed.w / 2) * k, y: frame.top + (placed.y + placed.h / 2) * k };
    const g: Gesture = {
      kind, sx, sy, start: { x: e.clientX, y: e.clientY }, pos: { x: own.x ?? 0, y: own.y ?? 0 }, shift: { x: place.x - (own.x ?? 0), y: place.y - (own.y ?? 0) },
      scale: { x: own.scale ?? 1, y: own.scaleY ?? own.scale ?? 1 }, rot: own.rot ?? 0, box, anchor: { x: clip.ax ?? 0, y: clip.ay ?? 0 },
      typeBox: typeBox ? box : null, centre, angle0: pointerAngle(centre, { x: e.clientX, y: e.clientY }),
    };
    const others = comp.clips.filter((c) => c.id !== main.id && shownAt(comp, c, time)).map((c) => { const v = shownClip(comp, c, time); return placedBox(contentBox(v, comp.w, comp.h), placementOf(v), comp.w, comp.h); });
    const targets = comp.snap ? frameTargets(comp, others) : null;
    let last: { patch: TransformPatch; info: GestureInfo } | null = null;
    const compute = (m: PointerEvent): { patch: TransformPatch; info: GestureInfo } => {
      const d = dragDelta(g, { x: m.clientX, y: m.clientY }, k);
      if (kind === "move") {
        const r = moveBy(g, d, (pos) => placedBox(box, { ...place, ...pos }, comp.w, comp.h), targets, k);
        setDrag({ guides: r.guides, box: placedBox(box, { ...place, x: r.x + g.shift.x, y: r.y + g.shift.y }, comp.w, comp.h) });
        return { patch: { x: r.x, y: r.y }, info: { live: true, move: r.move } };
      }
      if (kind === "rot") {
        const r = rotateTo(g, pointerAngle(centre, { x: m.clientX, y: m.clientY }), m.shiftKey);
        return { patch: { rot: r.rot }, info: { live: true, rotDelta: r.rotDelta } };
      }
      if (kind === "box") {
        const b = typeBoxBy(g, d);
        return { patch: { gen: { ...main.gen, box: { ...(main.gen!.box as object), ...b } } }, info: { live: true } };
      }
      if (kind === "anchor") {
        const a = anchorBy(g, d, p.anchorComp);
        const patch: TransformPatch = { ax: a.x, ay: a.y };
        return { patch, info: { live: true } };
      }
      const s = scaleBy(g, d, p.link);
      return { patch: { scale: s.scale, scaleY: s.scaleY }, info: { live: true, scaleMul: s.scaleMul } };
    };
    const move = (m: PointerEvent) => {
      last = compute(m);
      p.onChange(main.id, last.patch, last.info);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up, true);
      setDrag(null);
      if (last) p.onChange(main.id, last.patch, { ...last.info, live: false });
    };
    window.addEventListener("pointermove", move);
    // Captured, so the last change is committed before the editor's own pointer-up ends the gesture.
    window.addEventListener("pointerup", up, true);
  };

  const frameStyle = boxStyle(placed, k, place.rot);
  const gap = drag?.box ? edgeDistances(drag.box, comp) : null;
  return (
    <div className="qn-handles" data-handles={main.id}>
      {selected.slice(1).map((c) => {
        const v = shownClip(comp, c, time);
        return <div key={c.id} className="qn-handles__other" data-other-frame={c.id} style={boxStyle(placedBox(contentBox(v, comp.w, comp.h), placementOf(v), comp.w, comp.h), k, v.rot ?? 0)} />;
      })}
      <div
        className="qn-handles__frame"
        data-frame-body
        data-rot={place.rot}
        data-scale={`${place.scale.toFixed(3)},${place.scaleY.toFixed(3)}`}
        style={frameStyle}
        onPointerDown={(e) => start(e, "move")}
        onDoubleClick={() => main.gen?.type === "text" && setTyping(main.id)}
      >
        {CORNERS.map(([sx, sy]) => (
          <span key={`c${sx}${sy}`} className="qn-handles__corner" data-corner={`${sx},${sy}`} title={typeBox ? t("ed.text_box_tip") : undefined}
            style={{ left: `${(sx + 1) * 50}%`, top: `${(sy + 1) * 50}%` }} onPointerDown={(e) => start(e, typeBox ? "box" : "corner", sx, sy)} />
        ))}
        {SIDES.map(([sx, sy]) => (
          <span key={`s${sx}${sy}`} className={`qn-handles__side qn-handles__side--${sx ? "v" : "h"}`} data-side={`${sx},${sy}`} title={t(typeBox ? "ed.text_box_side_tip" : "ed.one_axis_tip")}
            style={sx ? { left: `${(sx + 1) * 50}%` } : { top: `${(sy + 1) * 50}%` }} onPointerDown={(e) => start(e, typeBox ? "box" : "corner", sx, sy)} />
        ))}
        <span className="qn-handles__stem" />
        <span className="qn-handles__knob" data-rotate title={t("ed.rotate_tip")} onPointerDown={(e) => start(e, "rot")} />
        {!typeBox && (
          <span className="qn-handles__anchor" data-anchor title={t("ed.anchor_tip")}
            style={{ left: `${50 + ((clip.ax ?? 0) / (box.w || 1)) * 100}%`, top: `${50 + ((clip.ay ?? 0) / (box.h || 1)) * 100}%` }} onPointerDown={(e) => start(e, "anchor")} />
        )}
        {typing === main.id && <TitleField clip={main} onText={(s, live) => p.onText(main.id, s, live)} onClose={() => setTyping(null)} />}
      </div>
      {drag?.guides.gx != null && <div className="qn-handles__guide qn-handles__guide--x" data-snap-guide="x" style={{ left: drag.guides.gx * k }} />}
      {drag?.guides.gy != null && <div className="qn-handles__guide qn-handles__guide--y" data-snap-guide="y" style={{ top: drag.guides.gy * k }} />}
      {gap && drag?.box && (
        <span className="qn-handles__gaps" data-gaps={`${gap.left},${gap.top},${gap.right},${gap.bottom}`} style={{ left: drag.box.x * k, top: drag.box.y * k - 18 }}>
          {gap.left} · {gap.top} · {gap.right} · {gap.bottom}
        </span>
      )}
    </div>
  );
}

function TitleField({ clip, onText, onClose }: { clip: TimelineClip; onText: (s: string, live: boolean) => void; onClose: () => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const initial = String(clip.gen?.text ?? "");
  const value = useRef(initial);
  const done = useRef(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    if (initial === t("gen.text.sample")) el.select();
    else el.setSelectionRange(initial.length, initial.length);
  }, [initial]);
  const finish = () => {
    if (done.current) return;
    done.current = true;
    onText(value.current, false);
    onClose();
  };
  const send = useRef(onText);
  send.current = onText;
  // Unmounted with the field open (the selection changed): the text is still committed once.
  useEffect(() => () => void (done.current || send.current(value.current, false)), []);
  const gen = clip.gen ?? {};
  return (
    <textarea
      ref={ref}
      className="qn-handles__text"
      data-title-field
      defaultValue={initial}
      style={{ color: "transparent", caretColor: String(gen.color ?? "#fff"), textAlign: (gen.align as CSSProperties["textAlign"]) ?? "center" }}
      onPointerDown={(e) => e.stopPropagation()}
      onInput={(e) => ((value.current = e.currentTarget.value), onText(value.current, true))}
      onBlur={finish}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape" || (e.key === "Enter" && (e.ctrlKey || e.metaKey))) (e.preventDefault(), finish());
      }}
    />
  );
}
