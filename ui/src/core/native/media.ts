// Typed calls of the encoder tool: where ffmpeg is and which encoders it
// has, its download and its notice; probing media and the files derived
// from them (waveform peaks, posters, strip pictures, audio copies, image
// sequences) and the encoder test. The status is kept for the page and one
// request is shared by every caller; setting the path asks again. Proxies,
// share copies, conversions, reversed and re-interpreted copies are jobs:
// see jobs.ts.
import { invoke } from "../bridge";

export type FfmpegOrigin = "settings" | "download" | "resources" | "app" | "path";

export interface FfmpegStatus {
  available: boolean;
  ffmpeg: string | null;
  ffprobe: string | null;
  version: string | null;
  origin: FfmpegOrigin | null;
  /** The hardware encoders this build lists. */
  encoders: string[];
  /** The software encoders this build lists, of those the export offers. */
  sw: string[];
  /** Null when the tool was simply not found. */
  error: string | null;
}

export interface FfmpegOffer {
  have: boolean;
  can_download: boolean;
  version: string;
  bytes: number;
  have_version: string | null;
  update: boolean;
}

export const ffmpegApi = {
  status: () => invoke<FfmpegStatus>("ffmpeg_status"),
  setPath: (path: string | null) => invoke<void>("ffmpeg_set_path", { path }),
  license: () => invoke<string>("ffmpeg_license"),
  offer: () => invoke<FfmpegOffer>("ffmpeg_offer"),
  /** Answers the installed ffmpeg's path; progress comes as "models:progress" of model "ffmpeg". */
  fetch: () => invoke<string>("ffmpeg_fetch"),
  cancel: (job: string) => invoke<void>("ffmpeg_cancel", { job }),
};

/** What probing a media file found. */
export interface ProbeInfo {
  /** Seconds; null when the file states no finite length. */
  duration: number | null;
  /** As stored, not turned for rotation. */
  width: number;
  height: number;
  fps: number | null;
  /** A picture stream that is not a cover picture. */
  has_video: boolean;
  has_audio: boolean;
  codec: string;
  alpha: boolean;
  /** YUV that names no colour space. */
  untagged: boolean;
  profile: string;
  pix_fmt: string;
  /** Degrees, sign and all, as the file states it. */
  rotation: number;
  vfr: boolean;
  audio_codec: string;
}

/** An image sequence as a source: its folder, its printf-style pattern, first number and rate (0: 25). */
export interface SeqSpec {
  dir: string;
  pattern: string;
  start: number;
  fps: number;
}

export interface ProxyResult {
  path: string;
  /** An existing proxy was answered; nothing was encoded. */
  cached: boolean;
  info: ProbeInfo;
  /** The encoder of a view proxy made now; "" otherwise. */
  encoder: string;
}

export interface ImportedSequence {
  dir: string;
  pattern: string;
  start: number;
  count: number;
  /** May be empty: show a default name then. */
  name: string;
}

export const mediaApi = {
  probe: (path: string) => invoke<ProbeInfo>("ffmpeg_probe", { path }),
  /** Peaks in [0, 1], one per bucket (16 to 400000). */
  waveform: (path: string, buckets: number) => invoke<number[]>("ffmpeg_waveform", { path, buckets }),
  /** The poster's file name in the media folder. */
  poster: (path: string) => invoke<string>("ffmpeg_poster", { path }),
  /** One path per time (the first 64), "" where no picture could be taken. */
  stripFrames: (path: string, times: number[], height: number) =>
    invoke<string[]>("ffmpeg_strip_frames", { path, times, height }),
  /** The path of the sound-only copy. */
  audioCopy: (path: string) => invoke<string>("ffmpeg_audio_copy", { path }),
  importSequence: (id: string, paths: string[]) => invoke<ImportedSequence>("import_sequence", { id, paths }),
  deleteSequence: (id: string) => invoke<void>("delete_sequence", { id }),
  /** The frames of the picked image's series, in frame order. */
  sequenceSiblings: (path: string) => invoke<string[]>("sequence_siblings", { path }),
  /** Whether the encoder (an ffmpeg name such as "h264_nvenc") can encode on this machine; up to 20 s. */
  testEncoder: (encoder: string) => invoke<boolean>("ffmpeg_test_encoder", { encoder }),
};

/** A share copy: its path, its size in bytes, and whether it passed the cap (then it is cut short). */
export interface ShareVideoResult {
  path: string;
  bytes: number;
  over: boolean;
}

/** A re-interpreted copy and its fresh description. */
export interface InterpretResult {
  path: string;
  info: ProbeInfo;
}

/** How a re-interpreted copy reads the source's alpha; any other text acts as "straight". */
export type InterpretAlpha = "straight" | "ignore" | "premul" | "invert";

const unavailable = (): FfmpegStatus => ({
  available: false,
  ffmpeg: null,
  ffprobe: null,
  version: null,
  origin: null,
  encoders: [],
  sw: [],
  error: null,
});

type StatusListener = (status: FfmpegStatus) => void;

let current: Promise<FfmpegStatus> | null = null;
const listeners = new Set<StatusListener>();

function ask(): Promise<FfmpegStatus> {
  const request = ffmpegApi.status().catch(() => unavailable());
  current = request;
  void request.then((status) => {
    if (current !== request) return; // a newer request took over
    for (const listener of [...listeners]) listener(status);
  });
  return request;
}

/** The kept status, asked once and shared. */
export function ffmpegStatus(): Promise<FfmpegStatus> {
  return current ?? ask();
}

/** Asks the native side again, for everyone. */
export function reloadFfmpegStatus(): Promise<FfmpegStatus> {
  return ask();
}

/** Called with every new status; answers the unsubscribe. */
export function onFfmpegStatus(listener: StatusListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Stores the path from the settings (null: none) and reloads the status. */
export async function setFfmpegPath(path: string | null): Promise<FfmpegStatus> {
  await ffmpegApi.setPath(path);
  return reloadFfmpegStatus();
}
