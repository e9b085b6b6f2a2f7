// Stand media: the sample files the stand's media folder holds.
import { machineApi } from "../core/native/shell";

export interface MediaFile {
  bytes: number;
  path: string;
}

/** An entry is the size, "|" and the path; the path may hold "|" itself. */
export function parseMediaEntry(entry: string): MediaFile | null {
  const bar = entry.indexOf("|");
  if (bar < 0) return null;
  return { bytes: Number(entry.slice(0, bar)), path: entry.slice(bar + 1) };
}

export async function mediaFiles(): Promise<MediaFile[]> {
  const list = await machineApi.benchMediaList().catch(() => []);
  if (!Array.isArray(list)) return [];
  return list.flatMap((e) => (typeof e === "string" ? [parseMediaEntry(e)].filter((x): x is MediaFile => x !== null) : []));
}

const VIDEO = /\.(mp4|mov|mkv|webm)$/i;

/** The videos, largest first; the first is the main sample. */
export const videosOf = (files: readonly MediaFile[]): MediaFile[] =>
  files.filter((f) => VIDEO.test(f.path)).sort((a, b) => b.bytes - a.bytes);

export const baseName = (path: string): string => path.replace(/\\/g, "/").split("/").pop() ?? "";

export const byName = (files: readonly MediaFile[], name: string): MediaFile | undefined =>
  files.find((f) => baseName(f.path) === name);

/** The 4K sample, whose name begins "clip-3840x2160". */
export const fourKSample = (files: readonly MediaFile[]): MediaFile | undefined =>
  files.find((f) => baseName(f.path).startsWith("clip-3840x2160"));

export const NO_MEDIA_SKIP = { skipped: "QN_BENCH_MEDIA не назван или в папке нет видео" };

/** A file in a folder, with the folder's own separator (a back-slash only for a Windows folder). */
export function joinPath(dir: string, name: string): string {
  const sep = dir.includes("\\") && !dir.includes("/") ? "\\" : "/";
  return `${dir.replace(/[\\/]+$/, "")}${sep}${name}`;
}
