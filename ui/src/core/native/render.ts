// The render engine's test entry: one compiled frame rendered natively with
// the given source pictures (automation mode only).
import { invokeBinary, isAutomation } from "../bridge";

export interface RenderTestSource {
  handle: number;
  width: number;
  height: number;
  /** width × height × 4 RGBA bytes, rows from the top. */
  rgba: Uint8Array;
}

/**
 * Renders `frame` (a compiled-frame body) after uploading `sources`; answers
 * R, G, B, A per pixel in code units 0…255, straight alpha, rows from the top.
 * Rejects with the engine's text.
 */
export async function renderTestFrame(sources: RenderTestSource[], frame: Uint8Array): Promise<Float32Array> {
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
  });
  const copy = new Uint8Array(bytes);
  return new Float32Array(copy.buffer, 0, copy.length >> 2);
}

/** End-to-end tests reach the engine from the page (automation mode only). */
export function exposeRenderForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  (window.__qnTest as unknown as Record<string, unknown>).renderTestFrame = renderTestFrame;
}
