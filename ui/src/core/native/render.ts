// The render engine's test entries: one compiled frame rendered natively with
// the given source pictures, and the GPU export's encoder command line
// (automation mode only).
import { invoke, invokeBinary, isAutomation } from "../bridge";

export interface RenderTestSource {
  handle: number;
  width: number;
  height: number;
  /** width × height × 4 RGBA bytes, rows from the top. */
  rgba: Uint8Array;
}

/** The pipe formats of the GPU export's encoder input. */
export type PipeFormat = "rgba" | "rgba64le" | "gbrapf32le" | "gbrpf32le" | "yuv420p";

async function renderRaw(sources: RenderTestSource[], frame: Uint8Array, headers: Record<string, string>): Promise<Uint8Array> {
  const size = sources.reduce((n, s) => n + s.rgba.length, 0) + frame.length;
  const body = new Uint8Array(size);
  let at = 0;
  for (const source of sources) {
    body.set(source.rgba, at);
    at += source.rgba.length;
  }
  body.set(frame, at);
  const triples = sources.map((s) => [s.handle, s.width, s.height]);
  const bytes = await invokeBinary<Uint8Array>("qn_test_gpu_frame", body, undefined, {
    "x-sources": JSON.stringify(triples),
    ...headers,
  });
  return new Uint8Array(bytes);
}

/**
 * Renders `frame` (a compiled-frame body) after uploading `sources`; answers
 * R, G, B, A per pixel in code units 0…255, straight alpha, rows from the top.
 * Rejects with the engine's text.
 */
export async function renderTestFrame(sources: RenderTestSource[], frame: Uint8Array): Promise<Float32Array> {
  const copy = await renderRaw(sources, frame, {});
  return new Float32Array(copy.buffer, 0, copy.length >> 2);
}

/** The frame's bytes exactly as the GPU export's encoder reads them in `pipe` format. */
export function renderExportTestFrame(sources: RenderTestSource[], frame: Uint8Array, pipe: PipeFormat): Promise<Uint8Array> {
  return renderRaw(sources, frame, { "x-readback": pipe });
}

export interface GpuEncoderArgs {
  pixFmt: PipeFormat;
  /** The read-back kind: 0 float, 1 8-bit, 2 16-bit, 3 8-bit 4:2:0 planes. */
  readback: number;
  args: string[];
}

/** The GPU export's pipe format and complete encoder command line for an export spec. */
export function gpuEncoderTestArgs(
  spec: Record<string, unknown>,
  encoder: string,
  bits: number,
  output: string,
  audio?: string,
): Promise<GpuEncoderArgs> {
  return invoke<GpuEncoderArgs>("qn_test_gpu_encoder_args", { spec, encoder, bits, output, audio: audio ?? null });
}

/** End-to-end tests reach the engine from the page (automation mode only). */
export function exposeRenderForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const test = window.__qnTest as unknown as Record<string, unknown>;
  test.renderTestFrame = renderTestFrame;
  test.renderExportTestFrame = renderExportTestFrame;
  test.gpuEncoderTestArgs = gpuEncoderTestArgs;
}
