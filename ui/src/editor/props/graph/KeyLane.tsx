// The key lane of one parameter row in the "Ключи" mode: a diamond per key
// time (one for all parts of a composite row). Click selects, Shift toggles,
// Ctrl or Cmd switches linear and Bézier, Alt + drag draws a rectangle, and
// dragging a diamond moves the clip's selected keys in time, snapped.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { TimelineClip } from "../../../montage/clip";
import { chainPatches, moveKeys, paramKeys, setParamKeys, type ClipPatch } from "../../../montage/params/clipparams";
import { timelineTime } from "../../../montage/params/cliptime";
import { rowParts } from "../../../montage/params/expr/rows";
import { roundKeyTime, setKeysKind } from "../../../montage/params/keyframes";
import { scaleKeyTimes } from "../../../montage/params/graphs";
import { keyId, parseKeyId } from "./host";
import { clockFactor, snapTime } from "./view";
import "./graph.css";

export interface KeyLaneProps {
  clip: TimelineClip;
  /** A parameter id or a composite row id. */
  row: string;
  width: number;
  height?: number;
  pxPerSecond: number;
  startTime: number;
  selection: ReadonlySet<string>;
  setSelection(ids: ReadonlySet<string>): void;
  snapping: boolean;
  snapTargets(): readonly number[];
  onPatch(clipId: string, patch: ClipPatch): void;
}

const same6 = (a: number, b: number) => a.toFixed(6) === b.toFixed(6);

/** Key times of the row, one per time over all its parts. */
export function laneTimes(clip: TimelineClip, parts: readonly string[]): number[] {
  const out: number[] = [];
  for (const p of parts) for (const k of paramKeys(clip, p) ?? []) if (!out.some((t) => same6(t, k.t))) out.push(k.t);
  return out.sort((a, b) => a - b);
}

const idsAt = (clip: TimelineClip, parts: readonly string[], t: number): string[] =>
  parts.flatMap((p) => (paramKeys(clip, p) ?? []).filter((k) => same6(k.t, t)).map((k) => keyId(clip.id, p, k.t)));

/** The clip's selected keys moved by a timeline distance. */
function moveSelected(clip: TimelineClip, selection: ReadonlySet<string>, dt: number): ClipPatch {
  const byParam = selectedByParam(clip, selection);
  return chainPatches(
    clip,
    [...byParam].map(([param, times]) => (cur: TimelineClip) => moveKeys(cur, param, times, dt)),
  );
}

/** The clip's selected keys' times scaled around a source time. */
function scaleSelected(clip: TimelineClip, selection: ReadonlySet<string>, pivot: number, factor: number): ClipPatch {
  const byParam = selectedByParam(clip, selection);
  return chainPatches(
    clip,
    [...byParam].map(([param, times]) => (cur: TimelineClip) => {
      const keys = paramKeys(cur, param) ?? [];
      const idx = keys.flatMap((k, j) => (times.some((x) => same6(x, k.t)) ? [j] : []));
      return setParamKeys(cur, param, scaleKeyTimes(keys, idx, pivot, factor));
    }),
  );
}

function selectedByParam(clip: TimelineClip, selection: ReadonlySet<string>): Map<string, number[]> {
  const byParam = new Map<string, number[]>();
  for (const id of selection) {
    const k = parseKeyId(id);
    if (k && k.clipId === clip.id) byParam.set(k.param, [...(byParam.get(k.param) ?? []), k.t]);
  }
  return byParam;
}

interface LaneModal {
  op: "G" | "S";
  x: number;
  /** The selection's mean source time, and where it is on screen. */
  pivot: number;
  pivotX: number;
}

type LaneDrag = { kind: "move"; x: number; anchor: number; moved: number } | { kind: "rect"; x: number; add: boolean; to: number };

