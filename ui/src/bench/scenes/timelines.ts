// Synthetic timeline documents for the editor scenes.

type Rec = Record<string, unknown>;

export interface TimelineDoc {
  v: 2;
  sources: Rec[];
  bins: Rec[];
  timelines: Rec[];
  activeId: string;
  openComps: string[];
}

/** 8 random base-36 characters. */
export const randomSuffix = (n = 8): string =>
  Array.from({ length: n }, () => Math.floor(Math.random() * 36).toString(36)).join("");

export const track = (id: string, name: string): Rec => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

export const source = (id: string, mediaId: string, duration: number, w: number, h: number, hasAudio: boolean): Rec => ({
  id,
  binId: null,
  kind: "media",
  mediaId,
  compId: null,
  seq: null,
  name: id,
  duration,
  w,
  h,
  fps: 25,
  hasAudio,
  hasVideo: true,
  proxy: null,
  peaks: null,
  aproxy: null,
});

function doc(sources: Rec[], timeline: Rec): TimelineDoc {
  return { v: 2, sources, bins: [], timelines: [timeline], activeId: String(timeline.id), openComps: [String(timeline.id)] };
}

const timeline = (id: string, tracks: Rec[], clips: Rec[]): Rec => ({ id, name: "Стенд", fps: 25, w: 1920, h: 1080, snap: true, tracks, clips });

export const STAND_MEDIA_ID = "bm1";

type Size = { w: number; h: number };

// The frame size of each sample as probed when its row was made: a source
// recorded smaller than its file mounts more live elements than the budget
// allows until the first one has decoded a frame.
const sampleSizes = new Map<string, Size>();
const UNPROBED = { w: 1920, h: 1080 } as const;

export function noteSampleSize(mediaId: string, w: number, h: number): void {
  if (w > 0 && h > 0) sampleSizes.set(mediaId, { w, h });
  else sampleSizes.delete(mediaId);
}

/** The sample's probed frame size; the one given (1920 × 1080) when it was not probed. */
export const sampleSize = (mediaId: string, unprobed: Size = UNPROBED): Size => sampleSizes.get(mediaId) ?? unprobed;

/** The clip source "bsrc" over a sample, at its own frame size. */
export function sampleSource(mediaId: string, duration: number, unprobed?: Size): Rec {
  const { w, h } = sampleSize(mediaId, unprobed);
  return source("bsrc", mediaId, duration, w, h, true);
}

/** n clips of 4 s, 4.2 s apart, ceil(n / t) to a track, over the stand media record. */
export function makeEdit(n: number, tracks?: number): TimelineDoc {
  const t = tracks ?? Math.max(1, Math.ceil(n / 40));
  const perTrack = Math.ceil(n / t);
  const trackList: Rec[] = [];
  const clips: Rec[] = [];
  for (let i = 0; clips.length < n && i < t; i++) {
    trackList.push(track(`tr${i}`, `Видео ${i + 1}`));
    for (let k = 0; k < perTrack && clips.length < n; k++) {
      clips.push({ id: `c${i}_${k}`, trackId: `tr${i}`, sourceId: "src1", at: k * 4.2, in: 0, out: 4 });
    }
  }
  return doc([source("src1", STAND_MEDIA_ID, 600, 1920, 1080, false)], timeline("btl1", trackList, clips));
}

/** n muted clips of length L over one real sample; k = 1 stacks every clip on its own track. */
export function makeClipDoc(mediaId: string, n: number, k: number, length: number): TimelineDoc {
  const tracks: Rec[] = [];
  const clips: Rec[] = [];
  const trackCount = k === 1 ? n : Math.ceil(n / k);
  for (let i = 0; i < trackCount; i++) tracks.push(track(`bt${i}`, `Видео ${i + 1}`));
  for (let i = 0; i < n; i++) {
    const onTrack = k === 1 ? i : Math.floor(i / k);
    const at = k === 1 ? 0 : (i % k) * length;
    clips.push({ id: `bc${i}`, trackId: `bt${onTrack}`, sourceId: "bsrc", at, in: 0, out: length, muted: true });
  }
  return doc([sampleSource(mediaId, 30)], timeline(`bmtl${randomSuffix()}`, tracks, clips));
}

/** One 30 s clip of a sample of the given size, for the seek scene. */
export function mediaSceneDoc(mediaId: string, w: number, h: number): TimelineDoc {
  const src = sampleSource(mediaId, 30, { w, h });
  const tl = { ...timeline(`bmtl${randomSuffix()}`, [track("btr", "Видео 1")], [{ id: "bc1", trackId: "btr", sourceId: "bsrc", at: 0, in: 0, out: 30 }]), w, h };
  return doc([src], tl);
}
