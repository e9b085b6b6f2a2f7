// The page-element path's sound: which clips' elements sound (the audible
// clips the audio engine does not play), at what level, and the routing of
// an element through its level and effect chain once the shared context runs.
import type { Composition, MediaSource, TimelineClip } from "../../montage";
import { clampSpeed, clipEnd, clipLength, clipLevel, fadeFactor, sourceTime } from "../../montage";
import { speedAnimated } from "../../montage/params/cliptime";
import { attachChain, elementRoute, setElementLevel } from "./chain";
import { sharedContext } from "./context";
import { ACOMP_MODULE } from "./modules";
import { audibleClips, fxKeyOf } from "./plan";
import { isLoaded } from "./worklets";

/** What the editor tells the element path about sound. */
export interface SoundView {
  /** The audio engine plays this clip (its element stays silent). */
  owns(clip: TimelineClip): boolean;
  /** The view mutes all playback. */
  muted(): boolean;
  /** The `export` switch: chains match the encoder's sound. */
  exportOn: boolean;
}

export interface ClipSound {
  clip: TimelineClip;
  /** Track, clip and master level, without fades. */
  level: number;
  /** The level at a timeline time, fades included. */
  levelAt(t: number): number;
  fxKey: string;
  exportOn: boolean;
}

/** A composition as the sound of the element path reads it. */
type SoundComp = Pick<Composition, "tracks" | "clips" | "master"> & { id?: string };

/** Nested compositions are entered this deep at the most, as the page draws them. */
const NESTED_DEPTH = 12;

const linearTime = (c: TimelineClip) => !c.freeze && !c.reverse && !speedAnimated(c);

/**
 * A clip of a nested composition placed on the outer timeline: where the
 * outer clip shows it, cut to the outer clip's stretch, at both speeds, with
 * both clips' sound effects (its own first). Null when none of it is heard
 * there or either time does not run straight (a freeze, a reverse, a keyed
 * speed). The fades stay with the levels, which apply both clips' own.
 */
export function liftClip(outer: TimelineClip, inner: TimelineClip): TimelineClip | null {
  if (!linearTime(outer) || !linearTime(inner)) return null;
  const so = clampSpeed(outer.speed);
  const speed = so * clampSpeed(inner.speed);
  let at = outer.at + (inner.at - outer.in) / so;
  let inp = inner.in;
  const end = Math.min(clipEnd(outer), at + clipLength(inner) / so);
  if (at < outer.at) {
    inp += (outer.at - at) * speed;
    at = outer.at;
  }
  if (!(end > at)) return null;
  const afx = [...(Array.isArray(inner.afx) ? inner.afx : []), ...(Array.isArray(outer.afx) ? outer.afx : [])];
  return { ...inner, id: `${outer.id}>${inner.id}`, at, in: inp, out: inp + (end - at) * speed, speed, fadeIn: 0, fadeOut: 0, afx };
}

/**
 * The clips whose elements sound, by id: audible clips with sound in their
 * source, unless the engine plays them (at the transport rate 1 only: at
 * another rate the engine is not the clock); the clips of a nested
 * composition (found in `comps`) as lifted onto this timeline, which the
 * engine never plays.
 */
export function elementSounds(comp: SoundComp, sources: readonly MediaSource[], view: SoundView, rate: number, comps: readonly SoundComp[] = [], depth = 0): Map<string, ClipSound> {
  const byId = new Map(sources.map((s) => [s.id, s]));
  const out = new Map<string, ClipSound>();
  const muted = view.muted();
  for (const clip of audibleClips(comp)) {
    const source = byId.get(clip.sourceId ?? "");
    if (!source || source.hasAudio === false || source.still) continue;
    const level = muted ? 0 : clipLevel(comp, clip);
    if (source.kind === "comp") {
      const inner = comps.find((c) => c.id === source.compId);
      if (!inner || depth + 1 >= NESTED_DEPTH) continue;
      for (const s of elementSounds(inner, sources, { ...view, owns: () => false }, rate, comps, depth + 1).values()) {
        const lifted = liftClip(clip, s.clip);
        if (!lifted) continue;
        const levelAt = (t: number) => level * fadeFactor(clip, t) * s.levelAt(sourceTime(clip, t));
        out.set(lifted.id, { clip: lifted, level: level * s.level, levelAt, fxKey: fxKeyOf(lifted), exportOn: view.exportOn });
      }
      continue;
    }
    if (rate === 1 && view.owns(clip)) continue;
    out.set(clip.id, { clip, level, levelAt: (t) => level * fadeFactor(clip, t), fxKey: fxKeyOf(clip), exportOn: view.exportOn });
  }
  return out;
}

/** The sound state of one element, as its `data-sound` attribute tells it. */
export type SoundState = "off" | "direct" | "chain" | "plain";

/**
 * Keeps one element's sound: muted without a sound; routed through the
 * clip's chain once the shared context runs (rebuilt when the effects
 * change, or when the compressor processor has loaded); before that, or
 * when the element cannot be routed, at its own volume.
 */
export class ElementSound {
  private built: string | null = null;

  constructor(private readonly media: HTMLMediaElement) {
    // Made now, so the first press that plays also resumes it.
    sharedContext();
  }

  apply(sound: ClipSound | null, t: number): SoundState {
    const v = this.media;
    if (!sound) {
      v.muted = true;
      return this.mark("off");
    }
    const ctx = sharedContext();
    if (ctx && ctx.state === "running") {
      const key = `${sound.fxKey}|${sound.exportOn && isLoaded(ctx, ACOMP_MODULE) ? "acomp" : ""}`;
      if (key !== this.built) {
        attachChain(ctx, v, sound.clip, sound.exportOn);
        this.built = key;
      }
    }
    // A level that cannot be read (a malformed gain) silences rather than stopping the sync.
    const read = sound.levelAt(t);
    const level = Number.isFinite(read) ? Math.max(0, read) : 0;
    if (setElementLevel(v, level)) v.volume = 1;
    else v.volume = Math.min(1, level);
    v.muted = false;
    const route = elementRoute(v);
    return this.mark(route === "none" ? "direct" : route);
  }

  /** Whether the element's sound goes through the graph now. */
  routed(): boolean {
    return elementRoute(this.media) !== "none";
  }

  private mark(s: SoundState): SoundState {
    if (this.media.dataset.sound !== s) this.media.dataset.sound = s;
    return s;
  }
}
