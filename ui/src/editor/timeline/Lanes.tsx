// The lanes of cut mode: rows, clips, transitions, adjustment strips, the
// selected gap, the playhead and the snap line; pointer gestures, wheel,
// drops and the lane, clip, transition and adjustment menus.
import { memo, useContext, useLayoutEffect, useMemo, useRef, useState, type DragEvent as ReactDragEvent, type PointerEvent as ReactPointerEvent } from "react";
import { translate, useLanguage } from "../../core/texts";
import { setSelection } from "../editorPages";
import { clipEnd, clipLength, effectiveLength, expandLinks, moveAdjustmentLayer, patchClip, sliderToGain, splitClips, trimAdjustmentLayer, type AdjustmentLayer, type MediaSource, type MontageProject, type WorkingTimeline } from "../../montage";
import { runOp, toggleKeyRows } from "./actions";
import { KeyLane } from "../props/graph/KeyLane";
import type { TimelineClip } from "../../montage/clip";
import { ClipBox, type ClipTc } from "./ClipBox";
import { dragNestedMark, dragOwnMark, nestedMarks } from "./layerMarks";
import { DROP_TYPES, dropOutsideFiles, handleDrop, TRANSITION_TYPE, type DropTarget } from "./drops";
import { elementWithin, useOutsideDrop } from "../../frame";
import { grabPart, rowVisible, shownPart, THIN_CLIP_PX, WHEEL_ZOOM_STEP, type SlideLay } from "./geometry";
import { ThinClips } from "./ThinClips";
import { Slide, SlideContext } from "./slide";
import { moveStep, snapMove, snapTrim, trimStep, type MoveDrag, type TrimDrag } from "./gestures";
import { rowAt, type CutLayout, type CutRow } from "./layout";
import { adjustMenu, clipMenu, laneMenu, layerMarkMenu, transitionMenu } from "./menus";
import { clipClick, cutRange, gapSpan, laneClick, marqueeSelect, parseGap } from "./selection";
import { timeAtX, xOfTime, type TimelineView } from "./view";
import { Playhead } from "./Playhead";
import { clipIdSet } from "../../montage/idSet";

const tx = (key: string, v0?: unknown) => translate(`editor.tl.${key}`, v0 === undefined ? {} : { v0 });

const NO_LAYERS: readonly AdjustmentLayer[] = [];

type Marquee = { x0: number; y0: number; x1: number; y1: number };

/** One track's clips by start, with the latest end up to each: the clips in a span are found by halving. */
export interface TrackClips {
  clips: TimelineClip[];
  endsBy: number[];
  /** Each clip's place in the document, which orders how they overlap. */
  order: Map<TimelineClip, number>;
}

export function byTrack(tl: Pick<WorkingTimeline, "clips">): Map<string, TrackClips> {
  const out = new Map<string, TrackClips>();
  for (const c of tl.clips) {
    let list = out.get(c.trackId!);
    if (!list) out.set(c.trackId!, (list = { clips: [], endsBy: [], order: new Map() }));
    list.order.set(c, list.clips.length);
    list.clips.push(c);
  }
  for (const list of out.values()) {
    list.clips.sort((a, b) => a.at - b.at);
    let end = -Infinity;
    list.endsBy = list.clips.map((c) => (end = Math.max(end, clipEnd(c))));
  }
  return out;
}

/** The clips that reach into [t0, t1], in start order. */
export function clipsIn(list: TrackClips | undefined, t0: number, t1: number): TimelineClip[] {
  if (!list) return [];
  const { clips, endsBy } = list;
  // The first clip whose end, or an earlier clip's, reaches t0; the latest end only grows.
  let lo = 0;
  let hi = clips.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (endsBy[mid]! >= t0) hi = mid;
    else lo = mid + 1;
  }
  const out: TimelineClip[] = [];
  for (let i = lo; i < clips.length && clips[i]!.at <= t1; i++) if (clipEnd(clips[i]!) >= t0) out.push(clips[i]!);
  return out.sort((a, b) => list.order.get(a)! - list.order.get(b)!);
}

/** A transition as the lane draws it: centred on the cut `at`, `len` long. */
interface TransitionMark {
  tr: WorkingTimeline["transitions"][number];
  at: number;
  len: number;
  short: boolean;
}

