// Frames decoded ahead of the playhead, kept as they came out of the decoder:
// copying one into a texture costs the page a good part of a frame, and most
// of them are passed over before a draw wants them, so a frame is copied only
// once a draw asks for it. Bounded by count; the oldest go first.

/** Decoded frames held at most, over all files. */
export const HELD_MAX = 24;

interface Held {
  url: string;
  p: number;
  frame: VideoFrame;
}

export class HeldFrames {
  /** Insertion order is age: the first entry is closed first. */
  private frames = new Map<string, Held>();

  constructor(
    private close: (frame: VideoFrame) => void,
    private max = HELD_MAX,
  ) {}

  get size(): number {
    return this.frames.size;
  }

  has(key: string): boolean {
    return this.frames.has(key);
  }

  /** Keeps a frame under its key; one already there, or the oldest past the bound, is closed. */
  put(key: string, url: string, p: number, frame: VideoFrame): void {
    const old = this.frames.get(key);
    if (old) this.drop(key, old);
    this.frames.set(key, { url, p, frame });
    for (const [k, h] of this.frames) {
      if (this.frames.size <= this.max) break;
      this.drop(k, h);
    }
  }

  /** Hands a frame over to the caller, who closes it. */
  take(key: string): VideoFrame | undefined {
    const h = this.frames.get(key);
    if (!h) return undefined;
    this.frames.delete(key);
    return h.frame;
  }

  /** The latest frame of a file before p, at most `within` frames before it. */
  latestBefore(url: string, p: number, within: number): number | undefined {
    let best: number | undefined;
    for (const h of this.frames.values()) if (h.url === url && h.p < p && p - h.p <= within && (best === undefined || h.p > best)) best = h.p;
    return best;
  }

  /** Closes the frames of a file that lie more than `within` frames before p. */
  closeBefore(url: string, p: number, within: number): void {
    for (const [k, h] of this.frames) if (h.url === url && h.p < p - within) this.drop(k, h);
  }

  clear(): void {
    for (const [k, h] of this.frames) this.drop(k, h);
  }

  private drop(key: string, h: Held): void {
    this.frames.delete(key);
    this.close(h.frame);
  }
}
