// Still pictures for the engine and the GPU export, decoded once from their
// file (not taken from the page's image, which the page may not let a canvas
// or the engine read), keyed by media and size. The engine's epoch dropping
// every source drops the decoded pictures with it.
import { mediaFileUrl } from "../../core/media/mediaApi";
import type { MediaSource } from "../../montage/types";
import { handleHash } from "../engine/handleHash";
import { pictureSize } from "./pictureBytes";

export type StillPicture = HTMLImageElement | HTMLCanvasElement;

type StillSource = Pick<MediaSource, "kind" | "mediaId" | "w" | "h"> & { still?: boolean };

/** A picture source: a still file (not an image sequence). */
export const isStill = (s: Pick<MediaSource, "kind"> & { still?: boolean; mediaId?: string | null } | null | undefined): boolean =>
  !!s && !!s.mediaId && (s.kind === "still" || (s.still === true && s.kind !== "seq"));

export const stillKey = (s: StillSource): string => `${s.mediaId}@${s.w}x${s.h}`;

/** The texture handle a still is uploaded under, in the viewer and in the export, from its key. */
export const stillKeyHandle = (key: string): number => handleHash(`s:${key}`);

export const stillHandle = (s: StillSource): number => stillKeyHandle(stillKey(s));

export type StillAnswer = { picture: StillPicture; w: number; h: number } | { wait: true } | { error: string };

export interface StillDeps {
  url: (mediaId: string) => Promise<string>;
  decode: (url: string) => Promise<StillPicture>;
}

/**
 * The file as an image element: this web view uploads one to a texture with
 * the file's straight colours (no colour-space conversion), as the encoder
 * reads it. A bitmap made with premultiplyAlpha "none" is premultiplied all
 * the same here, and a semi-transparent pixel's colour comes back changed.
 */
async function decodeFile(url: string): Promise<StillPicture> {
  const got = await fetch(url);
  if (!got.ok) throw new Error(`HTTP ${got.status}`);
  const local = URL.createObjectURL(await got.blob());
  try {
    const img = new Image();
    img.src = local;
    await img.decode();
    return img;
  } finally {
    URL.revokeObjectURL(local);
  }
}

const defaultDeps: StillDeps = {
  url: (mediaId) => mediaFileUrl(mediaId),
  decode: decodeFile,
};

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e)) || "decode failed";

/** Decoded pictures at most kept; the oldest goes first. */
export const STILL_CACHE = 32;

type Entry = { done: Promise<StillPicture>; picture?: StillPicture; error?: string };

export class Stills {
  private entries = new Map<string, Entry>();
  private listeners = new Set<() => void>();
  private epoch: number | null = null;

  constructor(private readonly deps: StillDeps = defaultDeps) {}

  /** The decoded picture now, else waiting (the decode starts here and tells listeners when done), or why it failed. */
  peek(source: StillSource): StillAnswer {
    const e = this.entry(source);
    if (e.picture) {
      const [w, h] = pictureSize(e.picture);
      return { picture: e.picture, w, h };
    }
    if (e.error !== undefined) return { error: e.error };
    return { wait: true };
  }

  /** The decoded picture, decoding it once. */
  load(source: StillSource): Promise<StillPicture> {
    return this.entry(source).done;
  }

  /** Drops every picture when the engine's epoch changed (the first epoch seen drops nothing). */
  onEpoch(epoch: number): void {
    if (this.epoch !== null && epoch !== this.epoch) this.entries.clear();
    this.epoch = epoch;
  }

  /** Told when a decode finished, either way. */
  onReady(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  get size(): number {
    return this.entries.size;
  }

  private entry(source: StillSource): Entry {
    const key = stillKey(source);
    const hit = this.entries.get(key);
    if (hit) {
      // Most recently used last.
      this.entries.delete(key);
      this.entries.set(key, hit);
      return hit;
    }
    const e: Entry = { done: Promise.resolve(null as unknown as StillPicture) };
    e.done = (async () => {
      try {
        const picture = await this.deps.decode(await this.deps.url(source.mediaId!));
        const [w, h] = pictureSize(picture);
        if (!(w > 0 && h > 0)) throw new Error("empty picture");
        e.picture = picture;
        return picture;
      } catch (err) {
        e.error = message(err);
        throw new Error(e.error);
      } finally {
        for (const fn of [...this.listeners]) fn();
      }
    })();
    // A failure is kept as the entry's answer; the promise's own rejection is for `load`.
    e.done.catch(() => undefined);
    this.entries.set(key, e);
    while (this.entries.size > STILL_CACHE) this.entries.delete(this.entries.keys().next().value!);
    return e;
  }
}

export const stills = new Stills();
