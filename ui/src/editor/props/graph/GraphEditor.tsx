// The value and speed graphs of the timeline's animation area: curves,
// keys and handles of the shown rows, dragging keys (snapped) and handles,
// and the modal G / S / R transforms. Edits preview on local copies of the
// clips and reach the timeline through the host on release or Enter.
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type WheelEvent as ReactWheelEvent } from "react";
import { t } from "../../../core/texts";
import type { TimelineClip } from "../../../montage/clip";
import { paramKeys, setParamKeys } from "../../../montage/params/clipparams";
import { timelineTime } from "../../../montage/params/cliptime";
import { gridValues, handlePoint, keySpeed, moveKeysBy, resetHandles, rotateHandles, scaleHandles, scaleKeyTimes, setHandle, setHandleSpeed, setKeySpeed, type HandleSide, type ValueRange } from "../../../montage/params/graphs";
import { KEY_TIME_TOLERANCE, roundKeyTime, setKeysKind, type KeyList } from "../../../montage/params/keyframes";
import { keyId, parseKeyId, type GraphHost, type GraphRow } from "./host";
import { clockFactor, drawRow, graphRange, hasResultCurve, type DrawnRow, pxPerUnit, snapTime, timeToX, valueToY, xToTime, yToValue, type Viewport } from "./view";
import "./graph.css";

export interface GraphEditorProps {
  host: GraphHost;
  width: number;
  height: number;
}

type Clips = ReadonlyMap<string, TimelineClip>;

type Drag =
  | { kind: "keys"; x: number; y: number; start: Clips; anchor: { clipId: string; t: number } }
  | { kind: "handle"; x: number; y: number; start: Clips; row: GraphRow; index: number; side: HandleSide }
  | { kind: "strip" }
  | { kind: "rect"; x: number; y: number; add: boolean }
  | { kind: "zoom"; x: number; y: number; height: number; shift: boolean; lastX: number };

type ModalOp = "G" | "S" | "R";
/** Where a key time went in the last preview. */
type Retime = (clip: TimelineClip, t: number) => number;
interface Modal {
  op: ModalOp;
  x: number;
  y: number;
  cx: number;
  cy: number;
  start: Clips;
}

const KEY_RADIUS = 4;

/** Row, key index and source time of every selected key. */
function selectedKeys(rows: readonly GraphRow[], clips: Clips, selection: ReadonlySet<string>) {
  const out: { row: GraphRow; indices: number[] }[] = [];
  for (const row of rows) {
    const keys = paramKeys(clips.get(row.clip.id) ?? row.clip, row.param) ?? [];
    const indices = keys.flatMap((k, j) => (selection.has(keyId(row.clip.id, row.param, k.t)) ? [j] : []));
    if (indices.length > 0) out.push({ row, indices });
  }
  return out;
}

/** The start clips with each selected row's keys changed. */
function transformed(rows: readonly GraphRow[], start: Clips, selection: ReadonlySet<string>, change: (keys: KeyList, indices: number[], clip: TimelineClip) => KeyList | undefined): Map<string, TimelineClip> {
  const out = new Map(start);
  for (const { row, indices } of selectedKeys(rows, start, selection)) {
    const clip = out.get(row.clip.id)!;
    out.set(row.clip.id, { ...clip, ...setParamKeys(clip, row.param, change(paramKeys(clip, row.param)!, indices, clip)) });
  }
  return out;
}

/** Selected key ids carried to their keys' new times. */
function retimeSelection(selection: ReadonlySet<string>, clips: Clips, retime: Retime): Set<string> {
  const next = new Set<string>();
  for (const id of selection) {
    const k = parseKeyId(id);
    const clip = k && clips.get(k.clipId);
    next.add(k && clip ? keyId(k.clipId, k.param, roundKeyTime(retime(clip, k.t))) : id);
  }
  return next;
}

