// A media clip on the page-element path: a video element fed by the shared
// player (never an asset URL: the web view's player refuses custom schemes),
// kept on the clip's time by the drift controller, muted (the clip's sound
// has an audio element of its own). While the decoder pool serves the clip
// the element loads nothing, and it stands registered as the clip's
// fallback picture.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { registerElement, useClaimed } from "../decode/claims";
import { mediaPathOf } from "../../core/media/mediaApi";
import { playInto, type Release } from "../player/mediaPlayer";
import { emptyWhenSettled } from "../../core/media/mediaTeardown";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { newSyncMemo, syncElement, watchPresented, type SyncInput, type SyncMemo } from "./elementSync";
import type { AudioClock } from "./playLoop";
import { onPublishedTime, publishedTime } from "./timeStore";
import { isPreparing, useViewCopy } from "./viewCopy";
import { usePoster } from "./poster";
import { fileKeyOf, storeSnapshot } from "./frameSnapshots";
import { noteDecodedSize } from "./liveBudget";
import { reportPlayFail } from "./playFail";
import { coverPicture, type PictureCover } from "./elementStill";
import { holdingStart, noteStarting } from "./preroll";
import { clampSpeed, sourceTime } from "../../montage/params/cliptime";

export interface ClipVideoProps {
  clip: TimelineClip;
  source: MediaSource;
  time: number;
  playing: boolean;
  rate: number;
  proxies: boolean;
  audio?: AudioClock | null;
  /** With the `montage` switch on: the width stills of this element are kept at. */
  stillWidth?: number | null;
  style?: CSSProperties | undefined;
}

function pathOf(clip: TimelineClip, source: MediaSource, proxies: boolean): Promise<string> {
  if (clip.reverse && clip.revProxy?.path) return Promise.resolve(clip.revProxy.path);
  if (source.proxy && (proxies || source.kind === "seq")) return Promise.resolve(source.proxy);
  return mediaPathOf(source.mediaId ?? "");
}

const LOAD_TRIES = 2;
/** An element that loaded and then failed (its decoder died while playing) is replaced this many times per file. */
const RESTARTS = 6;
const RETRY_MS = 1000;
/** A file read whole loads in well under a second; this bound holds on a loaded machine too. */
const LOAD_WAIT_MS = 20000;
const SEEK_WAIT_MS = 10000;
/** A seek still running after this is asked again: longer than a slow seek takes (up to 3 s seen on two loaded cores), which a new ask would start over. */
const SEEK_REASK_MS = 4000;
/** Far less than a frame: the asked-again seek lands on the same picture. */
const SEEK_NUDGE_S = 0.001;

/** A settled paused frame is kept as a still this long after its seek or load. */
const STILL_AFTER_MS = 150;

