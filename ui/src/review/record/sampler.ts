// The side tracks while a recording runs: the pointer over the frame and
// over the works board, the playback every 200 ms and on every change of
// the video, the view every 100 ms, and the look switches. Nothing is
// sampled while the recording is paused; every timer stops with it.
import { lookSwitchKit, playbackKit, pointerKit, viewKit, type Switch } from "./trackKits";

export const PLAYBACK_MS = 200;
export const VIEW_MS = 100;

export interface Tracks {
  cursor: number[];
  video: number[];
  view: number[];
  bcursor: number[];
  fx: Switch[];
}

export interface SamplerSources {
  /** The recording's clock and pause. */
  time(): number;
  paused(): boolean;
  /** The area whose pointer is recorded (the stage, or the works board). */
  area(): HTMLElement | null;
  /** The frame the pointer is told against: the shown frame, or the active tile on the board. */
  frame(): DOMRect | null;
  /** The board's area when the board shows. */
  board(): DOMRect | null;
  playback(): { sec: number; playing: boolean; ver: number } | null;
  view(): { mode: 0 | 1; ver: number; a: number; b: number; c: number; d: number } | null;
  /** Which look effects are on now, by id. */
  looks(): Record<string, boolean>;
  video(): HTMLMediaElement | null;
}

export interface Sampler {
  stop(): Tracks;
  /** The tracks so far (for a continuation's copy). */
  tracks(): Tracks;
}

const P = pointerKit();
const B = playbackKit();
const V = viewKit();
const L = lookSwitchKit();

export const emptyTracks = (): Tracks => ({ cursor: [], video: [], view: [], bcursor: [], fx: [] });

function fraction(r: DOMRect, x: number, y: number): [number, number] | null {
  if (r.width <= 0 || r.height <= 0) return null;
  const fx = (x - r.left) / r.width;
  const fy = (y - r.top) / r.height;
  return fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1 ? [fx, fy] : null;
}

export function startSampler(src: SamplerSources, start: Tracks = emptyTracks(), win: Window = window): Sampler {
  const t = { ...start, cursor: [...start.cursor], video: [...start.video], view: [...start.view], bcursor: [...start.bcursor], fx: [...start.fx] };
  let last: { x: number; y: number; down: boolean } | null = null;
  let looks = src.looks();

  const pointerAt = (x: number, y: number, down: boolean) => {
    if (src.paused()) return;
    const now = src.time();
    const area = src.area();
    const inside = !!area && area.getBoundingClientRect() && contains(area.getBoundingClientRect(), x, y);
    if (!inside) {
      P.add(t.cursor, now, 0, 0, P.OUT);
      if (src.board()) P.add(t.bcursor, now, 0, 0, P.OUT);
      last = null;
      return;
    }
    last = { x, y, down };
    const state = down ? P.DOWN : P.MOVE;
    const frame = src.frame();
    const f = frame ? fraction(frame, x, y) : null;
    if (f) P.add(t.cursor, now, f[0], f[1], state);
    else P.add(t.cursor, now, 0, 0, P.OUT);
    const board = src.board();
    const b = board ? fraction(board, x, y) : null;
    if (b) P.add(t.bcursor, now, b[0], b[1], state);
  };
  const onMove = (e: PointerEvent) => pointerAt(e.clientX, e.clientY, (e.buttons & 1) === 1);
  const onLeave = () => {
    if (src.paused()) return;
    P.add(t.cursor, src.time(), 0, 0, P.OUT);
    if (src.board()) P.add(t.bcursor, src.time(), 0, 0, P.OUT);
    last = null;
  };
  win.addEventListener("pointermove", onMove, true);
  win.addEventListener("pointerdown", onMove, true);
  win.addEventListener("pointerup", onMove, true);
  win.document.addEventListener("pointerleave", onLeave, true);

  const playback = () => {
    if (src.paused()) return;
    const p = src.playback();
    if (p) B.add(t.video, src.time(), p.sec, p.playing, p.ver);
  };
  const videoEvents = ["play", "pause", "seeked", "ratechange", "ended"];
  let watched: HTMLMediaElement | null = null;
  const watch = () => {
    const el = src.video();
    if (el === watched) return;
    for (const name of videoEvents) watched?.removeEventListener(name, playback);
    watched = el;
    for (const name of videoEvents) watched?.addEventListener(name, playback);
  };
  const onView = () => {
    watch();
    if (src.paused()) return;
    const now = src.time();
    const v = src.view();
    if (v) V.add(t.view, now, v.mode, v.ver, v.a, v.b, v.c, v.d);
    const next = src.looks();
    L.diff(looks, next, now, t.fx);
    looks = next;
    // A resting pointer: its place again, so the track does not go quiet.
    if (last) pointerAt(last.x, last.y, last.down);
  };
  playback();
  onView();
  const timers = [win.setInterval(playback, PLAYBACK_MS), win.setInterval(onView, VIEW_MS)];

  return {
    tracks: () => t,
    stop() {
      for (const id of timers) win.clearInterval(id);
      win.removeEventListener("pointermove", onMove, true);
      win.removeEventListener("pointerdown", onMove, true);
      win.removeEventListener("pointerup", onMove, true);
      win.document.removeEventListener("pointerleave", onLeave, true);
      for (const name of videoEvents) watched?.removeEventListener(name, playback);
      return t;
    },
  };
}

const contains = (r: DOMRect, x: number, y: number): boolean => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
