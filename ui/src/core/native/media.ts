// Typed calls of the encoder tool: where ffmpeg is and which encoders it
// has, its download and its notice. The status is kept for the page and one
// request is shared by every caller; setting the path asks again.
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
