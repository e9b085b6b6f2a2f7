// The parity program's page side: one entry's parameter case over one
// generated input, drawn by the engine's passes as the viewer draws them
// (the 8-bit stage), beside the plain-code reference and the encoder's
// filter text for the same picture. The comparison with the encoder and the
// table it writes are the run's (in the real window, with the system's ffmpeg).
import { effectDef } from "../../editor/effects/registry";
import type { ClipObject } from "../../editor/timeline/clip";
import type { Engine } from "../engine/types";
import { gpuEffectDef, packEffects, parityInput, refFrame, toImage, type InputName } from "../fx";
import { SEG } from "./types";
import { packFrame } from "./pack";

export interface ParityDraw {
  entry: string;
  w: number;
  h: number;
  /** Output size (a packer may change it). */
  outW: number;
  outH: number;
  input: Uint8Array;
  gpu: Uint8Array | null;
  js: Uint8Array | null;
  filter: string | null;
  ms: number;
  error: string | null;
}

const empty = (entry: string, w: number, h: number, input: Uint8Array, error: string): ParityDraw => ({
  entry, w, h, outW: w, outH: h, input, gpu: null, js: null, filter: null, ms: 0, error,
});

/** The effect record a case describes. */
export const parityEffect = (entry: string, params: Record<string, unknown>): ClipObject => ({ ...params, type: entry, on: true }) as ClipObject;

/** One case through the engine, the reference and the registry's filter text. */
export async function drawParityCase(engine: Engine, entry: string, params: Record<string, unknown>, inputName: InputName, w: number, h: number): Promise<ParityDraw> {
  const img = parityInput(inputName, w, h);
  const input = Uint8Array.from(img.data);
  const def = gpuEffectDef(entry);
  if (!def) return empty(entry, w, h, input, `нет GPU-описания у «${entry}»`);
  const fx = parityEffect(entry, params);
  const o = { w, h, stage8: true, compute: false, t: 0, frame: 0, export: true };
  const packed = packEffects([fx], o);
  if (packed.unknown.length) return empty(entry, w, h, input, `не упаковано: ${packed.unknown.join(", ")}`);
  const frame = packFrame({ w, h, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: packed.passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame: 0 });
  const ms = packed.passes.length ? engine.fx_run(w, h, input, frame.meta, frame.uni, frame.tables, frame.images) : 0;
  if (ms < 0) {
    const errors = JSON.parse(engine.take_errors() || "[]") as { m: string }[];
    return empty(entry, w, h, input, errors.map((e) => e.m).join("; ") || "проход не выполнен");
  }
  const gpu = packed.passes.length ? await engine.comp_read() : input;
  const ref = def.frameRef ? toImage(def.frameRef(fx, refFrame(img), { w, h, t: 0, frame: 0, export: true })) : null;
  const filter = effectDef(entry)?.ffmpeg?.(fx, { tag: "p", w, h, export: true }) ?? null;
  return { entry, w, h, outW: packed.w, outH: packed.h, input, gpu, js: ref ? Uint8Array.from(ref.data) : null, filter, ms, error: null };
}
