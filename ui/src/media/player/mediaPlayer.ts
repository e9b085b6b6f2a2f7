// One shared way to play a file of the disk in a media element. The web
// view's player takes no custom scheme, so a small file is read whole into a
// blob (an MP4 only a very small one), and a larger one is fed to a Media Source from ranged asset requests,
// staying a minute ahead of the playhead; plain MP4 and MOV files are cut
// into fragments by MP4Box.js on the way.
import type { Movie } from "mp4box";
import { mp4box } from "../decode/mp4boxLib";
import { assetUrl } from "../../core/media/assetUrl";
import { mediaApi } from "../../core/native/media";
import { shellApi } from "../../core/native/shell";
import { fileSize } from "../../core/media/fileReads";
import { WHOLE_READ_MAX, aheadOf, gapAfter, readsWhole, seekNeedsJump, spansOf } from "./mediaFeed";
import { extOf } from "../../core/media/kinds";
import { trackInits } from "./fragmentInit";
import { fileObjectUrl } from "../../core/media/fileReads";

const CHUNK = 8 * 1024 * 1024;
const AHEAD_S = 60;
const ROOM_POLL_MS = 500;

export type Release = () => void;

interface Feed {
  media: HTMLMediaElement;
  source: MediaSource;
  url: string;
  size: number;
  stopped: () => boolean;
  /** Seconds to hold past the playhead now. */
  lead: () => number;
}

async function range(url: string, from: number, to: number): Promise<ArrayBuffer> {
  const res = await fetch(url, { headers: { Range: `bytes=${from}-${to}` } });
  if (res.status !== 206 && res.status !== 200) throw new Error(`${res.status} ${res.statusText}`.trim());
  return res.arrayBuffer();
}