export function GraphEditor({ host, width, height }: GraphEditorProps) {
  const [draft, setDraft] = useState<Clips | null>(null);
  const [modal, setModal] = useState<Modal | null>(null);
  const drag = useRef<Drag | null>(null);
  const retimed = useRef<Retime | null>(null);
  // Handle ids "{clip id}|{param}|{key index}|{side}"; picking handles clears the key selection and the reverse.
  const [handles, setHandles] = useState<ReadonlySet<string>>(new Set());
  const pickKeys = (ids: ReadonlySet<string>) => {
    setHandles(new Set());
    host.setSelection(ids);
  };
  const hover = useRef(false);
  const svg = useRef<SVGSVGElement>(null);
  const rows = useMemo(() => host.rows.map((r) => ({ ...r, clip: draft?.get(r.clip.id) ?? r.clip })), [host.rows, draft]);
  const baseClips: Clips = useMemo(() => new Map(host.rows.map((r) => [r.clip.id, r.clip])), [host.rows]);
  const graphHeight = Math.max(20, height - STRIP);
  const autoRange = useMemo(() => graphRange(host.rows, host.kind, host.pxPerSecond), [host.rows, host.kind, host.pxPerSecond]);
  // A zoom or pan fixes the value range until "⤢ ось" restores automatic fitting.
  const [fixedRange, setFixedRange] = useState<ValueRange | null>(null);
  const range = fixedRange ?? autoRange;
  const [box, setBox] = useState<{ x0: number; y0: number; x1: number; y1: number } | null>(null);
  const vp: Viewport = { width, height: graphHeight, pxPerSecond: host.pxPerSecond, startTime: host.startTime, range };
  const speed = host.kind === "speed";

  const local = (e: { clientX: number; clientY: number }) => {
    const box = svg.current?.getBoundingClientRect();
    return { x: e.clientX - (box?.left ?? 0), y: e.clientY - (box?.top ?? 0) - STRIP };
  };

  const commit = (clips: Clips | null) => {
    const retime = retimed.current;
    retimed.current = null;
    if (clips && retime) host.setSelection(retimeSelection(latest.current.selection, baseClips, retime));
    if (clips) {
      for (const [id, clip] of clips) {
        const was = baseClips.get(id);
        if (was && clip !== was) host.onPatch(id, { kf: clip.kf ?? null });
      }
    }
    setDraft(null);
  };

  // ---- dragging keys and handles --------------------------------------------------------
  const dragTo = (d: Drag, x: number, y: number, e: MouseEvent) => {
    if (d.kind === "strip") return host.onSeek(xToTime(vp, x));
    if (d.kind === "rect") return setBox({ x0: d.x, y0: d.y, x1: x, y1: y });
    if (d.kind === "zoom") {
      if (d.shift) setFixedRange(null);
      // The factor is the step since the last move: the host zooms from where it is now.
      const step = Math.exp((x - d.lastX) / 260);
      d.lastX = x;
      return host.onZoomTime?.(step, d.shift ? "default" : Math.max(60, d.height + (y - d.y)));
    }
    const dx = x - d.x;
    const dy = y - d.y;
    if (d.kind === "keys") {
      let dT = dx / vp.pxPerSecond;
      const anchorClip = d.start.get(d.anchor.clipId)!;
      if (host.snapping) {
        const at = timelineTime(anchorClip, d.anchor.t);
        dT = snapTime(at + dT, host.snapTargets(), vp.pxPerSecond) - at;
      }
      const dV = speed ? 0 : -dy / pxPerUnit(vp);
      if (speed) {
        const s = yToValue(vp, y);
        return setDraft(transformed(host.rows, d.start, latest.current.selection, (keys, idx, clip) => idx.reduce<KeyList | undefined>((l, i) => setKeySpeed(l, i, s / clockFactor(clip)), keys)));
      }
      retimed.current = (clip, u) => u + dT * clockFactor(clip);
      return setDraft(transformed(host.rows, d.start, latest.current.selection, (keys, idx, clip) => moveKeysBy(keys, idx, dT * clockFactor(clip), dV)));
    }
    const clip = d.start.get(d.row.clip.id)!;
    const keys = paramKeys(clip, d.row.param)!;
    const f = clockFactor(clip);
    let next: KeyList | undefined;
    if (speed) {
      const k = keys[d.index]!;
      const n = keys[d.side === "out" ? d.index + 1 : d.index - 1]!;
      const spanPx = (Math.abs(n.t - k.t) / Math.abs(f)) * vp.pxPerSecond;
      const keyX = timeToX(vp, timelineTime(clip, k.t));
      const influence = Math.abs(x - keyX) / Math.max(1e-9, spanPx);
      const s = e.shiftKey ? keySpeed(keys, d.index, d.side) : yToValue(vp, y) / f;
      next = setHandleSpeed(keys, d.index, d.side, influence, s);
    } else {
      const p = handlePoint(keys, d.index, d.side)!;
      const point = { t: p.t + (dx / vp.pxPerSecond) * f, v: e.shiftKey ? p.v : p.v - dy / pxPerUnit(vp) };
      next = setHandle(keys, d.index, d.side, point, { aligned: !(e.ctrlKey || e.metaKey), kx: vp.pxPerSecond / Math.abs(f), ky: pxPerUnit(vp) });
    }
    const out = new Map(d.start);
    out.set(clip.id, { ...clip, ...setParamKeys(clip, d.row.param, next) });
    setDraft(out);
  };

  /** Keys inside the rectangle, with 2 pixels of slack. */
  const selectBox = (d: { x: number; y: number; add: boolean }, p: { x: number; y: number }) => {
    setBox(null);
    const [x0, x1] = [Math.min(d.x, p.x) - 2, Math.max(d.x, p.x) + 2];
    const [y0, y1] = [Math.min(d.y, p.y) - 2, Math.max(d.y, p.y) + 2];
    const inside = (q: { x: number; y: number }) => q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1;
    const next = new Set(d.add ? host.selection : []);
    const nextHandles = new Set(d.add ? handles : []);
    for (const row of host.rows) {
      const drawnRow = drawRow(row, host.kind, vp);
      for (const k of drawnRow.keys) if (inside(k)) next.add(keyId(row.clip.id, row.param, k.t));
      for (const h of drawnRow.handles) if (inside(h)) nextHandles.add(handleId(row, h.index, h.side));
    }
    host.setSelection(next);
    setHandles(nextHandles);
  };

  const latest = useRef({ dragTo, commit, draft, modal, selection: host.selection, selectBox, handles });
  latest.current = { dragTo, commit, draft, modal, selection: host.selection, selectBox, handles };

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (d) latest.current.dragTo(d, local(e).x, local(e).y, e);
      else if (latest.current.modal) previewModal(latest.current.modal, local(e), e);
    };
    const up = (e: MouseEvent) => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      if (d.kind === "rect") latest.current.selectBox(d, local(e));
      else if (d.kind !== "strip" && d.kind !== "zoom") latest.current.commit(latest.current.draft);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  });

  // ---- the modal transforms ---------------------------------------------------------------
  const previewModal = (m: Modal, p: { x: number; y: number }, e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }) => {
    let dx = p.x - m.x;
    let dy = p.y - m.y;
    const sel = latest.current.selection;
    const chosen = selectedHandles(host.rows, latest.current.handles);
    const scaleFor = (clip: TimelineClip) => ({ kx: vp.pxPerSecond / Math.abs(clockFactor(clip)), ky: pxPerUnit(vp) });
    if (m.op === "G") {
      // Shift locks the move to its dominant axis; the speed graph moves in time only.
      if (e.shiftKey) [dx, dy] = Math.abs(dx) >= Math.abs(dy) ? [dx, 0] : [0, dy];
      if (speed) dy = 0;
      if (chosen.length > 0) {
        setDraft(withHandles(m.start, chosen, (keys, i, side, clip) => {
          const h = handlePoint(keys, i, side);
          if (!h) return keys;
          const point = { t: h.t + (dx / vp.pxPerSecond) * clockFactor(clip), v: h.v - dy / pxPerUnit(vp) };
          return setHandle(keys, i, side, point, { aligned: !(e.ctrlKey || e.metaKey), ...scaleFor(clip) });
        }));
        return;
      }
      retimed.current = (clip, u) => u + (dx / vp.pxPerSecond) * clockFactor(clip);
      setDraft(transformed(host.rows, m.start, sel, (keys, idx, clip) => moveKeysBy(keys, idx, (dx / vp.pxPerSecond) * clockFactor(clip), -dy / pxPerUnit(vp))));
      return;
    }
    const startDist = Math.hypot(m.x - m.cx, m.y - m.cy);
    if (m.op === "S") {
      const factor = Math.max(0.02, Math.hypot(p.x - m.cx, p.y - m.cy) / Math.max(30, startDist));
      if (chosen.length > 0) {
        setDraft(withHandles(m.start, chosen, (keys, i, side, clip) => scaleHandles(keys, i, factor, { which: side, ...scaleFor(clip) })));
        return;
      }
      const count = selectedKeys(host.rows, m.start, sel).reduce((n, r) => n + r.indices.length, 0);
      if (host.scaleMode === "space" && count > 1) {
        const times = selectedKeys(host.rows, m.start, sel).flatMap(({ row, indices }) => indices.map((i) => paramKeys(m.start.get(row.clip.id)!, row.param)![i]!.t));
        const pivot = times.reduce((a, b) => a + b, 0) / times.length;
        retimed.current = (_clip, u) => pivot + (u - pivot) * factor;
        setDraft(transformed(host.rows, m.start, sel, (keys, idx) => scaleKeyTimes(keys, idx, pivot, factor)));
      } else {
        setDraft(transformed(host.rows, m.start, sel, (keys, idx, clip) => idx.reduce<KeyList | undefined>((l, i) => scaleHandles(l, i, factor, scaleFor(clip)), keys)));
      }
      return;
    }
    // Screen y points down; the handles' angle is measured with the value axis up.
    const angle = -(Math.atan2(p.y - m.cy, p.x - m.cx) - Math.atan2(m.y - m.cy, m.x - m.cx));
    if (chosen.length > 0) {
      setDraft(withHandles(m.start, chosen, (keys, i, side, clip) => rotateHandles(keys, i, angle, { which: side, ...scaleFor(clip) })));
      return;
    }
    setDraft(transformed(host.rows, m.start, sel, (keys, idx, clip) => idx.reduce<KeyList | undefined>((l, i) => rotateHandles(l, i, angle, scaleFor(clip)), keys)));
  };

  const pointer = useRef({ x: 0, y: 0 });
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      const m = latest.current.modal;
      if (m) {
        if (e.key === "Enter") {
          e.preventDefault();
          setModal(null);
          latest.current.commit(latest.current.draft);
        } else if (e.key === "Escape") {
          e.preventDefault();
          setModal(null);
          setDraft(null);
        }
        return;
      }
      if (!hover.current || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey || isTyping(e.target)) return;
      const chosen = selectedHandles(host.rows, latest.current.handles);
      if (e.key === "Delete" || e.key === "Backspace") {
        if (chosen.length === 0 || latest.current.selection.size > 0) return;
        e.preventDefault();
        commit(withHandles(baseClips, chosen, (keys, i) => resetHandles(keys, [i])));
        return;
      }
      const op = e.key.toUpperCase();
      if (op !== "G" && op !== "S" && op !== "R") return;
      if (op === "R" && speed) return;
      const sel = selectedKeys(host.rows, baseClips, latest.current.selection);
      if (sel.length === 0 && chosen.length === 0) return;
      e.preventDefault();
      const pts = sel.flatMap(({ row, indices }) => {
        const keys = paramKeys(row.clip, row.param)!;
        return indices.map((i) => ({ x: timeToX(vp, timelineTime(row.clip, keys[i]!.t)), y: valueToY(vp, keys[i]!.v as number) }));
      });
      for (const { row, index, side } of chosen) {
        const h = drawRow(row, host.kind, vp).handles.find((d) => d.index === index && d.side === side);
        if (h) pts.push({ x: h.x, y: h.y });
      }
      const cx = pts.reduce((a, p) => a + p.x, 0) / pts.length;
      const cy = pts.reduce((a, p) => a + p.y, 0) / pts.length;
      setModal({ op, x: pointer.current.x, y: pointer.current.y, cx, cy, start: baseClips });
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  });

  // ---- pointer down ---------------------------------------------------------------------------
  const onMouseDown = (e: ReactMouseEvent<SVGSVGElement>) => {
    const p = local(e);
    if (modal) {
      e.preventDefault();
      setModal(null);
      if (e.button === 0) commit(draft);
      else setDraft(null);
      return;
    }
    if (e.button === 1 && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      drag.current = { kind: "zoom", x: p.x, y: p.y, height, shift: e.shiftKey, lastX: p.x };
      return;
    }
    if (e.button !== 0) return;
    if (p.y < 0) {
      drag.current = { kind: "strip" };
      host.onSeek(xToTime(vp, p.x));
      return;
    }
    const { row, index } = hitOf(e.target, host.rows);
    if (!row) {
      drag.current = { kind: "rect", x: p.x, y: p.y, add: e.shiftKey };
      return;
    }
    const side = (e.target as Element).getAttribute("data-side") as HandleSide | null;
    if (side) {
      const id = handleId(row, index, side);
      const next = new Set(e.shiftKey ? handles : []);
      if (e.shiftKey && next.has(id)) next.delete(id);
      else next.add(id);
      setHandles(next);
      if (host.selection.size > 0) host.setSelection(new Set());
      drag.current = { kind: "handle", x: p.x, y: p.y, start: baseClips, row, index, side };
      return;
    }
    const k = paramKeys(row.clip, row.param)![index]!;
    const id = keyId(row.clip.id, row.param, k.t);
    let next: Set<string>;
    if (e.shiftKey) {
      next = new Set(host.selection);
      if (next.has(id)) next.delete(id);
      else next.add(id);
    } else next = host.selection.has(id) ? new Set(host.selection) : new Set([id]);
    pickKeys(next);
    latest.current.selection = next;
    // Snapping follows the first selected key; the rest of the selection keeps its offsets.
    const first = [...next].map(parseKeyId).find((f) => f && baseClips.has(f.clipId));
    const anchor = first ? { clipId: first.clipId, t: first.t } : { clipId: row.clip.id, t: k.t };
    drag.current = { kind: "keys", x: p.x, y: p.y, start: baseClips, anchor };
  };

  /** Right click: the key menu within 1.6 key radii of a key, else the nearest curve's within 40 pixels. */
  const onContextMenu = (e: ReactMouseEvent<SVGSVGElement>) => {
    e.preventDefault();
    if (modal) return;
    const p = local(e);
    const at = { x: e.clientX, y: e.clientY };
    let nearest: { row: GraphRow; d: number } | undefined;
    for (const row of host.rows) {
      const drawnRow = drawRow(row, host.kind, vp);
      const hit = drawnRow.keys.find((k) => Math.hypot(k.x - p.x, k.y - p.y) <= KEY_RADIUS * 1.6);
      if (hit) {
        const id = keyId(row.clip.id, row.param, hit.t);
        host.onKeyMenu?.(host.selection.has(id) ? host.selection : new Set([id]), at);
        return;
      }
      const y = curveYAt(drawnRow, p.x);
      if (y !== undefined && (!nearest || Math.abs(y - p.y) < nearest.d)) nearest = { row, d: Math.abs(y - p.y) };
    }
    if (nearest) host.onCurveMenu?.(nearest.row, at);
  };

  /** Double click on a key switches it between linear and Bézier. */
  const onDoubleClick = (e: ReactMouseEvent<SVGSVGElement>) => {
    const { row, index } = hitOf(e.target, host.rows);
    if (!row || (e.target as Element).getAttribute("data-side")) return;
    const k = paramKeys(row.clip, row.param)?.[index];
    if (!k) return;
    host.onPatch(row.clip.id, setParamKeys(row.clip, row.param, setKeysKind(paramKeys(row.clip, row.param), [k.t], k.ki === "lin" ? "bez" : "lin")));
  };

  /** A wheel step (or Shift + wheel) zooms the value range around the pointer; a trackpad's small steps pan it. */
  const onWheel = (e: ReactWheelEvent<SVGSVGElement>) => {
    const p = local(e);
    const span = range.hi - range.lo;
    const step = e.shiftKey || Math.abs(e.deltaY) >= 50 || e.deltaMode !== 0;
    if (step) {
      const f = e.deltaY > 0 ? 1.15 : 1 / 1.15;
      const at = yToValue(vp, p.y);
      setFixedRange({ lo: at - (at - range.lo) * f, hi: at + (range.hi - at) * f });
    } else {
      const dv = (e.deltaY / graphHeight) * span;
      setFixedRange({ lo: range.lo - dv, hi: range.hi - dv });
    }
  };

  const grid = gridValues(range);
  const playX = timeToX(vp, host.playhead);
  return (
    <svg
      ref={svg}
      className="qn-graph"
      width={width}
      height={height}
      data-kind={host.kind}
      data-modal={modal?.op}
      onMouseDown={onMouseDown}
      onContextMenu={onContextMenu}
      onDoubleClick={onDoubleClick}
      onWheel={onWheel}
      onMouseEnter={() => (hover.current = true)}
      onMouseLeave={() => (hover.current = false)}
      onMouseMove={(e) => (pointer.current = local(e))}
    >
      <rect className="qn-graph-strip" x={0} y={0} width={width} height={STRIP}>
        <title>{t("graph.playhead_strip")}</title>
      </rect>
      <g transform={`translate(0 ${STRIP})`}>
        {grid.map((v) => (
          <g key={v} className="qn-graph-grid">
            <line x1={0} x2={width} y1={valueToY(vp, v)} y2={valueToY(vp, v)} />
            <text x={4} y={valueToY(vp, v) - 2}>
              {formatValue(v)}
            </text>
          </g>
        ))}
        {speed && range.lo < 0 && range.hi > 0 ? <line className="qn-graph-zero" x1={0} x2={width} y1={valueToY(vp, 0)} y2={valueToY(vp, 0)} /> : null}
        {rows.map((row, r) => (
          <RowLayer key={`${row.clip.id}|${row.param}`} row={row} index={r} kind={host.kind} vp={vp} selected={selectedTimesOf(host.selection, row)} handles={handlesOf(handles, row)} />
        ))}
        {box ? <rect className="qn-graph-box" x={Math.min(box.x0, box.x1)} y={Math.min(box.y0, box.y1)} width={Math.abs(box.x1 - box.x0)} height={Math.abs(box.y1 - box.y0)} /> : null}
        <line className="qn-graph-playhead" x1={playX} x2={playX} y1={0} y2={graphHeight} />
      </g>
    </svg>
  );
}

