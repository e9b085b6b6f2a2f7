// A media clip on the page-element path: a video element fed by the shared
// player (never an asset URL: the web view's player refuses custom schemes),
// kept on the clip's time by the drift controller. While the decoder pool
// serves the clip the element loads nothing (it is muted, so it never has
// the clip's sound to play), and it stands registered as the clip's
// fallback picture.
import { useEffect, useRef } from "react";
import { registerElement, useClaimed } from "../decode/claims";
import { mediaPathOf } from "../../core/media/mediaApi";
import { playInto, type Release } from "../../files/mediaPlayer";
import type { MediaSource, TimelineClip } from "../../editor/montage/types";
import { clampSpeed, sourceTime } from "../../editor/props/cliptime";
import { FROZEN_TOLERANCE, WALL_TUNING, driftAction, pausedTolerance } from "./drift";
import { onPublishedTime, publishedTime } from "./timeStore";
import { playFailClass, reportPlayFail } from "./playFail";

export interface ClipVideoProps {
  clip: TimelineClip;
  source: MediaSource;
  time: number;
  playing: boolean;
  rate: number;
  proxies: boolean;
}

function pathOf(clip: TimelineClip, source: MediaSource, proxies: boolean): Promise<string> {
  if (clip.reverse && clip.revProxy?.path) return Promise.resolve(clip.revProxy.path);
  if (source.proxy && (proxies || source.kind === "seq")) return Promise.resolve(source.proxy);
  return mediaPathOf(source.mediaId ?? "");
}

/** Seeks are queued while the element seeks: only the last one runs after "seeked". */
function seekTo(v: HTMLVideoElement, t: number): void {
  if (v.seeking) {
    v.dataset.pendingSeek = String(t);
    return;
  }
  v.currentTime = Math.max(0, t);
}

function syncElement(v: HTMLVideoElement, clip: TimelineClip, t: number, playing: boolean, rate: number, fps: number): void {
  if (clip.freeze) {
    if (!v.paused) v.pause();
    if (Math.abs(v.currentTime - clip.in) > FROZEN_TOLERANCE) seekTo(v, clip.in);
    return;
  }
  const p = sourceTime(clip, t);
  const want = clampSpeed(clip.speed) * rate;
  if (!playing) {
    if (!v.paused) v.pause();
    if (Math.abs(v.currentTime - p) > pausedTolerance(fps)) seekTo(v, p);
    return;
  }
  const act = driftAction({ drift: v.currentTime - p, rate: want, seeking: v.seeking, readyState: v.readyState }, WALL_TUNING);
  if (act.kind === "seek") seekTo(v, p);
  else if (act.kind === "rate") v.playbackRate = act.rate;
  else if (Math.abs(v.playbackRate - want) > 0.1) v.playbackRate = want;
  if (v.paused) v.play().catch((e: unknown) => reportPlayFail(v, playFailClass(e)));
}

export function ClipVideo({ clip, source, time, playing, rate, proxies }: ClipVideoProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const live = useRef({ clip, time, playing, rate });
  live.current = { clip, time, playing, rate };
  const fps = source.fps > 0 ? source.fps : 25;
  const claimed = useClaimed(clip.id);

  useEffect(() => registerElement(clip.id, () => ref.current), [clip.id]);

  useEffect(() => {
    const v = ref.current;
    if (!v || claimed) return;
    let gone = false;
    let release: Release | null = null;
    v.dataset.loading = "";
    pathOf(clip, source, proxies)
      .then((path) => (gone ? null : playInto(v, path, { kind: "video" })))
      .then((r) => {
        if (gone) r?.();
        else release = r;
      })
      .catch(() => reportPlayFail(v, "E_NOTFOUND"));
    return () => {
      gone = true;
      release?.();
    };
    // The element is re-pointed only when the file it plays changes or the pool takes or gives back the clip.
  }, [clip.reverse, clip.revProxy?.path, source.mediaId, source.proxy, proxies, claimed]);

  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    v.preservesPitch = true;
    const sync = () => {
      const s = live.current;
      syncElement(v, s.clip, s.playing ? publishedTime() : s.time, s.playing, s.rate, fps);
    };
    const seeked = () => {
      const next = v.dataset.pendingSeek;
      if (next === undefined) return;
      delete v.dataset.pendingSeek;
      v.currentTime = Number(next);
    };
    const loaded = () => {
      delete v.dataset.loading;
      sync();
    };
    v.addEventListener("seeked", seeked);
    v.addEventListener("loadeddata", loaded);
    sync();
    const off = playing ? onPublishedTime(sync) : () => undefined;
    return () => {
      off();
      v.removeEventListener("seeked", seeked);
      v.removeEventListener("loadeddata", loaded);
    };
  }, [playing, time, rate, clip, fps]);

  useEffect(() => () => ref.current?.pause(), []);

  return <video ref={ref} className="qn-viewer__media" data-clip-video={clip.id} muted playsInline preload="auto" />;
}
