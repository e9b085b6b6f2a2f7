// The sound of a clip on the page-element path: a hidden audio element fed
// by the shared player, kept on the clip's time like a video element,
// sounding through the clip's effect chain. Video clips sound this way too:
// an element playing into the audio graph reports a time ahead of what is
// heard, so its picture would run early; the picture's element stays muted.
// A file the element cannot play is played from its audio copy.
import { useEffect, useRef, useState } from "react";
import { mediaPathOf } from "../../core/media/mediaApi";
import { emptyWhenSettled } from "../../core/media/mediaTeardown";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { playInto, type Release } from "../player/mediaPlayer";
import { detachElement } from "../audio/chain";
import { ElementSound, type ClipSound } from "../audio/elementSound";
import { ROUTED_LEAD_S, newSyncMemo, syncElement, type SyncInput } from "./elementSync";
import type { AudioClock } from "./playLoop";
import { onPublishedTime, publishedTime } from "./timeStore";
import { holdingStart } from "./preroll";

export interface ClipAudioProps {
  clip: TimelineClip;
  source: MediaSource;
  time: number;
  playing: boolean;
  rate: number;
  audio?: AudioClock | null;
  /** Null while the clip waits ahead of its start (mounted silent). */
  sound: ClipSound | null;
}

/** The file the element plays: the media file, or its audio copy once the file has failed. */
const pathOf = (source: MediaSource, copy: boolean): Promise<string> => (copy && source.aproxy ? Promise.resolve(source.aproxy) : mediaPathOf(source.mediaId ?? ""));

export function ClipAudio({ clip, source, time, playing, rate, audio = null, sound }: ClipAudioProps) {
  const ref = useRef<HTMLAudioElement>(null);
  const [copy, setCopy] = useState(false);
  const pointed = `${source.mediaId}|${copy ? source.aproxy : ""}`;
  const live = useRef<SyncInput & { sound: ClipSound | null }>({ clip, t: time, playing, rate, fps: 25, audio, sound });
  live.current = { clip, t: time, playing, rate, fps: 25, audio, sound };
  const memo = useRef(newSyncMemo());
  const voice = useRef<ElementSound | null>(null);

  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    const stop = new AbortController();
    let release: Release | null = null;
    voice.current = new ElementSound(v);
    memo.current = newSyncMemo();
    const failed = () => !stop.signal.aborted && !copy && source.aproxy && setCopy(true);
    pathOf(source, copy)
      .then((path) => (stop.signal.aborted ? null : playInto(v, path, { kind: "audio", signal: stop.signal })))
      .then((r) => (stop.signal.aborted ? r?.() : (release = r)))
      .catch(failed);
    v.addEventListener("error", failed);
    return () => {
      stop.abort();
      v.removeEventListener("error", failed);
      voice.current = null;
      detachElement(v);
      emptyWhenSettled(v, release);
    };
  }, [pointed]);

  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    v.preservesPitch = true;
    const sync = () => {
      const s = live.current;
      // The sound starts with the clock, which a play's start holds until its pictures go (see preroll).
      if (s.playing && holdingStart()) return;
      const t = s.playing ? publishedTime() : s.t;
      syncElement(v, { ...s, t, lead: voice.current?.routed() ? ROUTED_LEAD_S : 0 }, memo.current);
      voice.current?.apply(s.sound, t);
    };
    // Seeks asked for while seeking wait for this one to end; the last one runs.
    const seeked = () => {
      const next = v.dataset.pendingSeek;
      if (next === undefined) return;
      delete v.dataset.pendingSeek;
      v.currentTime = Number(next);
    };
    v.addEventListener("loadeddata", sync);
    v.addEventListener("seeked", seeked);
    sync();
    const off = playing ? onPublishedTime(sync) : () => undefined;
    return () => {
      off();
      v.removeEventListener("loadeddata", sync);
      v.removeEventListener("seeked", seeked);
    };
  }, [pointed, playing, playing ? 0 : time, rate, clip, sound]);

  return <audio key={pointed} ref={ref} data-clip-audio={clip.id} data-plays={copy ? "copy" : "file"} muted preload="auto" />;
}