function transitionMarks(tl: WorkingTimeline): Map<string, TransitionMark[]> {
  if (!tl.transitions.length) return new Map();
  const byId = new Map(tl.clips.map((c) => [c.id, c]));
  const out = new Map<string, TransitionMark[]>();
  for (const tr of tl.transitions) {
    const a = byId.get(tr.aId);
    if (!a) continue;
    const len = effectiveLength(tl, tr);
    const list = out.get(tr.trackId) ?? [];
    list.push({ tr, at: clipEnd(a), len, short: len < tr.dur - 1e-6 });
    out.set(tr.trackId, list);
  }
  return out;
}

interface LaneProps {
  row: Extract<CutRow, { kind: "lane" }>;
  top: number;
  lay: SlideLay;
  clips: TrackClips | undefined;
  marks: TransitionMark[] | undefined;
  selected: ReadonlySet<string>;
  /** The one selected clip, when a single one is. */
  alone: string | null;
  tool: TimelineView["tool"];
  tc: ClipTc;
  tl: WorkingTimeline;
  sources: ReadonlyMap<string, MediaSource>;
  project: MontageProject;
}

// Drawn again only when its band, its clips or their state change: a wheel step moves the layer alone.
const Lane = memo(
  function Lane({ row, top, lay, clips, marks, selected, alone, tool, tc, tl, sources, project }: LaneProps) {
    useLanguage();
    const { zoom, x0, x1 } = lay;
    const t0 = x0 / zoom - 1;
    const t1 = x1 / zoom + 1;
    const audio = row.track.kind === "audio";
    // Clips too thin for anything but their box are drawn on the lane's canvas; a selected one keeps its own box.
    const thin: TimelineClip[] = [];
    const wide: TimelineClip[] = [];
    for (const c of clipsIn(clips, t0, t1)) (clipLength(c) * zoom >= THIN_CLIP_PX || selected.has(c.id) ? wide : thin).push(c);
    const boxes = wide.map((c) => {
      const left = c.at * zoom;
      const width = Math.max(2, clipLength(c) * zoom);
      const { from, to } = shownPart(left - x0, width, x1 - x0);
      const src = c.sourceId ? sources.get(c.sourceId) : undefined;
      return (
        <ClipBox
          key={c.id}
          tl={tc}
          clip={c}
          src={src}
          zoom={zoom}
          origin={lay.origin}
          from={from}
          to={to}
          height={row.height}
          audio={audio}
          selected={selected.has(c.id)}
          alone={alone === c.id && !!c.linkId}
          volumeLine={alone === c.id && tool === "select" && !row.track.locked && row.height >= 19}
          nested={src?.kind === "comp" ? nestedMarks(project, tl, c, clipEnd(c)) : undefined}
        />
      );
    });
    const transitions = (marks ?? [])
      .filter((m) => m.at - m.len / 2 <= t1 && m.at + m.len / 2 >= t0)
      .map(({ tr, at, len, short }) => (
        <div
          key={tr.id}
          className={`qn-tl__tr${selected.has(tr.id) ? " qn-tl__tr--on" : ""}${short ? " qn-tl__tr--short" : ""}`}
          data-transition-id={tr.id}
          style={{ left: (at - len / 2) * zoom - lay.origin, width: Math.max(6, len * zoom) }}
          title={`${translate(`editor.tr.${tr.type}`)}${short ? ` · ${tx("tr_short_mark")}` : ""}`}
        />
      ));
    return (
      <div className={`qn-tl__lane${audio ? " qn-tl__lane--audio" : ""}${row.track.locked ? " qn-tl__lane--locked" : ""}`} data-track-id={row.track.id} style={{ top, height: row.height }}>
        <Slide>
          {thin.length > 0 && <ThinClips clips={thin} lay={lay} height={row.height} audio={audio} />}
          {boxes}
          {transitions}
        </Slide>
      </div>
    );
  },
  // The working timeline is read anew on each render; what the lane draws of it comes with the project.
  (a, b) => {
    for (const k of Object.keys(a) as (keyof LaneProps)[]) if (k !== "tl" && a[k] !== b[k]) return false;
    return true;
  },
);

