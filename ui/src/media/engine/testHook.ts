// End-to-end tests reach the bridge's operations and the engine's extra
// read-backs here, only in automation mode.
import { flushActionLog } from "../../core/actionlog";
import { base64ToBytes, bytesToBase64 } from "../../core/media/base64";
import { isAutomation } from "../../core/bridge";
import { currentNotice } from "../../core/notices/notice";
import * as bridge from "./bridge";
import { packFrame } from "./compiledFrame";
import { wireEngineNotice } from "./notices";
import { HELD, PARITY_INPUTS, conformanceTable, gpuEffectTypes, parityCases, parityEntries, recordParity, type ConformanceRun, type InputName, type ParityResult } from "../fx";
import { IMAGE_LABEL, drawParityCase, parityEffect } from "../plan/parityRun";
import { exportParityFrames } from "../plan/parityNative";
import { benchEffect } from "../plan/effectBench";
import { effectDef } from "../../montage/effects/registry";
import { pictureRgba } from "../plan/pictureBytes";
import { stillHandle, stills } from "../plan/stills";

const b64 = (a: Uint8Array | Uint8ClampedArray | null) => (a ? bytesToBase64(new Uint8Array(a.buffer, a.byteOffset, a.byteLength)) : null);

export function exposeEngineForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  wireEngineNotice();
  const extra = () => bridge.engineHandle() as unknown as { comp_size?: () => Uint32Array; comp_read_raw?: () => Float32Array } | null;
  (window.__qnTest as unknown as Record<string, unknown>).engine = {
    ...bridge,
    packFrame,
    flushActionLog,
    notice: () => currentNotice()?.text ?? null,
    compSize: () => Array.from(extra()?.comp_size?.() ?? []),
    compReadRaw: () => Array.from(extra()?.comp_read_raw?.() ?? []),
    presentProbe: (r: number, g: number, b: number, a: number) => bridge.engineHandle()?.present_probe(r, g, b, a) ?? null,
    readProbe: (w: number, h: number, r: number, g: number, b: number, a: number) => Array.from(bridge.engineHandle()?.read_probe(w, h, r, g, b, a) ?? []),
    parityPlan: () => ({ inputs: PARITY_INPUTS, entries: parityEntries().map((entry) => ({ entry, cases: parityCases(entry) })) }),
    parityCase: async (entry: string, params: Record<string, unknown>, input: InputName, w: number, h: number) => {
      const e = bridge.engineHandle();
      if (!e) return { error: "движок не готов" };
      const d = await drawParityCase(e, entry, params, input, w, h);
      const image = d.image ? { label: IMAGE_LABEL, w: d.image.w, h: d.image.h, data: b64(d.image.data) } : null;
      return { ...d, input: b64(d.input), gpu: b64(d.gpu), js: b64(d.js), native: b64(d.native), nativeCs: b64(d.nativeCs), image, fxTime: e.fx_time() };
    },
    filterText: (type: string, params: Record<string, unknown>, w: number, h: number) => effectDef(type)?.ffmpeg?.(parityEffect(type, params), { tag: "t", w, h }) ?? null,
    benchEffect: async (type: string, params: Record<string, unknown>, w: number, h: number, runs: number) => {
      const e = bridge.engineHandle();
      return e ? await benchEffect(e, type, params, w, h, runs) : { type, error: "движок не готов" };
    },
    gpuEffectTypes,
    heldTypes: () => [...HELD],
    /** A still's bytes as the GPU export sends them, and as the engine holds it once uploaded (base64 RGBA). */
    stillBytes: async (mediaId: string, w: number, h: number) => {
      const source = { kind: "still" as const, mediaId, w, h };
      const picture = await stills.load(source);
      const e = bridge.engineHandle();
      const handle = stillHandle(source);
      const held = e && e.src_from(handle, picture)[0] ? await e.src_read(handle) : null;
      return { sent: b64(pictureRgba(picture)), held: b64(held) };
    },
    parityRecord: (run: ConformanceRun, results: ParityResult[]) => recordParity(conformanceTable(), run, results),
    /** The native column of one frame size: the cases' frames and inputs (base64) through the GPU export into PNG files. */
    parityExport: (job: string, w: number, h: number, cases: { frame: string; input: string; w: number; h: number; key: string }[]) => {
      return exportParityFrames(job, w, h, cases.map((c) => ({ ...c, frame: base64ToBytes(c.frame), input: base64ToBytes(c.input) })));
    },
  };
}
