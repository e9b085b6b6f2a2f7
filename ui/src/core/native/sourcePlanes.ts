// A picture the page decoded, as the I420 planes the GPU export's converter
// takes: 1.5 bytes a pixel over the bridge instead of 4. Full range keeps
// every luma code; chroma is the mean of each 2 × 2 block, which the
// converter takes back as the nearest sample. Pictures with any
// transparency, or of odd width or height, have no such form.
import type { SourceForm } from "./gpuExport";

export const PAGE_PLANES: SourceForm = { fmt: "yuv420p", matrix: 1, range: "pc" };

const KR = 0.2126;
const KB = 0.0722;
const KG = 1 - KR - KB;
// Luma of codes 0..255 stays within 0..255.5 and chroma within 0.5..255.5, so only the top needs a clamp.
const code = (v: number): number => Math.min(255, (v + 0.5) | 0);

/** Y, then U, then V of an opaque picture of even size in BT.709 full range; null otherwise. */
export function sourcePlanes(rgba: Uint8Array, w: number, h: number): Uint8Array<ArrayBuffer> | null {
  if (w <= 0 || h <= 0 || w % 2 !== 0 || h % 2 !== 0 || rgba.length !== w * h * 4) return null;
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return null;
  const luma = w * h;
  const cw = w / 2;
  const chroma = luma / 4;
  const out = new Uint8Array(luma + 2 * chroma);
  for (let i = 0, p = 0; i < luma; i++, p += 4) out[i] = code(KR * rgba[p]! + KG * rgba[p + 1]! + KB * rgba[p + 2]!);
  for (let cy = 0; cy < h / 2; cy++) {
    for (let cx = 0; cx < cw; cx++) {
      const a = (2 * cy * w + 2 * cx) * 4;
      const c = a + w * 4;
      const r = rgba[a]! + rgba[a + 4]! + rgba[c]! + rgba[c + 4]!;
      const g = rgba[a + 1]! + rgba[a + 5]! + rgba[c + 1]! + rgba[c + 5]!;
      const b = rgba[a + 2]! + rgba[a + 6]! + rgba[c + 2]! + rgba[c + 6]!;
      const y = (KR * r + KG * g + KB * b) / 4;
      const j = cy * cw + cx;
      out[luma + j] = code(128 + (b / 4 - y) / (2 * (1 - KB)));
      out[luma + chroma + j] = code(128 + (r / 4 - y) / (2 * (1 - KR)));
    }
  }
  return out;
}
