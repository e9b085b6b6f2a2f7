// The compiled frame as the engine and the native export read it: four typed
// sections, and the "QNCF1" envelope around them.
import { UNIFORM_FLOATS, type Pass } from "../fx";
import type { CompiledFrame } from "./types";

export const FORMAT_VERSION = 4;
/** Table floats per row of the tables section. */
export const TABLE_ROW = 33;
const MAGIC = "QNCF1";

export interface PackedFrame {
  meta: Uint32Array;
  uni: Float32Array;
  tables: Float32Array;
  images: Uint8Array;
  passes: number;
  segs: number;
}

const byte = (v: number) => Math.max(0, Math.min(255, Math.round(Number.isFinite(v) ? v : 0)));
const word = (v: number) => (Number.isFinite(v) ? Math.max(0, Math.trunc(v)) >>> 0 : 0);

const rowsOf = (p: Pass) => (p.table && p.table.length ? Math.ceil(p.table.length / TABLE_ROW) : 0);
/** A pass that reads a source texture carries no image of its own. */
const imageOf = (p: Pass) => (p.image && !p.handle && p.image.w > 0 && p.image.h > 0 ? p.image : null);

export function packFrame(job: CompiledFrame): PackedFrame {
  const meta: number[] = [
    FORMAT_VERSION,
    word(job.w),
    word(job.h),
    (job.precision === 1 ? 1 : 0) + (job.linear ? 16 : 0),
    word(job.frame),
    job.stage8 ? 1 : 0,
    ...job.bg.map(byte),
    job.segs.length,
  ];
  let passes = 0;
  let tableFloats = 0;
  let imageBytes = 0;
  for (const s of job.segs) {
    meta.push(s.kind, word(s.w), word(s.h), ...s.clear.map(byte), word(s.out), s.passes.length);
    for (const p of s.passes) {
      const img = imageOf(p);
      const rows = rowsOf(p);
      meta.push(p.kind, rows, img ? img.w : 0, img ? img.h : 0, word(p.src), word(p.aux), word(p.dst), word(p.w), word(p.h), word(p.img), word(p.handle));
      passes++;
      tableFloats += rows * TABLE_ROW;
      if (img) imageBytes += img.w * img.h * 4;
    }
  }
  const uni = new Float32Array(passes * UNIFORM_FLOATS);
  const tables = new Float32Array(tableFloats);
  const images = new Uint8Array(imageBytes);
  let i = 0;
  let t = 0;
  let m = 0;
  for (const s of job.segs) {
    for (const p of s.passes) {
      uni.set(p.u.length > UNIFORM_FLOATS ? p.u.subarray(0, UNIFORM_FLOATS) : p.u, i * UNIFORM_FLOATS);
      i++;
      const rows = rowsOf(p);
      if (rows) {
        tables.set(p.table!, t);
        t += rows * TABLE_ROW;
      }
      const img = imageOf(p);
      if (img) {
        images.set(img.data.subarray(0, img.w * img.h * 4), m);
        m += img.w * img.h * 4;
      }
    }
  }
  return { meta: Uint32Array.from(meta), uni, tables, images, passes, segs: job.segs.length };
}

const LITTLE = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

/** "QNCF1", then each section as a little-endian u32 byte length and its bytes. */
export function serialiseFrame(p: PackedFrame): Uint8Array {
  const sections = [p.meta, p.uni, p.tables, p.images].map((a) => {
    // Typed arrays are already little-endian here: their bytes go as they are.
    if (LITTLE || a instanceof Uint8Array) return new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const out = new Uint8Array(a.byteLength);
    const view = new DataView(out.buffer);
    if (a instanceof Uint32Array) a.forEach((v, k) => view.setUint32(k * 4, v, true));
    else if (a instanceof Float32Array) a.forEach((v, k) => view.setFloat32(k * 4, v, true));
    return out;
  });
  const total = MAGIC.length + sections.reduce((n, s) => n + 4 + s.length, 0);
  const body = new Uint8Array(total);
  const view = new DataView(body.buffer);
  for (let k = 0; k < MAGIC.length; k++) body[k] = MAGIC.charCodeAt(k);
  let at = MAGIC.length;
  for (const s of sections) {
    view.setUint32(at, s.length, true);
    body.set(s, at + 4);
    at += 4 + s.length;
  }
  return body;
}