export function KeyLane({ clip, row, width, height = 18, pxPerSecond, startTime, selection, setSelection, snapping, snapTargets, onPatch }: KeyLaneProps) {
  const parts = rowParts(clip, row);
  const [draft, setDraft] = useState<TimelineClip | null>(null);
  const [box, setBox] = useState<{ from: number; to: number } | null>(null);
  const drag = useRef<LaneDrag | null>(null);
  const ref = useRef<SVGSVGElement>(null);
  const shown = draft ?? clip;
  const x = (u: number) => (timelineTime(shown, u) - startTime) * pxPerSecond;
  const localX = (e: { clientX: number }) => e.clientX - (ref.current?.getBoundingClientRect().left ?? 0);

  const [modal, setModal] = useState<LaneModal | null>(null);
  const hover = useRef(false);
  const pointerX = useRef(0);
  const retime = useRef<((u: number) => number) | null>(null);
  const latest = useRef({ clip, selection, draft, modal });
  latest.current = { clip, selection, draft, modal };

  /** Ends a modal move or scale: keeps the preview or drops it. */
  const finish = (keep: boolean) => {
    const { clip: c, selection: sel, draft: result } = latest.current;
    setModal(null);
    setDraft(null);
    const map = retime.current;
    retime.current = null;
    if (!keep || !result || !map) return;
    onPatch(c.id, { kf: result.kf ?? null });
    setSelection(new Set([...sel].map((id) => {
      const k = parseKeyId(id);
      return k && k.clipId === c.id ? keyId(k.clipId, k.param, roundKeyTime(map(k.t))) : id;
    })));
  };

  const previewModal = (m: LaneModal, px: number) => {
    const { clip: c, selection: sel } = latest.current;
    if (m.op === "G") {
      const at = timelineTime(c, m.pivot);
      let dT = (px - m.x) / pxPerSecond;
      if (snapping) dT = snapTime(at + dT, snapTargets(), pxPerSecond) - at;
      const d = dT * clockFactor(c);
      retime.current = (u) => u + d;
      setDraft({ ...c, ...moveSelected(c, sel, dT) });
      return;
    }
    const factor = Math.max(0.02, Math.abs(px - m.pivotX) / Math.max(30, Math.abs(m.x - m.pivotX)));
    retime.current = (u) => m.pivot + (u - m.pivot) * factor;
    setDraft({ ...c, ...scaleSelected(c, sel, m.pivot, factor) });
  };

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (latest.current.modal) {
        if (e.key === "Enter" || e.key === "Escape") {
          e.preventDefault();
          finish(e.key === "Enter");
        }
        return;
      }
      if (!hover.current || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
      const op = e.key.toUpperCase();
      if (op !== "G" && op !== "S") return;
      const { clip: c, selection: sel } = latest.current;
      const times = [...selectedByParam(c, sel).values()].flat();
      if (times.length === 0) return;
      e.preventDefault();
      const pivot = times.reduce((a, b) => a + b, 0) / times.length;
      setModal({ op, x: pointerX.current, pivot, pivotX: (timelineTime(c, pivot) - startTime) * pxPerSecond });
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  });

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (!d) {
        if (latest.current.modal) previewModal(latest.current.modal, localX(e));
        return;
      }
      const px = localX(e);
      if (d.kind === "rect") {
        d.to = px;
        setBox({ from: d.x, to: px });
        return;
      }
      const { clip: c, selection: sel } = latest.current;
      let dT = (px - d.x) / pxPerSecond;
      if (snapping) dT = snapTime(d.anchor + dT, snapTargets(), pxPerSecond) - d.anchor;
      d.moved = dT;
      const d2 = dT * clockFactor(c);
      retime.current = (u) => u + d2;
      setDraft({ ...c, ...moveSelected(c, sel, dT) });
    };
    const up = () => {
      const d = drag.current;
      drag.current = null;
      if (!d) return;
      const { clip: c, selection: sel, draft: result } = latest.current;
      if (d.kind === "rect") {
        setBox(null);
        const [lo, hi] = [Math.min(d.x, d.to) - 2, Math.max(d.x, d.to) + 2];
        const next = new Set(d.add ? sel : []);
        for (const t of laneTimes(c, parts)) {
          const px = (timelineTime(c, t) - startTime) * pxPerSecond;
          if (px >= lo && px <= hi) for (const id of idsAt(c, parts, t)) next.add(id);
        }
        setSelection(next);
        return;
      }
      setDraft(null);
      retime.current = null;
      if (!result || d.moved === 0) return;
      onPatch(c.id, { kf: result.kf ?? null });
      const shift = d.moved * clockFactor(c);
      setSelection(new Set([...sel].map((id) => {
        const k = parseKeyId(id);
        return k && k.clipId === c.id ? keyId(k.clipId, k.param, roundKeyTime(k.t + shift)) : id;
      })));
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  });

  const onDiamond = (e: ReactMouseEvent, t: number) => {
    if (modal) return;
    e.stopPropagation();
    if (e.button !== 0) return;
    const ids = idsAt(clip, parts, t);
    if (e.ctrlKey || e.metaKey) {
      const first = parts.map((p) => paramKeys(clip, p)?.find((k) => same6(k.t, t))).find((k) => k);
      const kind = first?.ki === "lin" ? "bez" : "lin";
      onPatch(clip.id, chainPatches(clip, parts.map((p) => (cur: TimelineClip) => setParamKeys(cur, p, setKeysKind(paramKeys(cur, p), [t], kind)))));
      return;
    }
    let next: Set<string>;
    if (e.shiftKey) {
      next = new Set(selection);
      const on = ids.every((id) => next.has(id));
      for (const id of ids) {
        if (on) next.delete(id);
        else next.add(id);
      }
    } else next = ids.every((id) => selection.has(id)) ? new Set(selection) : new Set(ids);
    setSelection(next);
    latest.current.selection = next;
    drag.current = { kind: "move", x: localX(e), anchor: timelineTime(clip, t), moved: 0 };
  };

  const onLane = (e: ReactMouseEvent) => {
    if (modal) {
      e.preventDefault();
      finish(e.button === 0);
      return;
    }
    if (e.button !== 0) return;
    if (e.altKey) drag.current = { kind: "rect", x: localX(e), add: e.shiftKey, to: localX(e) };
    else if (!e.shiftKey) setSelection(new Set());
  };

  // While a preview runs, the moved keys sit at times the selection does not name yet.
  const map = retime.current;
  const previewed = new Set(
    draft && map
      ? [...selection].map((id) => {
          const k = parseKeyId(id);
          return k && k.clipId === clip.id ? keyId(k.clipId, k.param, roundKeyTime(map(k.t))) : id;
        })
      : [],
  );
  const cy = height / 2;
  return (
    <svg
      ref={ref}
      className="qn-keylane"
      width={width}
      height={height}
      data-modal={modal?.op}
      onMouseDown={onLane}
      onContextMenu={(e) => modal && e.preventDefault()}
      onMouseEnter={() => (hover.current = true)}
      onMouseLeave={() => (hover.current = false)}
      onMouseMove={(e) => (pointerX.current = localX(e))}
    >
      {laneTimes(shown, parts).map((t) => {
        const px = x(t);
        const on = idsAt(shown, parts, t).some((id) => selection.has(id) || previewed.has(id));
        return (
          <rect
            key={t}
            className="qn-graph-key"
            data-time={t}
            data-selected={on ? "" : undefined}
            x={px - 4}
            y={cy - 4}
            width={8}
            height={8}
            transform={`rotate(45 ${px} ${cy})`}
            onMouseDown={(e) => onDiamond(e, t)}
          />
        );
      })}
      {box ? <rect className="qn-graph-box" x={Math.min(box.from, box.to)} y={0} width={Math.abs(box.to - box.from)} height={height} /> : null}
    </svg>
  );
}