export function ClipVideo({ clip, source, time, playing, rate, proxies, audio = null, stillWidth = null, style }: ClipVideoProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const over = useRef<HTMLCanvasElement>(null);
  const cover = useRef<PictureCover | null>(null);
  const fps = source.fps > 0 ? source.fps : 25;
  const claimed = useClaimed(clip.id);

  useEffect(() => registerElement(clip.id, () => ref.current), [clip.id]);

  const live = useRef<SyncInput & { time: number; claimed: boolean }>({ clip, t: time, time, playing, rate, fps, audio, claimed });
  live.current = { clip, t: time, time, playing, rate, fps, audio, claimed };
  const still = useRef({ file: fileKeyOf(clip, source, proxies), width: stillWidth });
  still.current = { file: fileKeyOf(clip, source, proxies), width: stillWidth };
  const keepStill = (v: HTMLVideoElement) => still.current.width && storeSnapshot(v, still.current.file, fps, still.current.width);
  const memo = useRef<SyncMemo>(newSyncMemo());

  // A file change takes a fresh element: the web view's player does not
  // reliably load a second file into an element that has played one.
  const copy = useViewCopy(source.mediaId);
  const waiting = isPreparing(copy);
  const poster = usePoster(source.mediaId);
  const file = [clip.reverse ? clip.revProxy?.path : "", source.mediaId, source.proxy, proxies, copy?.status].join("|");
  const [retried, setRetried] = useState({ file, n: 0, restarts: 0 });
  const tries = retried.file === file ? retried.n : 0;
  const restarts = retried.file === file ? retried.restarts : 0;
  const pointed = `${file}|${tries}|${restarts}`;

  useEffect(() => {
    const v = ref.current;
    if (!v || claimed) return;
    const stop = new AbortController();
    let release: Release | null = null;
    v.dataset.loading = "";
    delete v.dataset.playFail;
    memo.current = newSyncMemo();
    pathOf(clip, source, proxies)
      .then((path) => (stop.signal.aborted ? null : playInto(v, path, { kind: "video", signal: stop.signal })))
      .then((r) => {
        if (stop.signal.aborted) r?.();
        else release = r;
      })
      .catch(() => stop.signal.aborted || reportPlayFail(v, "E_NOTFOUND"));
    // This view's player now and then refuses a file, or never finishes
    // loading one, that it plays on the next try; a load error or a load
    // that does not come within its bound is tried again a few times
    // before it counts.
    let retry = 0;
    let stuck = 0;
    let hadFrame = false;
    const failed = () => {
      window.clearTimeout(retry);
      if (stop.signal.aborted) return;
      // A file that loaded plays in a fresh element: the failure was the decoder's, not the file's.
      if (hadFrame && restarts < RESTARTS) retry = window.setTimeout(() => setRetried({ file, n: tries, restarts: restarts + 1 }), RETRY_MS);
      else if (tries < LOAD_TRIES) retry = window.setTimeout(() => setRetried({ file, n: tries + 1, restarts }), RETRY_MS * (tries + 1));
      else reportPlayFail(v, "E_NOTSUPPORTED", true);
    };
    const bound = window.setTimeout(() => v.readyState < 2 && failed(), LOAD_WAIT_MS);
    const loaded = () => {
      window.clearTimeout(bound);
      hadFrame = true;
      noteDecodedSize(still.current.file, v.videoWidth, v.videoHeight);
    };
    // A seek that never ends leaves the element dead as surely as an error. One asked just as a play stops now
    // and then hangs in this web view's player and ends once asked again: it is asked again (a hair off the same
    // time, or the player takes it for the running one) until it ends, and the element is rebuilt only when the
    // bound of the first ask passes.
    let reask = 0;
    let nudge = SEEK_NUDGE_S;
    const seeking = () => {
      if (stuck === 0) stuck = window.setTimeout(() => ((stuck = 0), v.seeking && failed()), SEEK_WAIT_MS);
      window.clearTimeout(reask);
      reask = window.setTimeout(() => {
        if (!v.seeking) return;
        nudge = -nudge;
        v.currentTime = Math.max(0, v.currentTime + nudge);
      }, SEEK_REASK_MS);
    };
    const seeked = () => {
      window.clearTimeout(stuck);
      window.clearTimeout(reask);
      stuck = 0;
    };
    v.addEventListener("error", failed);
    v.addEventListener("loadeddata", loaded);
    v.addEventListener("seeking", seeking);
    v.addEventListener("seeked", seeked);
    const covering = coverPicture(v, () => over.current);
    cover.current = covering;
    return () => {
      covering.stop();
      if (cover.current === covering) cover.current = null;
      stop.abort();
      window.clearTimeout(retry);
      window.clearTimeout(bound);
      window.clearTimeout(stuck);
      window.clearTimeout(reask);
      v.removeEventListener("error", failed);
      v.removeEventListener("loadeddata", loaded);
      v.removeEventListener("seeking", seeking);
      v.removeEventListener("seeked", seeked);
      keepStill(v);
      // Emptied only once it has opened its file: see whenSettled.
      emptyWhenSettled(v, release);
    };
    // The element is re-pointed only when the file it plays changes or the pool takes or gives back the clip.
  }, [pointed, claimed]);

  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    v.preservesPitch = true;
    // From asking a paused element to play until it shows a frame, the play's start waits for it (see preroll).
    let started: ((ahead?: number) => void) | null = null;
    let startFrame = 0;
    const startedNow = (ahead?: number) => {
      started?.(ahead);
      started = null;
      if (startFrame) v.cancelVideoFrameCallback(startFrame), (startFrame = 0);
    };
    const sync = (opened = false) => {
      const s = live.current;
      // While the pool serves the clip the element has no file: asked to play, it would count as a picture starting
      // and hold the play's start to its bound for a frame that never comes.
      if (s.claimed) return;
      // A time set before the file has opened becomes its start position, and this web view then paints no
      // picture of the paused element until a later seek: a paused element is sought once it has its data.
      // Its metadata alone is not enough; and once it has had data, a later dip of its state loses no seek.
      if (!opened && !s.playing && v.dataset.loading !== undefined) return;
      // An element already going while the start waits for the others is left to run; it is put on time after.
      if (s.playing && !v.paused && holdingStart()) return;
      const wasPaused = v.paused;
      syncElement(v, { ...s, t: s.playing ? publishedTime() : s.time, startGrace: true, beforeSeek: () => cover.current?.beforeSeek() ?? true }, memo.current);
      if (s.playing && wasPaused && !v.paused && typeof v.requestVideoFrameCallback === "function") {
        startedNow();
        started = noteStarting();
        const held = publishedTime();
        startFrame = v.requestVideoFrameCallback((_, meta) => {
          startFrame = 0;
          const s = live.current;
          startedNow((meta.mediaTime - sourceTime(s.clip, held)) / clampSpeed(s.clip.speed));
        });
      }
    };
    const seeking = () => (memo.current.seekFrom ??= performance.now());
    const seeked = () => {
      const from = memo.current.seekFrom;
      if (from !== null) (memo.current.seek = { ...memo.current.seek, tookMs: performance.now() - from }), (memo.current.seekFrom = null);
      const next = v.dataset.pendingSeek;
      if (next === undefined) return void settle();
      delete v.dataset.pendingSeek;
      v.currentTime = Number(next);
    };
    let settled = 0;
    const settle = () => {
      window.clearTimeout(settled);
      if (v.paused) settled = window.setTimeout(() => v.paused && !v.seeking && keepStill(v), STILL_AFTER_MS);
    };
    const loaded = () => {
      delete v.dataset.loading;
      sync(true);
      settle();
    };
    v.addEventListener("seeking", seeking);
    v.addEventListener("seeked", seeked);
    v.addEventListener("loadeddata", loaded);
    const gaveUp = () => startedNow();
    v.addEventListener("pause", gaveUp);
    v.addEventListener("error", gaveUp);
    sync();
    const off = playing ? onPublishedTime(() => sync()) : () => undefined;
    const unwatch = playing ? watchPresented(v, live, memo) : () => undefined;
    return () => {
      off();
      unwatch();
      v.removeEventListener("seeking", seeking);
      v.removeEventListener("seeked", seeked);
      v.removeEventListener("loadeddata", loaded);
      v.removeEventListener("pause", gaveUp);
      v.removeEventListener("error", gaveUp);
      startedNow();
      window.clearTimeout(settled);
    };
    // While playing the published time drives the sync; the prop time only while paused.
  }, [pointed, playing, playing ? 0 : time, rate, clip, fps]);

  // While the viewing copy is checked or built nothing is loaded; the note under the frame tells why.
  if (waiting) return poster ? <img className="qn-viewer__media" src={poster} alt="" data-view-copy={copy?.status} /> : <div className="qn-viewer__media" data-view-copy={copy?.status} />;
  // The poster lies under the element: it shows through until the element has its first picture, in place of a black frame.
  // (The element's own poster attribute keeps this web view's player from drawing the element's frames.) Over the
  // element while paused, under it while playing, lies the copy of its own picture, for the times the player's layer
  // cannot be trusted (see elementStill).
  const plays = { r: "reverse", p: "proxy", m: "file" }[fileKeyOf(clip, source, proxies)[0] as "r" | "p" | "m"];
  const video = <video key={pointed} ref={ref} className="qn-viewer__media" data-clip-video={clip.id} data-plays={plays} style={style} muted playsInline preload="auto" />;
  // The same children whether the poster has come or not, so its arrival does not re-create the element.
  return (
    <>
      {poster && !style ? <img className="qn-viewer__media" src={poster} alt="" data-poster /> : null}
      {style ? null : <canvas ref={over} className="qn-viewer__media" data-still-over={clip.id} hidden />}
      {video}
    </>
  );
}
