// Pictures the web view does not draw (TIFF, EXR, HEIC and the like) are
// shown through a conversion: the encoder tool makes a playable copy, and a
// JPEG of its frame is what the page shows. The most recent conversions stay
// in memory; a conversion under way is shared.
import { fileObjectUrl } from "../core/media/fileReads";
import { startProxy } from "../core/native/jobs";
import { extOf, kindOf } from "../core/media/kinds";
import { videoStill } from "./videoFrames";

const VIEW_DRAWS = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "svg", "ico", "jfif", "avif"]);
export const CONVERSIONS_KEPT = 24;
export const CONVERT_SIDE = 4096;
const STILL_WAIT_MS = 15_000;

/** A picture by its name that the view cannot draw itself. */
export const needsConversion = (name: string): boolean => kindOf(name) === "image" && !VIEW_DRAWS.has(extOf(name));

const kept = new Map<string, Promise<string>>();

function keep(path: string, job: Promise<string>): void {
  kept.delete(path);
  kept.set(path, job);
  while (kept.size > CONVERSIONS_KEPT) {
    const [oldest, url] = kept.entries().next().value as [string, Promise<string>];
    kept.delete(oldest);
    void url.then((u) => URL.revokeObjectURL(u), () => undefined);
  }
}

async function convert(path: string): Promise<string> {
  const copy = await startProxy({ path, view: true }).promise;
  const video = await fileObjectUrl(copy.path, "video/mp4");
  try {
    const still = await videoStill(video, CONVERT_SIDE, 0.8, STILL_WAIT_MS);
    if (!still) throw new Error("no frame");
    return URL.createObjectURL(still);
  } finally {
    URL.revokeObjectURL(video);
  }
}

/** The object URL of the converted picture of the file at `path`. */
export function convertedPicture(path: string): Promise<string> {
  const have = kept.get(path);
  if (have) {
    keep(path, have);
    return have;
  }
  const job = convert(path);
  keep(path, job);
  job.catch(() => kept.get(path) === job && kept.delete(path));
  return job;
}

export function resetConversions(): void {
  kept.clear();
}
