// Streamed answer sound: every piece plays as its own buffer, right after
// the one before it (never sooner than 0.1 s from now), and `hush` stops
// everything scheduled at once.
import { PcmStream, VOICE_RATE } from "./pcm";

export interface PlaybackTarget {
  readonly currentTime: number;
  readonly sampleRate: number;
  readonly destination: AudioNode;
  createBuffer(channels: number, length: number, rate: number): AudioBuffer;
  createBufferSource(): AudioBufferSourceNode;
}

export const LEAD_SECONDS = 0.1;

export class VoicePlayback {
  private readonly stream = new PcmStream();
  private end = 0;
  private readonly playing = new Set<AudioBufferSourceNode>();

  constructor(private readonly ctx: PlaybackTarget) {}

  /** Answers when the piece starts, or null when it held no whole sample. */
  play(piece: Uint8Array): number | null {
    const samples = this.stream.push(piece);
    if (samples.length === 0) return null;
    const buffer = this.ctx.createBuffer(1, samples.length, VOICE_RATE);
    buffer.getChannelData(0).set(samples);
    const source = this.ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(this.ctx.destination);
    const at = Math.max(this.ctx.currentTime + LEAD_SECONDS, this.end);
    source.onended = () => this.playing.delete(source);
    source.start(at);
    this.playing.add(source);
    this.end = at + samples.length / VOICE_RATE;
    return at;
  }

  hush(): void {
    for (const source of [...this.playing]) {
      try {
        source.stop();
      } catch {
        // already ended
      }
    }
    this.playing.clear();
    this.stream.reset();
    this.end = 0;
  }
}
