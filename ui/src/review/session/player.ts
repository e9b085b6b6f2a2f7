// The open session's playback: the shown time and the play state kept
// outside React (the parts that show the time subscribe to it alone), and
// the one video element that plays the active version.
import { useSyncExternalStore } from "react";
import { playMedia } from "../../media/viewer/playFail";
import { backStep, FRAME_S, stepTime } from "./transportMath";

const NUDGES = 6;
const NUDGE_MS = 300;

export interface PlayState {
  t: number;
  playing: boolean;
  backwards: boolean;
  dur: number;
  muted: boolean;
  vol: number;
}

export interface Player {
  state(): PlayState;
  subscribe(fn: () => void): () => void;
  attach(el: HTMLVideoElement | null): void;
  element(): HTMLVideoElement | null;
  setDuration(dur: number): void;
  seek(t: number): void;
  step(by: number): void;
  play(): void;
  pause(): void;
  toggle(): void;
  playBackwards(): void;
  setSound(muted: boolean, vol: number): void;
  stop(): void;
}

export function createPlayer(initial: { muted: boolean; vol: number }): Player {
  let s: PlayState = { t: 0, playing: false, backwards: false, dur: 0, muted: initial.muted, vol: initial.vol };
  let el: HTMLVideoElement | null = null;
  let raf = 0;
  const listeners = new Set<() => void>();
  const set = (patch: Partial<PlayState>) => {
    const next = { ...s, ...patch };
    if (Object.keys(patch).every((k) => next[k as keyof PlayState] === s[k as keyof PlayState])) return;
    s = next;
    for (const l of [...listeners]) l();
  };
  const stopLoop = () => {
    cancelAnimationFrame(raf);
    raf = 0;
  };
  const forward = () => {
    if (!el) return;
    set({ t: el.currentTime });
    if (el.ended) return set({ playing: false });
    raf = requestAnimationFrame(forward);
  };
  let plays = 0;
  let last = 0;
  const backward = (now: number) => {
    const elapsed = last ? (now - last) / 1000 : 0;
    last = now;
    const next = backStep(s.t, elapsed);
    seekElement(next.t);
    set({ t: next.t });
    if (next.done) return set({ playing: false, backwards: false });
    raf = requestAnimationFrame(backward);
  };
  const applySound = () => {
    if (!el) return;
    el.muted = s.muted;
    el.volume = Math.min(1, Math.max(0, s.vol));
  };
  // A seek asked for while one runs waits for it; an element without its
  // data yet is sought again once it has them, or this view paints no frame.
  let pending: number | null = null;
  const seekElement = (at: number) => {
    if (!el) return;
    if (el.seeking) pending = at;
    else if (Math.abs(el.currentTime - at) > 1e-4) el.currentTime = at;
  };
  const onSeeked = () => {
    if (pending === null || !el) return;
    const at = pending;
    pending = null;
    el.currentTime = at;
  };
  // A paused element that has just got its data shows no frame here until a
  // seek that really moves it, and such a seek made while the element still
  // settles can be lost: it is sought a frame on and back until it presents
  // a frame, a few times at most.
  let shown = false;
  let tries = 0;
  let retry = 0;
  const presented = () => {
    shown = true;
  };
  const nudge = () => {
    window.clearTimeout(retry);
    if (!el || s.playing || shown || tries >= NUDGES) return;
    tries += 1;
    (el as HTMLVideoElement & { requestVideoFrameCallback?: (cb: () => void) => number }).requestVideoFrameCallback?.(presented);
    const at = s.t;
    const end = Number.isFinite(el.duration) && el.duration > 0 ? el.duration : at + FRAME_S;
    el.currentTime = Math.min(at + FRAME_S, end);
    pending = at;
    retry = window.setTimeout(nudge, NUDGE_MS * tries);
  };
  const onData = () => nudge();
  const onMeta = () => {
    if (el) player.setDuration(el.duration);
  };
  const listen = (on: boolean) => {
    if (!el) return;
    const f = on ? el.addEventListener.bind(el) : el.removeEventListener.bind(el);
    f("seeked", onSeeked);
    f("loadeddata", onData);
    f("loadedmetadata", onMeta);
    f("durationchange", onMeta);
  };
  const player: Player = {
    state: () => s,
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    attach(next) {
      if (el === next) return;
      stopLoop();
      listen(false);
      el = next;
      pending = null;
      shown = false;
      tries = 0;
      window.clearTimeout(retry);
      set({ playing: false, backwards: false });
      applySound();
      listen(true);
    },
    element: () => el,
    setDuration(dur) {
      set({ dur: Number.isFinite(dur) && dur > 0 ? dur : 0 });
    },
    seek(t) {
      const at = Math.max(0, s.dur > 0 ? Math.min(s.dur, t) : t);
      seekElement(at);
      set({ t: at });
    },
    step(by) {
      if (s.playing) player.pause();
      player.seek(stepTime(s.t, by, s.dur));
    },
    play() {
      if (!el) return;
      stopLoop();
      if (s.dur > 0 && s.t >= s.dur - 0.01) player.seek(0);
      set({ playing: true, backwards: false });
      // A play cut short by a pause answers late: only the latest one's answer counts.
      const mine = ++plays;
      void playMedia(el, "review").then((ok) => {
        if (mine !== plays) return;
        if (!ok) return set({ playing: false });
        raf = requestAnimationFrame(forward);
      });
    },
    pause() {
      plays += 1;
      stopLoop();
      el?.pause();
      set({ playing: false, backwards: false, ...(el ? { t: el.currentTime } : {}) });
    },
    toggle() {
      if (s.playing) player.pause();
      else player.play();
    },
    playBackwards() {
      if (!el) return;
      plays += 1;
      stopLoop();
      el.pause();
      last = 0;
      set({ playing: true, backwards: true });
      raf = requestAnimationFrame(backward);
    },
    setSound(muted, vol) {
      set({ muted, vol });
      applySound();
    },
    stop() {
      stopLoop();
      window.clearTimeout(retry);
      el?.pause();
      listen(false);
      listeners.clear();
    },
  };
  return player;
}

export function usePlayState<T>(player: Player, pick: (s: PlayState) => T): T {
  return useSyncExternalStore(player.subscribe, () => pick(player.state()));
}

/** What a picture has of a player: it stands at 0 and never plays. */
export const STILL_PLAYER: Pick<Player, "state" | "subscribe"> = {
  state: () => ({ t: 0, playing: false, backwards: false, dur: 0, muted: false, vol: 1 }),
  subscribe: () => () => undefined,
};

/** The play state of a player, or of a picture's standing one. */
export function usePlayStateOf<T>(player: Player | null, pick: (s: PlayState) => T): T {
  const p = player ?? STILL_PLAYER;
  return useSyncExternalStore(p.subscribe, () => pick(p.state()));
}
