// The clips the audio engine plays for a stretch of the timeline, with their
// source URL, placement, level and effect key.
import { carriedIn } from "../../montage/export/emit";
import { clipEnd, clipLevel, clipShowsIn, fadeFactor, trackPlays, type Composition, type MediaSource, type TimelineClip } from "../../montage";
import { speedAnimated } from "../../montage/params/cliptime";
import { audioFxOf } from "../../montage/effects/audio";
import { buildChain, chainFlags, chainSpec, noteChain, type BuiltChain } from "./chain";

export interface PlanEntry {
  id: string;
  url: string;
  at: number;
  end: number;
  inp: number;
  levelAt: (t: number) => number;
  fxKey: string;
  /** The source's probe, for the whole-file bound. */
  hint: { duration: number };
  /** Builds the clip's connected effect nodes in a context. */
  fxNodes: (ctx: BaseAudioContext) => BuiltChain;
  /** Reports the built chain (its compressor's reduction) for the meter. */
  onFx: (chain: BuiltChain) => void;
}

/** Whether the engine can play the clip: plain speed 1 media with sound. */
export function engineAble(clip: TimelineClip, source: MediaSource | undefined): boolean {
  if (clip.freeze || clip.gen || clip.reverse || speedAnimated(clip)) return false;
  if (clip.speed !== undefined && clip.speed !== 1) return false;
  if (!source || source.kind !== "media" || source.still || source.hasAudio === false) return false;
  return !!source.mediaId;
}

export interface UrlChoice {
  /** The media file's URL, or null while it is being resolved. */
  mediaUrl(source: MediaSource): string | null;
  proxyUrl(path: string | null): string | null;
  failed(url: string): boolean;
}

/** The media URL; the audio copy when that has failed or is not resolved yet. */
export function sourceUrl(source: MediaSource, u: UrlChoice): string | null {
  const media = u.mediaUrl(source);
  if (media && !u.failed(media)) return media;
  const copy = u.proxyUrl(source.aproxy);
  return copy && !u.failed(copy) ? copy : null;
}

/** The clip's active audio effects as a key that changes with them. */
export const fxKeyOf = (clip: TimelineClip): string => JSON.stringify(audioFxOf(clip).filter((fx) => fx.on));

/** Clips whose sound plays: shown video clips not carried by an audio clip, and audio tracks that play. */
export function audibleClips(comp: Pick<Composition, "tracks" | "clips">): TimelineClip[] {
  const byId = new Map(comp.tracks.map((t) => [t.id, t]));
  const shows = clipShowsIn(comp);
  const carried = carriedIn(comp);
  return comp.clips.filter((c) => {
    const track = byId.get(c.trackId ?? "");
    if (!track || c.muted) return false;
    if (track.kind === "video") return shows(c) && !carried(c);
    return track.kind === "audio" && !track.hidden && !c.hidden && trackPlays(comp.tracks, track);
  });
}

export function planEntries(
  comp: Pick<Composition, "tracks" | "clips" | "master">,
  sources: readonly MediaSource[],
  t0: number,
  t1: number,
  u: UrlChoice & { muteAll?: boolean; exportOn?: boolean },
): PlanEntry[] {
  const byId = new Map(sources.map((s) => [s.id, s]));
  const out: PlanEntry[] = [];
  for (const clip of audibleClips(comp)) {
    const end = clipEnd(clip);
    if (!(clip.at < t1 && end > t0)) continue;
    const source = byId.get(clip.sourceId ?? "");
    if (!engineAble(clip, source)) continue;
    const url = sourceUrl(source!, u);
    if (!url) continue;
    const level = clipLevel(comp, clip);
    out.push({
      id: clip.id,
      url,
      at: clip.at,
      end,
      inp: clip.in,
      levelAt: (t) => (u.muteAll ? 0 : level * fadeFactor(clip, t)),
      fxKey: fxKeyOf(clip),
      hint: { duration: source!.duration },
      fxNodes: (ctx) => buildChain(ctx, chainSpec(clip, chainFlags(ctx, u.exportOn === true))),
      onFx: (chain) => noteChain(clip.id, chain),
    });
  }
  return out;
}
