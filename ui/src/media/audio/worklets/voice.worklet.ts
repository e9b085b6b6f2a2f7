// "qn-voice": one clip's sound from posted PCM blocks, sample-accurate on the
// context's frame clock, resampled by a windowed sinc and faded over 128
// frames on every start, stop and jump, and around missing data: a block that
// comes late after a seek fades in instead of starting at full level.
import { TAPS, firstTap, phaseOf, sincKernel } from "../dsp/sinc";
import { scope, type NodeOptions } from "./scope";

export const RAMP = 128;
const TRIM_SLACK = 64;

interface Mapping {
  f0: number;
  t0: number;
  rate: number;
  at: number;
  end: number;
  inp: number;
}

interface Chunk {
  s0: number;
  n: number;
  ch: Float32Array[];
}

const { AudioWorkletProcessor, registerProcessor } = scope();

export class QnVoice extends AudioWorkletProcessor {
  private chunks: Chunk[] = [];
  private srcRate: number;
  private kernel: Float32Array | null;
  private map: Mapping | null = null;
  private next: Mapping | null = null;
  private stopAt: number | null = null;
  private gain = 0;
  private ended = false;
  private starve = 0;
  private played = 0;
  private lastPos = 0;
  private lastT = 0;
  private statAt = 0;
  private cursor = 0;

  constructor(options?: unknown) {
    super(options);
    const o = (options as NodeOptions | undefined)?.processorOptions ?? {};
    const rate = typeof o.srcRate === "number" && o.srcRate > 0 ? o.srcRate : scope().sampleRate;
    this.srcRate = rate;
    this.kernel = sincKernel(scope().sampleRate, rate);
    this.port.onmessage = (e) => this.onMessage(e.data as Record<string, unknown>);
  }

  private onMessage(m: Record<string, unknown>): void {
    switch (m.type) {
      case "chunk":
        return this.insert(m as unknown as Chunk & { sr: number });
      case "play": {
        const map = m as unknown as Mapping;
        this.stopAt = null;
        if (this.map && this.gain > 0) this.next = { ...map };
        else (this.map = { ...map }), (this.next = null);
        return;
      }
      case "clip":
        for (const x of [this.map, this.next]) if (x) Object.assign(x, { at: m.at, end: m.end, inp: m.inp });
        return;
      case "stop":
        this.stopAt = typeof m.frame === "number" ? m.frame : scope().currentFrame;
        this.next = null;
        return;
      case "trim":
        return this.trim(Number(m.from), m.to === undefined || m.to === null ? Infinity : Number(m.to));
      case "end":
        this.ended = true;
        return;
    }
  }

  private insert(c: Chunk & { sr: number }): void {
    if (this.chunks.length === 0 && c.sr > 0 && c.sr !== this.srcRate) {
      this.srcRate = c.sr;
      this.kernel = sincKernel(scope().sampleRate, c.sr);
    }
    const chunk = { s0: c.s0, n: c.n, ch: c.ch };
    const i = this.chunks.findIndex((x) => x.s0 >= c.s0);
    if (i < 0) this.chunks.push(chunk);
    else if (this.chunks[i]!.s0 === c.s0) this.chunks[i] = chunk;
    else this.chunks.splice(i, 0, chunk);
  }

  private trim(from: number, to: number): void {
    const keep = this.lastPos;
    this.chunks = this.chunks.filter((c) => (c.s0 + c.n > from && c.s0 < to) || (c.s0 - TRIM_SLACK <= keep && keep < c.s0 + c.n + TRIM_SLACK));
    this.cursor = 0;
  }