const STRIP = 14;

/** The selected key times of a row, as one text so an unchanged row skips drawing. */
function selectedTimesOf(selection: ReadonlySet<string>, row: GraphRow): string {
  const out: number[] = [];
  for (const id of selection) {
    const k = parseKeyId(id);
    if (k && k.clipId === row.clip.id && k.param === row.param) out.push(k.t);
  }
  return out.sort((a, b) => a - b).join(",");
}

/** The row's selected handles as "index|side" texts joined, for the same reason. */
function handlesOf(ids: ReadonlySet<string>, row: GraphRow): string {
  const prefix = `${row.clip.id}|${row.param}|`;
  return [...ids].filter((id) => id.startsWith(prefix)).map((id) => id.slice(prefix.length)).sort().join(",");
}

interface RowLayerProps {
  handles: string;
  row: GraphRow;
  index: number;
  kind: GraphHost["kind"];
  vp: Viewport;
  selected: string;
}

/** A row draws the same while its keys and modifier stay; a result curve may read the whole clip. */
const sameRowData = (a: GraphRow, b: GraphRow, kind: GraphHost["kind"]): boolean => {
  if (a.clip === b.clip) return true;
  if (kind === "speed" || hasResultCurve(a) || hasResultCurve(b)) return false;
  const same = (p: string) => paramKeys(a.clip, p) === paramKeys(b.clip, p);
  // The clip's clock: its place, rate and time ramps.
  return same(a.param) && same("speed") && same("remap") && a.clip.at === b.clip.at && a.clip.in === b.clip.in && clockFactor(a.clip) === clockFactor(b.clip);
};

