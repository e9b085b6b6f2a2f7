// The interface's small sounds on the Web Audio API. They play only while
// sounds are on; each opens its own short-lived context on the chosen
// output, and every audio failure is swallowed: a sound is never worth an error.
import { audioChoiceOf } from "../core/model/audioChoice";

let enabled = true;
let outputId: string | null = null;

export function setSoundsEnabled(on: boolean): void {
  enabled = on;
}

export const soundsEnabled = (): boolean => enabled;

const CLOSE_AFTER_MS = 2500;

type Ctx = AudioContext & { setSinkId?: (id: string) => Promise<void> };

function openContext(): Ctx | null {
  if (!enabled) return null;
  try {
    const Make = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
    if (!Make) return null;
    const ctx = new Make() as Ctx;
    if (outputId && typeof ctx.setSinkId === "function") ctx.setSinkId(outputId).catch(() => undefined);
    setTimeout(() => {
      ctx.close().catch(() => undefined);
    }, CLOSE_AFTER_MS);
    return ctx;
  } catch {
    return null;
  }
}

interface Note {
  freq: number;
  at: number;
  type: OscillatorType;
  peak: number;
  rise: number;
  fall: number;
  /** Silence to this level by the fall time. */
  floor: number;
  stop: number;
  /** Rise exponentially instead of linearly. */
  expRise?: boolean;
}

function play(notes: readonly Note[]): void {
  const ctx = openContext();
  if (!ctx) return;
  try {
    const t0 = ctx.currentTime;
    for (const n of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = n.type;
      osc.frequency.value = n.freq;
      gain.gain.setValueAtTime(0.0001, t0 + n.at);
      if (n.expRise) gain.gain.exponentialRampToValueAtTime(n.peak, t0 + n.at + n.rise);
      else gain.gain.linearRampToValueAtTime(n.peak, t0 + n.at + n.rise);
      gain.gain.exponentialRampToValueAtTime(Math.max(n.floor, 0.0001), t0 + n.at + n.fall);
      osc.connect(gain).connect(ctx.destination);
      osc.start(t0 + n.at);
      osc.stop(t0 + n.at + n.stop);
    }
  } catch {
    // No sound this time.
  }
}

export function playBlip(dir: "up" | "down"): void {
  const up = dir === "up";
  play([{ freq: up ? 1180 : 760, at: 0, type: "sine", peak: up ? 0.035 : 0.05, rise: 0.006, fall: 0.07, floor: 0.0001, stop: 0.09 }]);
}

export function playSuccess(): void {
  play(
    [587.33, 739.99, 987.77].map((freq, i) => ({ freq, at: i * 0.09, type: "triangle" as const, peak: 0.1, rise: 0.02, fall: 0.75, floor: 0.001, stop: 0.8 })),
  );
}

export function playDueTone(): void {
  play([{ freq: 523.25, at: 0, type: "sine", peak: 0.07, rise: 0.05, fall: 0.9, floor: 0.001, stop: 1 }]);
}

export function playPomodoroEnd(): void {
  play([659.25, 880].map((freq, i) => ({ freq, at: i * 0.18, type: "sine" as const, peak: 0.14, rise: 0.03, fall: 0.6, floor: 0.001, stop: 0.6 })));
}

/** Four rising notes for an unlocked achievement. */
export function playAchievementChime(): void {
  play(
    [
      [523.25, 0],
      [659.25, 0.1],
      [783.99, 0.2],
      [1046.5, 0.32],
    ].map(([freq, at]) => ({ freq: freq!, at: at!, type: "triangle" as const, peak: 0.11, rise: 0.02, fall: 0.9, floor: 0.001, stop: 0.95, expRise: true })),
  );
}

/** The audio settings of the document; a new output device applies to the next sound. */
export function applyAudioSettings(_input: unknown, output: unknown, _micGain: unknown): void {
  outputId = audioChoiceOf(output)?.id || null;
}

/** The two-note notice of the review exchange. */
export function playNoticeChime(): void {
  play([659.25, 880].map((freq, i) => ({ freq, at: i * 0.16, type: "sine" as const, peak: 0.045, rise: 0.02, fall: 0.95 - i * 0.16, floor: 0.0001, stop: 0.95 - i * 0.16 })));
}
