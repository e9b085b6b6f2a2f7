// The composition's sound on the page-element path: a hidden audio element
// for every clip that sounds at the shown time (nested compositions' clips
// among them), and while playing for those starting within the warm-up
// time, mounted silent at their start. It stands beside whatever draws the
// picture (the layers, a cached chunk, the GPU path), so a change of drawer
// does not cut the sound.
import { useMemo } from "react";
import type { Composition, MontageProject } from "../../montage/types";
import { clipEnd } from "../../montage/cliptime";
import { elementSounds, type SoundView } from "../audio/elementSound";
import { ClipAudio } from "./ClipAudio";
import type { AudioClock } from "./playLoop";

/** How far ahead clips are mounted while playing. */
export const WARM_S = 0.5;

export interface FrameSoundProps {
  comp: Composition;
  project: MontageProject;
  time: number;
  playing: boolean;
  rate: number;
  /** The audio engine while it is the clock. */
  audio: AudioClock | null;
  view: SoundView;
}

export function FrameSound({ comp, project, time, playing, rate, audio, view }: FrameSoundProps) {
  const sounds = useMemo(() => elementSounds(comp, project.sources, view, rate, project.timelines), [view, comp, project.sources, project.timelines, rate]);
  const byId = useMemo(() => new Map(project.sources.map((s) => [s.id, s])), [project.sources]);
  const ahead = playing ? time + WARM_S : time;
  return (
    <>
      {[...sounds.values()].map((sound) => {
        const { clip } = sound;
        const source = byId.get(clip.sourceId ?? "");
        if (!source || !(clip.at <= ahead && time < clipEnd(clip))) return null;
        const warm = clip.at > time;
        return <ClipAudio key={clip.id} clip={clip} source={source} time={warm ? clip.at : time} playing={playing && !warm} rate={rate} audio={audio} sound={warm ? null : sound} />;
      })}
    </>
  );
}