const sameViewport = (a: Viewport, b: Viewport) =>
  a.width === b.width && a.height === b.height && a.pxPerSecond === b.pxPerSecond && a.startTime === b.startTime && a.range.lo === b.range.lo && a.range.hi === b.range.hi;

// A drag changes one or two rows; the others keep their clip object and are not drawn again.
const RowLayer = memo(
  function RowLayer({ row, index: r, kind, vp, selected, handles }: RowLayerProps) {
    const pickedHandles = new Set(handles === "" ? [] : handles.split(","));
    const d = drawRow(row, kind, vp);
    const chosen = selected === "" ? [] : selected.split(",").map(Number);
    const isSelected = (t: number) => chosen.some((x) => Math.abs(x - t) <= KEY_TIME_TOLERANCE);
    return (
      <g style={{ color: row.colour }}>
        {d.curve ? <polyline className="qn-graph-curve" points={d.curve} /> : null}
        {d.result ? <polyline className="qn-graph-result" points={d.result} /> : null}
        {d.handles.map((h) => {
          const k = d.keys[h.index]!;
          return (
            <g key={`${h.index}${h.side}`} className="qn-graph-handle">
              <line x1={k.x} y1={k.y} x2={h.x} y2={h.y} />
              <circle cx={h.x} cy={h.y} r={3} data-row={r} data-index={h.index} data-side={h.side} data-selected={pickedHandles.has(`${h.index}|${h.side}`) ? "" : undefined} />
            </g>
          );
        })}
        {d.keys.map((k) => (
          <rect
            key={k.index}
            className="qn-graph-key"
            data-row={r}
            data-index={k.index}
            data-selected={isSelected(k.t) ? "" : undefined}
            x={k.x - KEY_RADIUS}
            y={k.y - KEY_RADIUS}
            width={KEY_RADIUS * 2}
            height={KEY_RADIUS * 2}
            transform={`rotate(45 ${k.x} ${k.y})`}
          />
        ))}
      </g>
    );
  },
  (a, b) => sameRowData(a.row, b.row, a.kind) && a.row.param === b.row.param && a.row.colour === b.row.colour && a.index === b.index && a.kind === b.kind && a.selected === b.selected && a.handles === b.handles && sameViewport(a.vp, b.vp),
);

