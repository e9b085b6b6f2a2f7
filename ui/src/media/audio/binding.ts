// The editor's hold on the audio engine: one engine per page while the
// `audio` switch is on, re-made at most twice after failures, and the clock
// the viewer's playback loop adopts for the shown composition.
import { useEffect, useMemo, useReducer } from "react";
import { mediaUrlOf, proxyUrl } from "../../core/media/mediaApi";
import { engineFlag } from "../../core/model/defaults";
import type { Composition, MediaSource, TimelineClip } from "../../montage";
import type { AudioClock } from "../viewer/playLoop";
import { sharedContext } from "./context";
import { audioDemuxer } from "./demux";
import { AudioEngine } from "./engine";
import { PcmStore } from "./pcm";
import { engineAble, planEntries, sourceUrl, type UrlChoice } from "./plan";

export const MAX_REMAKES = 2;

let engine: AudioEngine | null = null;
/** Engines that failed; past MAX_REMAKES the element path plays for the page's life. */
let failures = 0;
let pcm: PcmStore | null = null;
let users = 0;
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((fn) => fn());

// Decoding at the source's rate needs a context of that rate; one per rate serves every block.
const framedContexts = new Map<number, BaseAudioContext>();
function decodeFramed(bytes: ArrayBuffer, sr: number): Promise<AudioBuffer> {
  let c = framedContexts.get(sr);
  if (!c) framedContexts.set(sr, (c = new OfflineAudioContext(1, 1, sr)));
  return c.decodeAudioData(bytes);
}

function pcmStore(ctx: AudioContext): PcmStore {
  const g = globalThis as { AudioDecoder?: typeof AudioDecoder; EncodedAudioChunk?: typeof EncodedAudioChunk };
  pcm ??= new PcmStore({
    decodeWhole: (bytes) => ctx.decodeAudioData(bytes),
    // This web view's AudioData.copyTo ends the page's process in every form
    // (planar or interleaved, any plane, in the output callback or later), so
    // the decoder only answers which configurations exist and the blocks
    // decode as framed streams.
    decodeFramed: typeof OfflineAudioContext === "undefined" ? null : decodeFramed,
    AudioDecoder: g.AudioDecoder,
    EncodedAudioChunk: g.EncodedAudioChunk,
    get demux() {
      return audioDemuxer();
    },
  });
  return pcm;
}

const hasWorklet = (ctx: AudioContext): boolean => !!(ctx as { audioWorklet?: unknown }).audioWorklet && typeof AudioWorkletNode !== "undefined";

/** The page's engine, made (or re-made after a failure) when the switch is on. */
export function engineFor(settings: unknown): AudioEngine | null {
  if (!engineFlag(settings, "audio")) {
    disposeEngine();
    return null;
  }
  if (engine && !engine.failed) return engine;
  if (engine) {
    engine.dispose();
    engine = null;
    failures++;
  }
  if (failures > MAX_REMAKES) return null;
  const ctx = sharedContext();
  if (!ctx || !hasWorklet(ctx)) return null;
  engine = new AudioEngine(ctx, pcmStore(ctx), notify);
  notify();
  return engine;
}

export const currentEngine = (): AudioEngine | null => engine;

export function disposeEngine(): void {
  if (!engine) return;
  engine.dispose();
  engine = null;
  notify();
}

export interface AudioView {
  comp: Pick<Composition, "tracks" | "clips" | "master">;
  sources: readonly MediaSource[];
  settings: unknown;
  muteAll?: boolean;
}

export interface EditorAudio extends AudioClock {
  /** Whether the engine plays this clip's sound (the element path stays silent for it). */
  owns(clip: TimelineClip): boolean;
  /** Changes whenever the engine's state does. */
  key(): string;
  ctxTimeOf(t: number): number | null;
}

const urls = (e: AudioEngine | null): UrlChoice => ({
  mediaUrl: (s) => (s.mediaId ? mediaUrlOf(s.mediaId) : null),
  proxyUrl,
  failed: (url) => e?.voiceFailed(url) === true,
});

export function editorAudio(view: () => AudioView): EditorAudio {
  // A start the engine refused leaves the clock to the wall until playback stops.
  let refused = false;
  let last = 0;
  const live = () => {
    const v = view();
    return { v, e: engineFor(v.settings) };
  };
  const plan = (e: AudioEngine) => (t0: number, t1: number) => {
    const { v } = live();
    return planEntries(v.comp, v.sources, t0, t1, { ...urls(e), muteAll: v.muteAll === true, exportOn: engineFlag(v.settings, "export") });
  };
  const usable = (rate: number) => {
    const { e } = live();
    return rate === 1 && !refused && !!e && !e.failed;
  };
  return {
    usable,
    running: () => engine?.playing === true,
    async start(t) {
      const { e } = live();
      last = t;
      if (!e) return false;
      e.setPlan(plan(e));
      const ok = await e.start(t);
      if (!ok) (refused = true), notify();
      return ok;
    },
    stop(t) {
      refused = false;
      last = t;
      engine?.stop(t);
    },
    seek(t) {
      last = t;
      const { e } = live();
      if (!e) return;
      e.setPlan(plan(e));
      if (e.playing) e.seek(t);
      else e.prefetch(t);
    },
    now: () => engine?.now() ?? last,
    owns(clip) {
      const { v, e } = live();
      if (!e || !usable(1)) return false;
      const source = v.sources.find((s) => s.id === clip.sourceId);
      return engineAble(clip, source) && !!source && sourceUrl(source, urls(e)) !== null;
    },
    key: () => (engine ? `${engine.failed ? "failed" : engine.ok() ? "ok" : "idle"}:${failures}:${refused ? "wall" : "clock"}` : `none:${failures}`),
    ctxTimeOf: (t) => engine?.ctxTimeOf(t) ?? null,
  };
}

/**
 * The binding for the editor's viewer, or null while the `audio` switch is
 * off; re-renders when the engine's state changes and lets the engine go
 * when the last editor unmounts.
 */
export function useEditorAudio(view: () => AudioView, on: boolean): EditorAudio | null {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const binding = useMemo(() => editorAudio(view), [view]);
  useEffect(() => {
    users++;
    listeners.add(bump);
    return () => {
      listeners.delete(bump);
      if (--users === 0) disposeEngine();
    };
  }, []);
  // The switch turned off: the engine goes at once, not at the next play.
  useEffect(() => {
    if (!on) disposeEngine();
  }, [on]);
  return on ? binding : null;
}
