// A PNG of 16 bits a channel (RGBA) from the engine's float pixels:
// premultiplied, rows from the bottom up. The file keeps straight alpha.
import { zlibSync } from "three/examples/jsm/libs/fflate.module.js";

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + body.length);
  const dv = new DataView(out.buffer);
  dv.setUint32(0, body.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  dv.setUint32(8 + body.length, crc32(out.subarray(4, 8 + body.length)));
  return out;
}

const unit = (v: number) => (v > 0 ? (v < 1 ? v : 1) : 0);

/** The rows as PNG scanlines, top row first, each behind a filter byte of 0. */
export function scanlines16(data: Float32Array, w: number, h: number): Uint8Array {
  const stride = 1 + w * 8;
  const raw = new Uint8Array(stride * h);
  const dv = new DataView(raw.buffer);
  for (let y = 0; y < h; y++) {
    const from = (h - 1 - y) * w * 4;
    for (let x = 0; x < w; x++) {
      const i = from + x * 4;
      const a = unit(data[i + 3]!);
      const at = y * stride + 1 + x * 8;
      for (let c = 0; c < 3; c++) dv.setUint16(at + c * 2, a > 0 ? Math.round(unit(data[i + c]! / a) * 65535) : 0);
      dv.setUint16(at + 6, Math.round(a * 65535));
    }
  }
  return raw;
}

export function encodePng16(data: Float32Array, w: number, h: number): Blob {
  const head = new Uint8Array(13);
  const dv = new DataView(head.buffer);
  dv.setUint32(0, w);
  dv.setUint32(4, h);
  head.set([16, 6, 0, 0, 0], 8);
  const signature = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);
  const parts = [signature, chunk("IHDR", head), chunk("IDAT", zlibSync(scanlines16(data, w, h), { level: 6 })), chunk("IEND", new Uint8Array(0))];
  return new Blob(parts as Uint8Array<ArrayBuffer>[], { type: "image/png" });
}