  /** The chunk holding a sample index, or null. */
  private chunkAt(i: number): Chunk | null {
    const list = this.chunks;
    const hit = list[this.cursor];
    if (hit && i >= hit.s0 && i < hit.s0 + hit.n) return hit;
    let lo = 0;
    let hi = list.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const c = list[mid]!;
      if (i < c.s0) hi = mid - 1;
      else if (i >= c.s0 + c.n) lo = mid + 1;
      else return (this.cursor = mid), c;
    }
    return null;
  }

  /** Whether every sample the resampler reads at a source position is held. */
  private holds(x: number): boolean {
    if (!this.kernel) return this.chunkAt(Math.round(x)) !== null;
    const base = firstTap(x);
    return this.chunkAt(base) !== null && this.chunkAt(base + TAPS - 1) !== null;
  }

  /**
   * Whether the mapping has data now and one ramp ahead, so the level can
   * fall to nothing before a gap; outside the clip there is nothing to read.
   */
  private fed(m: Mapping, f: number, sr: number): boolean {
    const t = m.t0 + ((f - m.f0) / sr) * m.rate;
    if (t < m.at || t >= m.end) return true;
    if (!this.holds((m.inp + t - m.at) * this.srcRate)) return false;
    // The fade's last sound is the last sample held.
    const ahead = t + ((RAMP - 1) / sr) * m.rate;
    return ahead >= m.end || this.holds((m.inp + ahead - m.at) * this.srcRate);
  }

  /** Both channels at a source position, or null when data is missing. */
  private sampleAt(x: number, out: [number, number]): boolean {
    if (!this.kernel) {
      const c = this.chunkAt(Math.round(x));
      if (!c) return false;
      const i = Math.round(x) - c.s0;
      out[0] = c.ch[0]![i]!;
      out[1] = (c.ch[1] ?? c.ch[0]!)[i]!;
      return true;
    }
    const row = phaseOf(x) * TAPS;
    const base = firstTap(x);
    let l = 0;
    let r = 0;
    for (let j = 0; j < TAPS; j++) {
      const c = this.chunkAt(base + j);
      if (!c) return false;
      const i = base + j - c.s0;
      const k = this.kernel[row + j]!;
      l += c.ch[0]![i]! * k;
      r += (c.ch[1] ?? c.ch[0]!)[i]! * k;
    }
    out[0] = l;
    out[1] = r;
    return true;
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const out = outputs[0] ?? [];
    const left = out[0];
    if (!left) return true;
    const right = out[1] ?? null;
    const frames = left.length;
    const sr = scope().sampleRate;
    const f1 = scope().currentFrame;
    const s: [number, number] = [0, 0];
    for (let i = 0; i < frames; i++) {
      const f = f1 + i;
      const m = this.map;
      const live = !!m && f >= m.f0 && !this.next && (this.stopAt === null || f < this.stopAt);
      const target = live && this.fed(m!, f, sr) ? 1 : 0;
      if (target > this.gain) this.gain = Math.min(1, this.gain + 1 / RAMP);
      else if (target < this.gain) this.gain = Math.max(0, this.gain - 1 / RAMP);
      if (this.gain === 0) {
        if (this.next) (this.map = this.next), (this.next = null);
        else if (this.stopAt !== null && f >= this.stopAt) (this.map = null), (this.stopAt = null);
      }
      let v0 = 0;
      let v1 = 0;
      const cur = this.map;
      if (cur && (this.gain > 0 || live)) {
        const t = cur.t0 + ((f - cur.f0) / sr) * cur.rate;
        this.lastT = t;
        if (t >= cur.at && t < cur.end) {
          const x = (cur.inp + t - cur.at) * this.srcRate;
          this.lastPos = x;
          if (this.gain > 0 && this.sampleAt(x, s)) (v0 = s[0] * this.gain), (v1 = s[1] * this.gain), this.played++;
          // Data that comes back comes back through a fade.
          else if (this.gain > 0 || !this.holds(x)) this.starve++, (this.gain = 0);
        }
      }
      left[i] = v0;
      if (right) right[i] = v1;
    }
    if (f1 + frames - this.statAt >= sr / 4) {
      this.statAt = f1 + frames;
      this.port.postMessage({ type: "stat", frame: f1 + frames, starve: this.starve, played: this.played, t: this.lastT, g: this.gain });
    }
    return true;
  }
}

registerProcessor("qn-voice", QnVoice);
