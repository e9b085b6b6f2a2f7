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

/** One source picture: width × height × 4 RGBA bytes under `handle`. */
export function gpuExportSource(
  job: string,
  handle: number,
  width: number,
  height: number,
  rgba: Uint8Array<ArrayBuffer>,
): Promise<null> {
  return invokeBinary<null>("gpu_export_source", rgba, undefined, {
    "x-job": job,
    "x-handle": String(handle),
    "x-w": String(width),
    "x-h": String(height),
  });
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
