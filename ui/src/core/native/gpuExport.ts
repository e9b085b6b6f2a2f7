// The native GPU export: begin plans it and starts its thread, then for every
// output frame the changed source pictures and the compiled frame go as raw
// bodies with their parameters in headers, and end answers the result.
import { invoke, invokeBinary } from "../bridge";

export interface GpuExportStarted {
  /** Native clip key → [width, height] as the frames arrive. */
  dims: Record<string, [number, number]>;
  encoder: string;
  fell_back: boolean;
  note: string;
  adapter: string;
  frames: number;
}

export interface GpuExportFinished {
  path: string;
  fell_back: boolean;
  encoder: string;
  smart: number;
  smart_note: string;
  native: string;
  note: string;
  secs: number;
}

export interface GpuExportBeginArgs {
  job: string;
  spec: Record<string, unknown>;
  clips: unknown[];
  keys: string[];
  adjust?: unknown[] | null;
  bits: number;
  frames: number;
}

export function gpuExportBegin(args: GpuExportBeginArgs): Promise<GpuExportStarted> {
  return invoke<GpuExportStarted>("gpu_export_begin", { ...args });
}

/** How a source's bytes are laid out: RGBA when absent, else I420 planes that the engine converts. */
export interface SourceForm {
  fmt: "yuv420p";
  /** 0 BT.601, 1 BT.709, 2 BT.2020. */
  matrix: number;
  range: "tv" | "pc";
}

/** One source picture under `handle`: width × height × 4 RGBA bytes, or the planes of `form`. */
export function gpuExportSource(
  job: string,
  handle: number,
  width: number,
  height: number,
  bytes: Uint8Array<ArrayBuffer>,
  form?: SourceForm,
): Promise<null> {
  const headers: Record<string, string> = {
    "x-job": job,
    "x-handle": String(handle),
    "x-w": String(width),
    "x-h": String(height),
  };
  if (form) Object.assign(headers, { "x-fmt": form.fmt, "x-matrix": String(form.matrix), "x-range": form.range });
  return invokeBinary<null>("gpu_export_source", bytes, undefined, headers);
}

/**
 * One compiled frame: `vids` names the sources natively decoded clips fill
 * for it, `drop` the sources released just before it.
 */
export function gpuExportFrame(
  job: string,
  n: number,
  body: Uint8Array<ArrayBuffer>,
  vids: [number, string][] = [],
  drop: number[] = [],
): Promise<null> {
  const headers: Record<string, string> = { "x-job": job, "x-n": String(n) };
  if (vids.length > 0) headers["x-vids"] = JSON.stringify(vids);
  if (drop.length > 0) headers["x-drop"] = JSON.stringify(drop);
  return invokeBinary<null>("gpu_export_frame", body, undefined, headers);
}

export function gpuExportEnd(job: string, abort = false): Promise<GpuExportFinished> {
  return invoke<GpuExportFinished>("gpu_export_end", { job, abort });
}