/** Appends one piece once the buffer is free; pieces of one buffer go in order. */
function appender(buffer: SourceBuffer): (bytes: ArrayBuffer) => Promise<void> {
  let chain: Promise<void> = Promise.resolve();
  return (bytes) => {
    chain = chain.then(
      () =>
        new Promise<void>((resolve, reject) => {
          const done = () => {
            buffer.removeEventListener("updateend", done);
            buffer.removeEventListener("error", failed);
            resolve();
          };
          const failed = () => {
            buffer.removeEventListener("updateend", done);
            buffer.removeEventListener("error", failed);
            reject(new Error("append failed"));
          };
          buffer.addEventListener("updateend", done);
          buffer.addEventListener("error", failed);
          buffer.appendBuffer(bytes);
        }),
    );
    return chain;
  };
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Waits while the element holds more than a minute past the playhead, or until `wake` answers true. */
async function room(feed: Feed, wake: () => boolean = () => false): Promise<void> {
  while (!feed.stopped() && !wake() && aheadOf(spansOf(feed.media.buffered), feed.media.currentTime) > feed.lead()) {
    if (feed.lead() < AHEAD_S) feed.media.dataset.feedHeld = "1";
    await pause(ROOM_POLL_MS);
  }
  delete feed.media.dataset.feedHeld;
}

/** Reads the file in pieces, in order, handing each to `take`. */
async function readAll(feed: Feed, take: (bytes: ArrayBuffer, at: number) => Promise<void>): Promise<void> {
  for (let at = 0; at < feed.size && !feed.stopped(); ) {
    const bytes = await range(feed.url, at, Math.min(feed.size, at + CHUNK) - 1);
    if (bytes.byteLength === 0) break;
    await take(bytes, at);
    at += bytes.byteLength;
  }
}

const endStream = (source: MediaSource): void => {
  if (source.readyState === "open") source.endOfStream();
};

async function feedDirect(feed: Feed, type: string, duration: number | null): Promise<void> {
  setDuration(feed.source, duration);
  const buffer = feed.source.addSourceBuffer(type);
  const append = appender(buffer);
  await readAll(feed, async (bytes) => {
    await append(bytes);
    await room(feed);
  });
  endStream(feed.source);
}

/** The MSE types of the tracks MP4Box found that this view plays. */
export function fragmentTypes(info: Pick<Movie, "tracks">): { id: number; type: string }[] {
  return info.tracks
    .map((track) => ({ id: track.id, type: `${track.type === "audio" ? "audio" : "video"}/mp4; codecs="${track.codec}"` }))
    .filter((t) => typeof MediaSource !== "undefined" && MediaSource.isTypeSupported(t.type));
}

/**
 * Cuts the MP4 into fragments as it is read. A seek where nothing is fed
 * starts the reads over at the key frame before it, from the file's index;
 * a run that stops short of the end (a seek back past such a jump) is fed
 * on once the reads are idle.
 */
async function feedFragments(feed: Feed): Promise<void> {
  const { createFile, MP4BoxBuffer } = await mp4box();
  const file = createFile();
  const buffers: SourceBuffer[] = [];
  const appends = new Map<SourceBuffer, (bytes: ArrayBuffer) => Promise<void>>();
  let failure: Error | null = null;
  let pending: Promise<void> = Promise.resolve();
  let ready = false;
  let jumpTo: number | null = null;
  // The largest shift of a track's times into the element's: a jump to an element time reads from the file time before it for every track.
  let shift = 0;
  const queue = (buffer: SourceBuffer, bytes: ArrayBuffer) => {
    const one = appends.get(buffer)!(bytes).catch((e: unknown) => {
      failure ??= e instanceof Error ? e : new Error(String(e));
    });
    pending = Promise.all([pending, one]).then(() => undefined);
  };
  file.onError = (_module, message) => (failure ??= new Error(message));
  file.onReady = (info) => {
    setDuration(feed.source, info.timescale > 0 ? info.duration / info.timescale : null);
    for (const { id, type } of fragmentTypes(info)) {
      const buffer = feed.source.addSourceBuffer(type);
      buffers.push(buffer);
      appends.set(buffer, appender(buffer));
      file.setSegmentOptions(id, buffer, { nbSamples: 250 });
    }
    if (buffers.length === 0) failure = new Error("no track this view plays");
    const inits = trackInits(file, info);
    for (const init of inits) {
      const buffer = init.user as SourceBuffer;
      buffer.timestampOffset = init.offset;
      queue(buffer, init.buffer);
    }
    shift = inits.length > 0 ? Math.max(...inits.map((x) => x.offset)) : 0;
    file.start();
    ready = true;
  };
  file.onSegment = (_id, user, buffer) => queue(user as SourceBuffer, buffer);
  const onSeeking = () => {
    if (ready && seekNeedsJump(spansOf(feed.media.buffered), feed.media.currentTime)) jumpTo = feed.media.currentTime;
  };
  feed.media.addEventListener("seeking", onSeeking);
  // The reads, bounded: every jump may read the file once more.
  const once = Math.ceil(feed.size / CHUNK) * 3 + 8;
  let most = once;
  let filled = -1;
  let ended = false;
  const jump = (time: number) => {
    const { offset, time: key } = file.seek(Math.max(0, time - shift), true);
    feed.media.dataset.feedFrom = (key + shift).toFixed(2);
    most += once;
    ended = false;
    return offset;
  };
  try {
    // MP4Box answers where it wants to read next: past a media box whose
    // index comes later, and back to it once the index is read.
    for (let at = 0, reads = 0; !feed.stopped(); ) {
      if (failure) throw failure;
      if (jumpTo !== null) {
        at = jump(jumpTo);
        jumpTo = null;
        filled = -1;
      }
      if (at >= feed.size || reads >= most) {
        if (!ended) {
          file.flush();
          await pending;
          if (failure) throw failure;
          endStream(feed.source);
          ended = true;
        }
        const gap = ready ? gapAfter(spansOf(feed.media.buffered), feed.media.currentTime, feed.media.duration) : null;
        if (gap !== null && gap > filled + 0.5 && reads < most) {
          filled = gap;
          at = jump(gap);
          continue;
        }
        await pause(ROOM_POLL_MS);
        continue;
      }
      const bytes = await range(feed.url, at, Math.min(feed.size, at + CHUNK) - 1);
      reads += 1;
      if (bytes.byteLength === 0) {
        at = feed.size;
        continue;
      }
      const next = file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(bytes, at));
      await pending;
      await room(feed, () => jumpTo !== null);
      at = Number.isFinite(next) && next !== at ? next : at + bytes.byteLength;
    }
  } finally {
    feed.media.removeEventListener("seeking", onSeeking);
  }
}

