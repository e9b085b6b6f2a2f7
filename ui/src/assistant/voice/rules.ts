// The voice features' small rules: what counts as too short, the dictation
// limit, the level meter's peaks and the history a voice turn sends.

export const CHUNK_SECONDS = 0.5;
export const SHORT_SECONDS = 0.4;
export const DICTATION_LIMIT_SECONDS = 180;
export const HISTORY_TURNS = 24;
export const METER_PEAKS = 40;

export const isShort = (seconds: number | null | undefined): boolean => !(typeof seconds === "number" && seconds >= SHORT_SECONDS);

/** Blocks gathered until half a second of sound is ready, then handed over in order. */
export class Chunker {
  private blocks: Float32Array[] = [];
  private count = 0;

  constructor(
    private readonly rate: number,
    private readonly flush: (blocks: Float32Array[]) => void,
  ) {}

  push(block: Float32Array): void {
    this.blocks.push(block);
    this.count += block.length;
    if (this.count >= this.rate * CHUNK_SECONDS) this.end();
  }

  /** Hands over what is left. */
  end(): void {
    if (this.blocks.length === 0) return;
    const blocks = this.blocks;
    this.blocks = [];
    this.count = 0;
    this.flush(blocks);
  }
}

/** The peak of every run of rate/20 samples: the meter moves 20 times a second. */
export function peaksOf(block: Float32Array, rate: number): number[] {
  const run = Math.max(1, Math.round(rate / 20));
  const out: number[] = [];
  for (let i = 0; i < block.length; i += run) {
    let peak = 0;
    const end = Math.min(block.length, i + run);
    for (let j = i; j < end; j++) peak = Math.max(peak, Math.abs(block[j]!));
    out.push(Math.min(1, peak));
  }
  return out;
}

export class LevelMeter {
  peaks: number[] = [];
  startedAt: number | null = null;
  private readonly listeners = new Set<() => void>();

  push(values: readonly number[]): void {
    this.peaks = [...this.peaks, ...values].slice(-METER_PEAKS);
    for (const l of [...this.listeners]) l();
  }

  reset(at: number | null): void {
    this.peaks = [];
    this.startedAt = at;
    for (const l of [...this.listeners]) l();
  }

  listen(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
}

export interface VoiceTurnRecord {
  role: "user" | "assistant";
  text: string;
  said?: string;
}

/** The last 24 turns as the service reads them: a user turn by its text, else what was recognised; assistant turns only with text. */
export function voiceHistory(turns: readonly VoiceTurnRecord[]): { role: string; content: string }[] {
  return turns
    .map((turn) => ({ role: turn.role, content: turn.role === "user" ? turn.text || turn.said || "" : turn.text }))
    .filter((h) => h.role === "user" || h.content !== "")
    .slice(-HISTORY_TURNS);
}

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Stops a dictation at its limit; answers the disarm. */
export function armLimit(clock: Clock, stop: () => void, seconds = DICTATION_LIMIT_SECONDS): () => void {
  const handle = clock.setTimeout(stop, seconds * 1000);
  return () => clock.clearTimeout(handle);
}

/** "осталось" is shown in the last 30 s before the limit. */
export function remaining(elapsedSeconds: number): number | null {
  const left = DICTATION_LIMIT_SECONDS - elapsedSeconds;
  return left <= 30 ? Math.max(0, Math.ceil(left)) : null;
}
