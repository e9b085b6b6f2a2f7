// Where the shared player's feed goes next, from what the element holds:
// how far it runs on without a gap from the playhead, whether a seek landed
// where nothing is fed (and so starts the feed over from the file's index),
// and where a run stops short of the film's end; and which files are read
// whole instead.

/** A buffered span of the element, in seconds. */
export type Span = readonly [number, number];

/** Spans closer than this count as one run: tracks cut at slightly different times. */
const SLACK_S = 0.25;

export function spansOf(ranges: TimeRanges): Span[] {
  const spans: Span[] = [];
  for (let i = 0; i < ranges.length; i += 1) spans.push([ranges.start(i), ranges.end(i)]);
  return spans;
}

/** The end of the run of spans holding `t`, or null when `t` is in none. */
function runEnd(spans: readonly Span[], t: number): number | null {
  const sorted = [...spans].sort((a, b) => a[0] - b[0]);
  let end: number | null = null;
  for (const [from, to] of sorted) {
    if (end === null) {
      if (from - SLACK_S <= t && t <= to) end = to;
    } else if (from - SLACK_S <= end) {
      end = Math.max(end, to);
    } else break;
  }
  return end;
}

/** Seconds fed without a gap from `t` on; 0 when nothing is fed at `t`. */
export function aheadOf(spans: readonly Span[], t: number): number {
  const end = runEnd(spans, t);
  return end === null ? 0 : Math.max(0, end - t);
}

/** A seek to `t` that lands outside what is fed starts the feed there. */
export function seekNeedsJump(spans: readonly Span[], t: number): boolean {
  return runEnd(spans, t) === null;
}

/**
 * Where the run from the playhead stops before the film's end and so must
 * be fed on from, or null when it reaches the end (or the length is unknown).
 */
export function gapAfter(spans: readonly Span[], t: number, duration: number): number | null {
  if (!Number.isFinite(duration) || duration <= 0) return null;
  const end = runEnd(spans, t) ?? t;
  return end < duration - SLACK_S ? end : null;
}

/** Files up to this size are read whole. */
export const WHOLE_READ_MAX = 64 * 1024 * 1024;
/**
 * MP4 and MOV files only up to this size: from about 2 MiB on, the view's
 * player cannot seek in such a blob (a decode error at the first seek, seen
 * from 3 MB on at any picture size; MP3, WAV and WebM blobs of 2.4 to 26 MB
 * seek). Fed to a Media Source they seek at any size.
 */
export const WHOLE_READ_MP4_MAX = 2 * 1024 * 1024;
const MP4_FAMILY = new Set(["mp4", "mov", "m4v", "m4a"]);

/** Whether a file of this kind and size is read whole into a blob rather than fed to a Media Source. */
export function readsWhole(ext: string, size: number, mediaSource: boolean): boolean {
  const streams = mediaSource && (MP4_FAMILY.has(ext) || ext === "webm" || ext === "mkv");
  return !streams || size <= (MP4_FAMILY.has(ext) ? WHOLE_READ_MP4_MAX : WHOLE_READ_MAX);
}
