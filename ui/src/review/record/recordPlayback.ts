// A saved walkthrough plays in its own audio element, apart from the clip.
// It first stands at its end (everything counts as heard); a WebM without
// a duration is sought far ahead once to learn it.
import { useEffect, useMemo, useRef, useState } from "react";
import { playInto, type Release } from "../../media/player/mediaPlayer";
import type { WalkthroughRecord } from "../model/session";
import { sourcePath } from "../session/media";

export const END_SLACK = 0.05;
export const AT_END = 0.5;

export interface RecordPlayback {
  el: HTMLAudioElement;
  t: number;
  dur: number;
  playing: boolean;
  atEnd: boolean;
  toggle(): void;
  seek(t: number): void;
}

export function useRecordPlayback(record: WalkthroughRecord | null, muted: boolean, volume: number): RecordPlayback | null {
  const el = useMemo(() => (typeof document !== "undefined" ? document.createElement("audio") : null), []);
  const [state, setState] = useState({ t: 0, dur: 0, playing: false });
  // A seek asked for before the sound is known is where it then stands, in place of its end.
  const load = useRef<{ ready: boolean; want: number | null }>({ ready: false, want: null });
  const src = record?.src ?? "";
  const known = record?.dur ?? 0;

  useEffect(() => {
    if (!el || !src) return;
    const abort = new AbortController();
    let release: Release | null = null;
    let learnt = false;
    load.current = { ready: false, want: null };
    const durOf = () => (Number.isFinite(el.duration) && el.duration > 0 ? el.duration : known);
    const onMeta = () => {
      if (!Number.isFinite(el.duration) && !learnt) {
        learnt = true;
        el.currentTime = 1e9;
        return;
      }
      const dur = durOf();
      const end = Math.max(0, dur - END_SLACK);
      const want = load.current.want;
      el.currentTime = want === null ? end : Math.min(Math.max(0, want), end);
      load.current = { ready: true, want: null };
      setState({ t: el.currentTime, dur, playing: false });
    };
    const onTime = () => setState((s) => ({ ...s, t: el.currentTime, dur: durOf() }));
    const onPlay = () => setState((s) => ({ ...s, playing: !el.paused }));
    const onDuration = () => {
      if (learnt && Number.isFinite(el.duration)) (learnt = false), onMeta();
    };
    el.addEventListener("loadedmetadata", onMeta);
    el.addEventListener("durationchange", onDuration);
    el.addEventListener("timeupdate", onTime);
    el.addEventListener("seeked", onTime);
    el.addEventListener("play", onPlay);
    el.addEventListener("pause", onPlay);
    el.addEventListener("ended", onPlay);
    // A plain path (an opened answer's voice) plays as it is; a reference resolves first.
    void sourcePath(src)
      .then((path) => playInto(el, path, { kind: "audio", signal: abort.signal }))
      .then((r) => (abort.signal.aborted ? r() : (release = r)))
      .catch(() => undefined);
    return () => {
      abort.abort();
      el.pause();
      release?.();
      for (const [name, fn] of [["loadedmetadata", onMeta], ["durationchange", onDuration], ["timeupdate", onTime], ["seeked", onTime], ["play", onPlay], ["pause", onPlay], ["ended", onPlay]] as const) el.removeEventListener(name, fn);
    };
  }, [el, src, known]);

  useEffect(() => {
    if (!el) return;
    el.muted = muted;
    el.volume = Math.min(1, Math.max(0, volume));
  }, [el, muted, volume]);

  // Smooth time while playing: the element's own updates come four times a second.
  useEffect(() => {
    if (!el || !state.playing) return;
    let raf = 0;
    const step = () => {
      setState((s) => ({ ...s, t: el.currentTime }));
      raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [el, state.playing]);

  if (!el || !record) return null;
  const dur = state.dur || known;
  return {
    el,
    t: state.t,
    dur,
    playing: state.playing,
    atEnd: dur - state.t <= AT_END,
    toggle: () => (el.paused ? void el.play().catch(() => undefined) : el.pause()),
    seek: (t) => {
      if (!load.current.ready) return void (load.current.want = t);
      el.currentTime = Math.min(Math.max(0, t), Math.max(0, dur - END_SLACK));
      setState((s) => ({ ...s, t: el.currentTime }));
    },
  };
}
