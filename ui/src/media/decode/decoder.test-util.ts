// Test helpers of the decoders: the small encoded files of testdata/, a
// reader over a buffer, and a stand-in for the web view's VideoDecoder that
// takes chunks, holds two back as a decoder with B-frames does, and gives
// frames out in presentation order; a flush gives out the rest. A queued
// one takes its chunks a task later, as the web view's does.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { RangeReader } from "./rangeRead";

/** A file of testdata/ (see its README for how each was made). */
export const fixture = (name: string): ArrayBuffer => {
  const b = readFileSync(join(__dirname, "testdata", name));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
};

/** A reader over a buffer that records the ranges asked for. */
export function bufferReader(buf: ArrayBuffer, asked: [number, number][] = []): RangeReader {
  return async (_url, a, b) => {
    asked.push([a, b]);
    return { buf: buf.slice(a, Math.min(b, buf.byteLength)), size: buf.byteLength };
  };
}

export interface FakeChunk {
  type: "key" | "delta";
  timestamp: number;
  duration: number;
  data: Uint8Array;
}

export class FakeChunkClass {
  type: "key" | "delta";
  timestamp: number;
  duration: number;
  data: Uint8Array;
  constructor(init: FakeChunk) {
    this.type = init.type;
    this.timestamp = init.timestamp;
    this.duration = init.duration;
    this.data = init.data;
  }
}

export interface FakeFrame {
  timestamp: number;
  format: string | null;
  visibleRect: { width: number; height: number };
  displayWidth: number;
  displayHeight: number;
  colorSpace: { matrix: string | null; fullRange: boolean | null };
  closes: number;
  allocationSize(): number;
  copyTo(buf: ArrayBuffer): Promise<{ offset: number; stride: number }[]>;
  close(): void;
}

/** A decoded frame of three planes (two bytes a sample for the 10-bit formats). */
export const fakeFrame = (timestamp: number, w: number, h: number, format = "I420", matrix: string | null = "bt709"): FakeFrame => {
  const k = format.includes("P10") ? 2 : 1;
  const cw = Math.ceil(w / 2) * k;
  const ch = Math.ceil(h / 2);
  return {
    timestamp,
    format,
    visibleRect: { width: w, height: h },
    displayWidth: w,
    displayHeight: h,
    colorSpace: { matrix, fullRange: false },
    closes: 0,
    allocationSize: () => w * k * h + 2 * cw * ch,
    copyTo: async () => [
      { offset: 0, stride: w * k },
      { offset: w * k * h, stride: cw },
      { offset: w * k * h + cw * ch, stride: cw },
    ],
    close() {
      this.closes++;
      this.format = null;
    },
  };
};

export class FakeDecoder extends EventTarget {
  static supported = (_cfg: { codec: string; hardwareAcceleration: string }) => true;
  static made: FakeDecoder[] = [];
  static frames: FakeFrame[] = [];
  static format = "I420";
  static matrix: string | null = "bt709";
  /** Frames held back before one comes out. */
  static hold = 2;
  /** Chunks wait in the decode queue until a later task takes them. */
  static queued = false;
  static reset() {
    FakeDecoder.hold = 2;
    FakeDecoder.queued = false;
    FakeDecoder.made = [];
    FakeDecoder.frames = [];
    FakeDecoder.supported = () => true;
    FakeDecoder.format = "I420";
    FakeDecoder.matrix = "bt709";
  }
  static async isConfigSupported(cfg: { codec: string; hardwareAcceleration: string }) {
    return { supported: FakeDecoder.supported(cfg) };
  }

  state: "unconfigured" | "configured" | "closed" = "unconfigured";
  decodeQueueSize = 0;
  cfg: { codedWidth: number; codedHeight: number; hardwareAcceleration: string } | null = null;
  chunks: FakeChunk[] = [];
  configures = 0;
  resets = 0;
  private held: number[] = [];
  private waiting: FakeChunk[] = [];
  private needKey = true;
  private output: (f: FakeFrame) => void;

  constructor(init: { output: (f: FakeFrame) => void; error: (e: unknown) => void }) {
    super();
    this.output = init.output;
    FakeDecoder.made.push(this);
  }
  configure(cfg: { codedWidth: number; codedHeight: number; hardwareAcceleration: string }) {
    this.cfg = cfg;
    this.state = "configured";
    this.needKey = true;
    this.configures++;
  }
  decode(chunk: FakeChunk) {
    if (this.state !== "configured") throw new Error("not configured");
    if (this.needKey && chunk.type !== "key") throw new Error("key frame needed");
    this.needKey = false;
    this.chunks.push(chunk);
    if (!FakeDecoder.queued) return this.take(chunk);
    this.waiting.push(chunk);
    this.decodeQueueSize++;
    setTimeout(() => this.takeWaiting(), 0);
  }
  async flush() {
    await Promise.resolve();
    this.takeWaiting();
    while (this.held.length > 0) this.give();
    this.needKey = true;
  }
  reset() {
    this.waiting = [];
    this.decodeQueueSize = 0;
    this.held = [];
    this.chunks = [];
    this.resets++;
    this.state = "unconfigured";
  }
  close() {
    this.waiting = [];
    this.decodeQueueSize = 0;
    this.held = [];
    this.state = "closed";
  }
  private take(chunk: FakeChunk) {
    this.held.push(chunk.timestamp);
    while (this.held.length > FakeDecoder.hold) this.give();
  }
  private takeWaiting() {
    if (this.waiting.length === 0) return;
    for (const c of this.waiting.splice(0)) {
      this.decodeQueueSize--;
      this.take(c);
    }
    this.dispatchEvent(new Event("dequeue"));
  }
  private give() {
    this.held.sort((a, b) => a - b);
    const ts = this.held.shift()!;
    const f = fakeFrame(ts, this.cfg!.codedWidth, this.cfg!.codedHeight, FakeDecoder.format, FakeDecoder.matrix);
    FakeDecoder.frames.push(f);
    this.output(f);
  }
}
