// Files that become versions: which of them a session takes, what it says
// of the rest, and each taken file read for its size and length.
import { extensionsOf, kindOf } from "../../core/media/kinds";
import { mediaApi } from "../../core/native/media";
import { translate } from "../../core/texts";
import type { NewVersion } from "../model/ops";
import { pictureUrl } from "./media";

export const baseName = (path: string): string => path.split(/[\\/]/).pop() || path;
const withoutExt = (name: string): string => name.replace(/\.[^.]+$/, "") || name;

export interface Sorted {
  taken: Array<{ path: string; kind: "image" | "video" }>;
  /** What to tell of the files left out, in the order of the rules. */
  refusals: string[];
}

/** Videos and pictures are taken; a still session takes no video. */
export function sortFiles(paths: readonly string[], still: boolean): Sorted {
  const taken: Sorted["taken"] = [];
  const other: string[] = [];
  const videos: string[] = [];
  for (const path of paths) {
    const kind = kindOf(baseName(path));
    if (kind === "image") taken.push({ path, kind });
    else if (kind === "video" && still) videos.push(baseName(path));
    else if (kind === "video") taken.push({ path, kind });
    else other.push(baseName(path));
  }
  const refusals: string[] = [];
  if (other.length) refusals.push(translate("review.refused_kind", { v0: other.join(", ") }));
  if (videos.length) refusals.push(translate("review.refused_video_static", { v0: videos.join(", ") }));
  return { taken, refusals };
}

/** A new session named after the first file; a still session when every file is a picture. */
export function sessionNameOf(paths: readonly string[]): string {
  return paths.length > 0 ? withoutExt(baseName(paths[0]!)) : "";
}

export const PICK_EXTENSIONS: readonly string[] = [...extensionsOf("video"), ...extensionsOf("image")];

function pictureSize(src: string): Promise<{ w: number; h: number }> {
  return pictureUrl(src).then(
    (url) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve({ w: img.naturalWidth, h: img.naturalHeight });
        img.onerror = () => resolve({ w: 0, h: 0 });
        img.src = url;
      }),
  );
}

/** The version of a file: a picture's size, a video's size and length (zeros when unknown; the stage fills them in). */
export async function readVersion(src: string, path: string, kind: "image" | "video"): Promise<NewVersion> {
  if (kind === "image") {
    const size = await pictureSize(src).catch(() => ({ w: 0, h: 0 }));
    return { src, kind, name: "", dur: 0, ...size };
  }
  const info = await mediaApi.probe(path).catch(() => null);
  const v = info as { width?: unknown; height?: unknown; duration?: unknown } | null;
  const n = (x: unknown): number => (typeof x === "number" && Number.isFinite(x) && x > 0 ? x : 0);
  return { src, kind, name: "", w: Math.round(n(v?.width)), h: Math.round(n(v?.height)), dur: n(v?.duration) };
}