const handleId = (row: GraphRow, index: number, side: HandleSide): string => `${row.clip.id}|${row.param}|${index}|${side}`;

/** The selected handles that exist on the shown rows. */
function selectedHandles(rows: readonly GraphRow[], ids: ReadonlySet<string>): { row: GraphRow; index: number; side: HandleSide }[] {
  const out: { row: GraphRow; index: number; side: HandleSide }[] = [];
  for (const row of rows) {
    const keys = paramKeys(row.clip, row.param) ?? [];
    keys.forEach((_, index) => {
      for (const side of ["in", "out"] as const) if (ids.has(handleId(row, index, side))) out.push({ row, index, side });
    });
  }
  return out;
}

/** The start clips with each chosen handle's key list changed. */
function withHandles(start: Clips, chosen: readonly { row: GraphRow; index: number; side: HandleSide }[], change: (keys: KeyList, i: number, side: HandleSide, clip: TimelineClip) => KeyList | undefined): Map<string, TimelineClip> {
  const out = new Map(start);
  for (const { row, index, side } of chosen) {
    const clip = out.get(row.clip.id)!;
    const keys = paramKeys(clip, row.param);
    if (!keys) continue;
    out.set(row.clip.id, { ...clip, ...setParamKeys(clip, row.param, change(keys, index, side, clip)) });
  }
  return out;
}

/** The curve's height at x: the drawn point nearest in x, within 40 pixels. */
function curveYAt(row: DrawnRow, x: number): number | undefined {
  let best: { d: number; y: number } | undefined;
  for (const pair of (row.curve || row.result || "").split(" ")) {
    const [px, py] = pair.split(",").map(Number);
    if (px === undefined || py === undefined) continue;
    const d = Math.abs(px - x);
    if (d <= 40 && (!best || d < best.d)) best = { d, y: py };
  }
  return best?.y;
}

/** The row and key index a drawn key or handle stands for. */
function hitOf(target: EventTarget, rows: readonly GraphRow[]): { row?: GraphRow; index: number } {
  if (!(target instanceof Element) || !target.hasAttribute("data-row") || !target.hasAttribute("data-index")) return { index: -1 };
  const row = rows[Number(target.getAttribute("data-row"))];
  const index = Number(target.getAttribute("data-index"));
  return row && Number.isInteger(index) ? { row, index } : { index: -1 };
}

const isTyping = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT");

function formatValue(v: number): string {
  const a = Math.abs(v);
  return a >= 100 ? v.toFixed(0) : a >= 1 ? v.toFixed(1) : v.toFixed(2);
}