const WEBM_CODECS = new Set(["vp8", "vp9", "av1", "opus", "vorbis"]);

/** The WebM type with the codecs the probe names, and the length, so the controls show a time line. */
async function webmType(path: string, kind: "video" | "audio"): Promise<{ type: string; duration: number | null }> {
  const info = await mediaApi.probe(path).catch(() => null);
  const codecs = [info?.codec, info?.audio_codec].map((c) => String(c ?? "").toLowerCase()).filter((c) => WEBM_CODECS.has(c));
  return { type: `${kind}/webm${codecs.length > 0 ? `; codecs="${codecs.join(",")}"` : ""}`, duration: info?.duration ?? null };
}

function setDuration(source: MediaSource, seconds: number | null | undefined): void {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0 || source.readyState !== "open") return;
  try {
    source.duration = seconds;
  } catch {
    // A buffer still updating; the end of the stream sets it then.
  }
}

/**
 * The view's player leaves a file read whole at "future data" and never
 * reaches the state where it runs the autoplay itself, so an element set to
 * play at once is started when it can play. Answers what drops the wait.
 */
function startsWhenReady(media: HTMLMediaElement): () => void {
  const start = () => {
    if (media.autoplay && media.paused) void media.play().catch(() => undefined);
  };
  media.addEventListener("canplay", start, { once: true });
  return () => media.removeEventListener("canplay", start);
}

const NOTHING: Release = () => undefined;

/**
 * Sets the element to play the file at `path`; answers what stops it. A
 * failure of the feed ends the stream with a decode error, so the element
 * reports it as its own error. Once `signal` is aborted the element is left
 * alone: a caller re-pointing it must not have an older file land after the
 * newer one.
 */
export async function playInto(
  media: HTMLMediaElement,
  path: string,
  opts: { size?: number; kind: "video" | "audio"; signal?: AbortSignal; holdWhilePaused?: boolean },
): Promise<Release> {
  const gone = () => opts.signal?.aborted === true;
  await shellApi.allowAssetPath(path).catch(() => undefined);
  const size = opts.size && opts.size > 0 ? opts.size : await fileSize(path);
  if (gone()) return NOTHING;
  const ext = extOf(path);
  if (readsWhole(ext, size, typeof MediaSource !== "undefined")) {
    if (size > WHOLE_READ_MAX) {
      media.src = assetUrl(path);
      return () => media.removeAttribute("src");
    }
    const url = await fileObjectUrl(path);
    if (gone()) {
      URL.revokeObjectURL(url);
      return NOTHING;
    }
    const stopStart = startsWhenReady(media);
    media.src = url;
    return () => {
      stopStart();
      URL.revokeObjectURL(url);
    };
  }
  const source = new MediaSource();
  const url = URL.createObjectURL(source);
  let stopped = false;
  // Many players side by side: a paused one keeps what it has (its first picture) rather than a minute.
  const lead = () => (opts.holdWhilePaused && media.paused ? 0 : AHEAD_S);
  const feed: Feed = { media, source, url: assetUrl(path), size, stopped: () => stopped, lead };
  source.addEventListener(
    "sourceopen",
    () => {
      const run = ext === "webm" || ext === "mkv" ? webmType(path, opts.kind).then((w) => feedDirect(feed, w.type, w.duration)) : feedFragments(feed);
      run.catch(() => {
        if (source.readyState === "open") source.endOfStream("decode");
      });
    },
    { once: true },
  );
  media.src = url;
  return () => {
    stopped = true;
    URL.revokeObjectURL(url);
  };
}