const AdjustRow = memo(function AdjustRow({ row, top, lay, layers, selected }: { row: Extract<CutRow, { kind: "adjust" }>; top: number; lay: SlideLay; layers: readonly AdjustmentLayer[]; selected: ReadonlySet<string> }) {
  useLanguage();
  return (
    <div className="qn-tl__adjrow" data-adjust-row={row.track.id} style={{ top, height: row.height }}>
      {layers.length > 0 && (
      <Slide>
        {layers.map((a) => {
          const n = a.effects.length;
          const label = n ? tx("adjust_label", tx("adjust_count", n)) : tx("adjust_empty");
          return (
            <div
              key={a.id}
              className={`qn-tl__adj${selected.has(a.id) ? " qn-tl__adj--on" : ""}`}
              data-adjust-id={a.id}
              style={{ left: a.at * lay.zoom - lay.origin, width: Math.max(2, a.out * lay.zoom) }}
              title={`${tx("adjust_tip", n ? tx("adjust_count", n) : tx("adjust_tip_empty"))}\n${tx("adjust_tip2")}`}
            >
              {row.height > 10 ? label : ""}
            </div>
          );
        })}
      </Slide>
      )}
    </div>
  );
});

export function Lanes({ v, layout }: { v: TimelineView; layout: CutLayout }) {
  const { page, tl } = v;
  const box = useRef<HTMLDivElement>(null);
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const [dropMark, setDropMark] = useState<{ t: number; label: string } | null>(null);
  const [keySel, setKeySel] = useState<ReadonlySet<string>>(new Set());
  const clips = useMemo(() => byTrack(tl), [tl.clips]);
  // The transitions' lengths depend on the clips' handles; judged once per edit, not on every scroll step.
  // (The working timeline's sources are made anew on each read; the project changes with each edit only.)
  const project = page.session.project();
  const marks = useMemo(() => transitionMarks(tl), [tl.clips, tl.transitions, project]);
  const tc = useMemo((): ClipTc => ({ fps: tl.fps, ...(tl.dropFrame ? { dropFrame: true } : {}), ...(tl.tcStart !== undefined ? { tcStart: tl.tcStart } : {}) }), [tl.fps, tl.dropFrame, tl.tcStart]);
  const selected = useMemo(() => new Set(page.selection), [page.selection]);
  const sources = useMemo(() => new Map(tl.sources.map((s) => [s.id, s])), [project]);
  const adjustBy = useMemo(() => {
    const out = new Map<string, AdjustmentLayer[]>();
    for (const a of tl.adjust) out.set(a.above ?? "", [...(out.get(a.above ?? "") ?? []), a]);
    return out;
  }, [tl.adjust]);
  const alone = page.selection.length === 1 ? page.selection[0]! : null;
  const local = (e: { clientX: number; clientY: number }) => {
    const r = box.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top + v.scrollY };
  };
  const laneOf = (y: number) => rowAt(layout, y);
  /** The clip under a point: its own box, or on the canvas of thin clips the one at the point's time (or nearest, within their least width). */
  const clipIdAt = (target: HTMLElement, x: number): string | undefined => {
    const own = target.closest<HTMLElement>("[data-clip-id]")?.dataset.clipId;
    if (own || !target.closest("[data-thin-clips]")) return own;
    const t = timeAtX(v, x);
    const reach = 2 / v.zoom;
    const near = clipsIn(clips.get(target.closest<HTMLElement>("[data-track-id]")?.dataset.trackId ?? ""), t - reach, t + reach);
    const off = (c: TimelineClip) => Math.max(0, c.at - t, t - clipEnd(c));
    return near.reduce<TimelineClip | undefined>((best, c) => (!best || off(c) < off(best) ? c : best), undefined)?.id;
  };

  const startMove = (e: ReactPointerEvent, clip: TimelineClip) => {
    const sel = selected.has(clip.id) ? page.selection.filter((id) => clipIdSet(tl).has(id)) : [clip.id];
    const d: MoveDrag = { base: tl, ids: sel, grabId: clip.id, single: e.altKey, mode: "cut" };
    const p0 = local(e);
    const grabRow = laneOf(p0.y);
    const kindList = tl.tracks.filter((t) => t.kind === tl.tracks.find((x) => x.id === clip.trackId)?.kind);
    const own = kindList.findIndex((t) => t.id === clip.trackId);
    let moved = false;
    const step = (ev: PointerEvent, release: boolean) => {
      const p = local(ev);
      if (!moved && Math.abs(p.x - p0.x) <= 3 && Math.abs(p.y - p0.y) <= 3) return;
      moved = true;
      const snapped = snapMove(d, (p.x - p0.x) / v.zoom, v.zoom, page.time);
      const row = laneOf(p.y);
      let dTrack = 0;
      let newTrack: "video" | "audio" | null = null;
      if (row?.kind === "lane" && row !== grabRow) {
        const i = kindList.findIndex((t) => t.id === row.track.id);
        if (i >= 0) dTrack = i - own;
      } else if (row?.kind === "newVideo" && kindList[0]?.kind === "video") newTrack = "video";
      else if (row?.kind === "newAudio" && kindList[0]?.kind === "audio") newTrack = "audio";
      v.setSnapLine(release ? null : (snapped.line?.v ?? null));
      moveStep(page, d, snapped.dt, dTrack, newTrack, release);
    };
    drag((ev) => step(ev, false), (ev) => (moved ? step(ev, true) : undefined));
  };

  const startTrim = (e: ReactPointerEvent, clip: TimelineClip, edge: "left" | "right") => {
    const d: TrimDrag = { base: tl, id: clip.id, edge, single: e.altKey, ripple: v.tool === "trim" };
    // A click on an edge selects the clip; only a drag trims it.
    const x0 = e.clientX;
    let moved = false;
    const step = (ev: PointerEvent, release: boolean) => {
      if (!moved && Math.abs(ev.clientX - x0) <= 3) return;
      moved = true;
      const snapped = snapTrim(d, timeAtX(v, local(ev).x), v.zoom, page.time);
      v.setSnapLine(release ? null : (snapped.line?.v ?? null));
      trimStep(page, d, snapped.t, release);
    };
    drag((ev) => step(ev, false), (ev) => (moved ? step(ev, true) : undefined));
  };

  /** Fade handles and the volume line: one clip's field, dragged live. */
  const startHandle = (e: ReactPointerEvent, clip: TimelineClip, clipEl: HTMLElement, handle: "in" | "out" | "volume") => {
    const rect = clipEl.getBoundingClientRect();
    const base = tl;
    const len = clipLength(clip);
    const value = (ev: PointerEvent): Partial<TimelineClip> => {
      if (handle === "volume") return { volume: sliderToGain(1 - (ev.clientY - rect.top) / Math.max(1, rect.height - 6)) };
      const secs = (handle === "in" ? ev.clientX - rect.left : rect.right - ev.clientX) / v.zoom;
      const fade = Math.min(len, Math.max(0, secs));
      return handle === "in" ? { fadeIn: fade } : { fadeOut: fade };
    };
    e.stopPropagation();
    drag(
      (ev) => page.session.commit(patchClip(base, clip.id, value(ev)).tl, { live: true }),
      (ev) => page.session.commit(patchClip(base, clip.id, value(ev)).tl),
    );
  };

  /** A layer mark dragged along its clip, its own or one inside the composition the clip plays. */
  const startMark = (e: ReactPointerEvent, clip: TimelineClip, id: string) => (e.stopPropagation(), dragOwnMark(page, clip, id, (ev) => timeAtX(v, local(ev).x), drag));
  const startNestedMark = (e: ReactPointerEvent, host: TimelineClip, key: string) => (e.stopPropagation(), dragNestedMark(page, host, key, (ev) => timeAtX(v, local(ev).x), drag));

  const startAdjust = (e: ReactPointerEvent, id: string) => {
    const a = tl.adjust.find((x) => x.id === id)!;
    const p0 = local(e);
    const w = a.out * v.zoom;
    const part = grabPart(p0.x - xOfTime(v, a.at), w);
    const base = tl;
    const run = (ev: PointerEvent, live: boolean) => {
      const p = local(ev);
      const dt = (p.x - p0.x) / v.zoom;
      const row = laneOf(p.y);
      const above = row?.kind === "adjust" || (row?.kind === "lane" && row.track.kind === "video") ? row.track.id : undefined;
      const out = part === "body" ? moveAdjustmentLayer(base, id, a.at + dt, above) : trimAdjustmentLayer(base, id, part, part === "left" ? a.at + dt : a.at + a.out + dt);
      page.session.commit(out.tl, live ? { live: true } : {});
    };
    drag((ev) => run(ev, true), (ev) => run(ev, false));
  };

  const startEmpty = (e: ReactPointerEvent) => {
    const p0 = local(e);
    const add = e.shiftKey || e.ctrlKey || e.metaKey ? page.selection : [];
    let m: Marquee = { x0: p0.x, y0: p0.y, x1: p0.x, y1: p0.y };
    drag(
      (ev) => {
        const p = local(ev);
        m = { ...m, x1: p.x, y1: p.y };
        if (Math.abs(m.x1 - m.x0) > 3 || Math.abs(m.y1 - m.y0) > 3) setMarquee(m);
      },
      () => {
        setMarquee(null);
        if (Math.abs(m.x1 - m.x0) <= 3 && Math.abs(m.y1 - m.y0) <= 3) {
          const row = laneOf(p0.y);
          setSelection(page, row?.kind === "lane" ? laneClick(tl, page.selection, row.track.id, timeAtX(v, p0.x)) : []);
          return;
        }
        const [ya, yb] = [Math.min(m.y0, m.y1), Math.max(m.y0, m.y1)];
        const tracks = new Set(layout.rows.filter((r) => r.kind === "lane" && r.top < yb && r.top + r.height > ya).map((r) => (r as Extract<CutRow, { kind: "lane" }>).track.id));
        setSelection(page, marqueeSelect(tl, tracks, timeAtX(v, m.x0), timeAtX(v, m.x1), add));
      },
    );
  };

  const drag = (move: (e: PointerEvent) => void, up: (e: PointerEvent) => void) => {
    v.holdFollow(1e9);
    const onMove = (ev: PointerEvent) => move(ev);
    const onUp = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      v.holdFollow(400);
      up(ev);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
  };

  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button === 1) {
      e.preventDefault();
      const x0 = e.clientX;
      const y0 = e.clientY;
      const sx = v.scrollX;
      const sy = v.scrollY;
      drag((ev) => v.setScroll(sx - (ev.clientX - x0), sy - (ev.clientY - y0)), () => undefined);
      return;
    }
    if (e.button !== 0) return;
    (box.current?.closest("[data-timeline]") as HTMLElement | null)?.focus({ preventScroll: true });
    const target = e.target as HTMLElement;
    const clipEl = target.closest<HTMLElement>("[data-clip-id]");
    const trEl = target.closest<HTMLElement>("[data-transition-id]");
    const adjEl = target.closest<HTMLElement>("[data-adjust-id]");
    if (trEl) return setSelection(page, [trEl.dataset.transitionId!]);
    if (adjEl) {
      setSelection(page, [adjEl.dataset.adjustId!]);
      return startAdjust(e, adjEl.dataset.adjustId!);
    }
    const clipId = clipIdAt(target, local(e).x);
    if (!clipId) return startEmpty(e);
    const clip = tl.clips.find((c) => c.id === clipId);
    if (!clip) return;
    if (v.tool === "blade") {
      const ids = e.altKey ? [clip.id] : [...expandLinks(tl, [clip.id])];
      runOp(page, (x) => splitClips(x, ids, timeAtX(v, local(e).x)));
      return;
    }
    if (target.closest("[data-anim-badge]")) return toggleKeyRows(page, [clip.id]);
    const nestedEl = target.closest<HTMLElement>("[data-nested-mark]");
    if (nestedEl && !tl.tracks.find((t) => t.id === clip.trackId)?.locked) return startNestedMark(e, clip, nestedEl.dataset.nestedMark!);
    const markEl = target.closest<HTMLElement>("[data-mark]");
    if (markEl && !tl.tracks.find((t) => t.id === clip.trackId)?.locked) return startMark(e, clip, markEl.dataset.mark!);
    const handle = target.closest<HTMLElement>("[data-fade], [data-volume]");
    if (handle && clipEl && !tl.tracks.find((t) => t.id === clip.trackId)?.locked) return startHandle(e, clip, clipEl, handle.dataset.fade === "in" ? "in" : handle.dataset.fade === "out" ? "out" : "volume");
    const toggle = e.ctrlKey || e.metaKey;
    const next = clipClick(page.selection, clip.id, { toggle, range: e.shiftKey }, (a, b) => cutRange(tl, a, b));
    if (toggle) return setSelection(page, next);
    if (!(page.selection.includes(clip.id) && !e.shiftKey)) setSelection(page, next);
    const track = tl.tracks.find((t) => t.id === clip.trackId);
    if (track?.locked) return;
    // A clip on the canvas is too narrow for its edges: it moves.
    const part = clipEl ? grabPart(e.clientX - clipEl.getBoundingClientRect().left, Math.max(2, clipLength(clip) * v.zoom)) : "body";
    if (part === "body") startMove(e, clip);
    else startTrim(e, clip, part);
  };

  const onContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    const target = e.target as HTMLElement;
    const p = local(e);
    const clipId = clipIdAt(target, p.x);
    const trId = target.closest<HTMLElement>("[data-transition-id]")?.dataset.transitionId;
    const adjId = target.closest<HTMLElement>("[data-adjust-id]")?.dataset.adjustId;
    if (trId) return v.openMenu(e.clientX, e.clientY, "transition", transitionMenu(page, trId));
    const markId = target.closest<HTMLElement>("[data-mark]")?.dataset.mark;
    if (clipId && markId) return v.openMenu(e.clientX, e.clientY, "layer-mark", layerMarkMenu(page, clipId, markId, v.askName));
    if (adjId) return v.openMenu(e.clientX, e.clientY, "adjust", adjustMenu(page, adjId));
    if (clipId) {
      if (!page.selection.includes(clipId)) setSelection(page, [clipId]);
      return v.openMenu(e.clientX, e.clientY, "clip", clipMenu(page, clipId, "cut"));
    }
    const row = laneOf(p.y);
    if (row?.kind === "lane") v.openMenu(e.clientX, e.clientY, "lane", laneMenu(page, row.track.id, timeAtX(v, p.x)));
  };

  const onWheel = (e: React.WheelEvent) => {
    v.holdFollow(1000);
    if (e.ctrlKey || e.metaKey || e.altKey) return v.wheelZoom(e.deltaY < 0 ? WHEEL_ZOOM_STEP : 1 / WHEEL_ZOOM_STEP, local(e).x);
    // A touchpad sends both axes; a plain wheel scrolls in time, with Shift across the tracks.
    if (e.deltaX !== 0) return v.wheelScroll(e.deltaX, e.deltaY);
    if (e.shiftKey) v.wheelScroll(0, e.deltaY);
    else v.wheelScroll(e.deltaY, 0);
  };

  const dropTarget = (e: { clientX: number; clientY: number; target: EventTarget | null }): DropTarget => {
    const p = local(e);
    const row = laneOf(p.y);
    const target = e.target as HTMLElement;
    return {
      trackId: row?.kind === "lane" ? row.track.id : null,
      newTrack: row?.kind === "newVideo" ? "video" : row?.kind === "newAudio" ? "audio" : null,
      adjustAbove: row?.kind === "adjust" ? row.track.id : null,
      clipId: clipIdAt(target, p.x) ?? null,
      adjustId: target.closest<HTMLElement>("[data-adjust-id]")?.dataset.adjustId ?? null,
      t: Math.max(0, timeAtX(v, p.x)),
    };
  };

  // Files the host took for the view land where they fell, as the view's own drop would place them.
  useOutsideDrop(box, page.readOnly ? null : ({ paths, x, y }) => {
    const at = box.current ? elementWithin(box.current, x, y) : null;
    dropOutsideFiles(page, dropTarget({ clientX: x, clientY: y, target: at ?? box.current }), paths);
  });

  const onDragOver = (e: ReactDragEvent) => {
    if (!DROP_TYPES.some((t) => e.dataTransfer.types.includes(t))) return;
    e.preventDefault();
    if (!e.dataTransfer.types.includes(TRANSITION_TYPE)) return setDropMark(null);
    const d = dropTarget(e);
    const track = d.trackId ? tl.tracks.find((t) => t.id === d.trackId) : undefined;
    if (track?.kind !== "video") return setDropMark(null);
    const near = tl.clips.filter((c) => c.trackId === track.id).flatMap((c) => [c.at, clipEnd(c)]);
    const best = near.sort((a, b) => Math.abs(a - d.t) - Math.abs(b - d.t))[0];
    if (best === undefined) return setDropMark(null);
    const junction = tl.clips.some((c) => c.trackId === track.id && Math.abs(c.at - best) < 1e-3) && tl.clips.some((c) => c.trackId === track.id && Math.abs(clipEnd(c) - best) < 1e-3);
    setDropMark({ t: best, label: tx(junction ? "drop_junction" : "drop_edge") });
  };

  // A clip the view's left edge cuts keeps its label in view: found by halving in each lane drawn.
  const hub = useContext(SlideContext);
  const edge = Math.max(0, v.scrollX / v.zoom);
  const cuts = new Map<string, number>();
  for (const r of layout.rows) {
    if (r.kind !== "lane" || !rowVisible(r, v.scrollY, v.height)) continue;
    for (const c of clipsIn(clips.get(r.track.id), edge, edge)) {
      const cut = (edge - c.at) * v.lay.zoom;
      if (cut > 0 && cut < Math.max(2, clipLength(c) * v.lay.zoom)) cuts.set(c.id, cut);
    }
  }
  useLayoutEffect(() => hub?.setCuts(cuts));

  const gap = page.selection.length === 1 ? parseGap(page.selection[0]!) : null;
  const gapRow = gap && layout.lanes.get(gap.trackId);
  const span = gap && gapSpan(tl, gap.trackId, gap.t);
  return (
    <div
      ref={box}
      className="qn-tl__lanes"
      data-lanes
      onPointerDown={onPointerDown}
      onContextMenu={onContextMenu}
      onWheel={onWheel}
      onDragOver={onDragOver}
      onDragLeave={() => setDropMark(null)}
      onDrop={(e) => {
        setDropMark(null);
        if (handleDrop(page, e.dataTransfer, dropTarget(e))) e.preventDefault();
      }}
    >
      {/* The rows move across as one layer: a step across them draws only the rows that come into view. */}
      <div className="qn-tl__rows" style={{ transform: `translateY(${-v.scrollY}px)` }}>
        {layout.rows.map((r) => {
          if (!rowVisible(r, v.scrollY, v.height)) return null;
          if (r.kind === "lane")
            return <Lane key={r.track.id} row={r} top={r.top} lay={v.lay} clips={clips.get(r.track.id)} marks={marks.get(r.track.id)} selected={selected} alone={alone} tool={v.tool} tc={tc} tl={tl} sources={sources} project={project} />;
          if (r.kind === "adjust") return <AdjustRow key={`adj:${r.track.id}`} row={r} top={r.top} lay={v.lay} layers={adjustBy.get(r.track.id) ?? NO_LAYERS} selected={selected} />;
          if (r.kind === "keys")
            return (
              <div key={`keys:${r.clip.id}:${r.param}`} className="qn-tl__keyrow" data-key-row={`${r.clip.id}:${r.param}`} style={{ top: r.top, height: r.height }}>
                <KeyLane clip={r.clip} row={r.param} width={v.width} height={r.height} pxPerSecond={v.zoom} startTime={v.scrollX / v.zoom} selection={keySel} setSelection={setKeySel} snapping={tl.snap} snapTargets={() => [page.time, ...tl.clips.flatMap((c) => [c.at, clipEnd(c)])]} onPatch={(id, patch) => runOp(page, (x) => patchClip(x, id, patch))} />
              </div>
            );
          return (
            <div key={r.kind} className={`qn-tl__zone qn-tl__zone--${r.kind}`} data-zone={r.kind} style={{ top: r.top, height: r.height }} title={r.kind === "splitter" ? tx("split_va") : undefined}>
              {r.kind !== "splitter" && <span>{tx(r.kind === "newVideo" ? "new_video" : "new_audio")}</span>}
            </div>
          );
        })}
      </div>
      {gapRow && span && <div className="qn-tl__gap" data-gap style={{ top: gapRow.top - v.scrollY, height: gapRow.height, left: xOfTime(v, span.a), width: (span.b - span.a) * v.zoom }} />}
      {marquee && <div className="qn-tl__marquee" style={{ left: Math.min(marquee.x0, marquee.x1), top: Math.min(marquee.y0, marquee.y1) - v.scrollY, width: Math.abs(marquee.x1 - marquee.x0), height: Math.abs(marquee.y1 - marquee.y0) }} />}
      {dropMark && (
        <div className="qn-tl__dropmark" style={{ left: xOfTime(v, dropMark.t) }}>
          <span>{dropMark.label}</span>
        </div>
      )}
      {v.snapLine !== null && <div className="qn-tl__snapline" data-snap-line={v.snapLine} style={{ left: xOfTime(v, v.snapLine) }} />}
      <Playhead page={page} className="qn-tl__playhead" x={(t) => xOfTime(v, t)} />
    </div>
  );
}
