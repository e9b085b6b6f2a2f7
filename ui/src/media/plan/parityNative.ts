// The native column of the parity run: the compiled frames of the cases of
// one frame size exported through the GPU export as a PNG sequence, each
// frame after its input picture, sent as the export sends its sources.
import { gpuExportBegin } from "../../core/native/gpuExport";
import { sendFrames } from "./gpuRoute";
import { exportSpec } from "../../montage/export/spec";
import { FX_INPUT } from "../engine/webgl/compositor";

export interface NativeCase {
  /** The compiled frame, of the export's size. */
  frame: Uint8Array<ArrayBuffer>;
  /** Its input picture (RGBA) and the size it has; `key` names it, so a picture the frame before sent is not sent again. */
  input: Uint8Array<ArrayBuffer>;
  w: number;
  h: number;
  key: string;
}

/** The export's settings: one frame a second, so the frame count is the length in seconds exactly. */
const paritySpec = (name: string, w: number, h: number, frames: number) =>
  exportSpec({ w, h, fps: 1, clips: [], durMode: "fixed", durSec: frames, range: null }, { codec: "png", quality: 20, alpha: true, name });

/** The folder of the PNG sequence, or why the export failed. */
export async function exportParityFrames(job: string, w: number, h: number, cases: readonly NativeCase[]): Promise<{ path: string } | { error: string }> {
  try {
    await gpuExportBegin({ job, spec: paritySpec(job, w, h, cases.length) as unknown as Record<string, unknown>, clips: [], keys: [], bits: 8, frames: cases.length });
    const finished = await sendFrames(job, cases.length, async (n) => {
      const c = cases[n]!;
      return { body: c.frame, pictures: [{ handle: FX_INPUT, version: c.key, w: c.w, h: c.h, rgba: () => c.input }] };
    });
    return { path: finished.path };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}
