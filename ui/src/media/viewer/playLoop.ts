// The playback loop on animation frames: the audio engine is the clock while
// it runs at 1×, the wall clock otherwise; loops and the end are handled here.
import { PREROLL_MAX_MS, setHoldingStart, startingPictures, takeStartLead } from "./preroll";
import { publishTime } from "./timeStore";
import { advance, loopRange } from "./transport";

/** What the audio graph offers the loop; the audio issue provides it. */
export interface AudioClock {
  usable(rate: number): boolean;
  running(): boolean;
  start(t: number): Promise<boolean>;
  stop(t: number): void;
  seek(t: number): void;
  now?(): number;
}

export interface LoopInput {
  time: number;
  rate: number;
  length: number;
  loop: boolean;
  range: { a: number; b: number } | null;
  audio: AudioClock | null;
  onTime: (t: number) => void;
  onStop: (t: number) => void;
}

/**
 * How long the loop holds its time for the audio engine to start. A start
 * can take seconds on a loaded machine (the worklet module, the context's
 * resume) while the video elements play on: past this the time runs on the
 * wall clock, and the engine is seeked to it once it runs.
 */
export const START_HOLD_MS = 300;

/** Starts the loop; answers what stops it (stopping the audio at the current time). */
export function startPlayLoop(input: () => LoopInput, start: number): () => void {
  let time = start;
  let last = performance.now();
  let outside = input().time;
  let starting = false;
  let startAsked = 0;
  let startTime = 0;
  let resync = false;
  let raf = 0;
  let audio: AudioClock | null = null;
  // Until the pictures asked to play have started (see preroll); a scrub ends the wait.
  const began = last;
  takeStartLead();
  let prerolled = false;
  let framesRun = 0;
  const stopAudio = () => {
    if (audio?.running()) audio.stop(time);
  };
  const frame = (now: number) => {
    const s = input();
    const dt = Math.max(0, (now - last) / 1000);
    last = now;
    // A seek from outside (the ruler, a key) while playing moves the loop there.
    const scrubbed = Math.abs(s.time - outside) > 1e-6;
    if (scrubbed) time = s.time;
    outside = s.time;
    if (s.audio !== audio) stopAudio(), (audio = s.audio);
    // The first frame may come before the clips have asked their elements to play.
    framesRun += 1;
    const held = !prerolled;
    prerolled ||= scrubbed || (framesRun > 1 && startingPictures() === 0) || now - began >= PREROLL_MAX_MS;
    // Stepped as the time is, so a lead past a loop's end wraps.
    const lead = held && prerolled && !scrubbed ? takeStartLead() : 0;
    if (!prerolled) {
      setHoldingStart(true);
      publishTime(time);
      raf = requestAnimationFrame(frame);
      return;
    }
    if (lead > 0) time = advance(time, time + lead, s.length, s.loop ? loopRange(s.range, s.length) : null).time;
    let next = time + dt * s.rate;
    // The engine's start holds the time as the pictures' start does: the sound elements wait for the clock with
    // it, or they would play on ahead of a standing time (by a whole frame's wait on a loaded machine).
    let engineHeld = false;
    if (audio && audio.usable(s.rate)) {
      if (!audio.running() && !starting) {
        starting = true;
        startAsked = now;
        startTime = time;
        void audio.start(time).finally(() => ((starting = false), (resync = true)));
      }
      engineHeld = starting && now - startAsked < START_HOLD_MS;
      if (starting) next = engineHeld ? time : time + dt * s.rate;
      else if (audio.running()) {
        // The engine starts where it was asked to; the time may have run on since.
        if (scrubbed || (resync && Math.abs(time - startTime) > 1e-6)) audio.seek(time);
        resync = false;
        next = audio.now ? audio.now() : time;
      }
    } else if (audio?.running()) audio.stop(time);
    setHoldingStart(engineHeld);
    const step = advance(time, next, s.length, s.loop ? loopRange(s.range, s.length) : null);
    time = step.time;
    if (step.wrapped) audio?.seek(time);
    publishTime(time);
    if (!step.playing) {
      stopAudio();
      s.onTime(time);
      s.onStop(time);
      raf = 0;
      return;
    }
    raf = requestAnimationFrame(frame);
  };
  publishTime(start);
  setHoldingStart(true);
  raf = requestAnimationFrame(frame);
  return () => {
    setHoldingStart(false);
    if (raf) cancelAnimationFrame(raf);
    raf = 0;
    stopAudio();
  };
}
