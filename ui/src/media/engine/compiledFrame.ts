// Reading a compiled frame ("QNCF1"): the envelope of four length-prefixed
// sections and the meta words with their three section cursors. Everything
// is checked before a pass runs, and nothing reads past the arrays it got;
// the texts are the native reader's, so both sides refuse alike.

export const SEG = { ops: 0, push: 1, pop: 2, snap: 3, free: 4 } as const;
export const MAX_SIDE = 16384;
export const MAX_SEGS = 65536;
export const MAX_PASSES = 4096;
export const UNI_PER_PASS = 44;
export const TABLE_ROW = 33;
export const KEPT_BASE = 0x40000000;

export type Precision = 0 | 1 | 2; // Half, Full, Code8

export interface FxOp {
  kind: number;
  table: Float32Array;
  image: Uint8Array | null;
  imageW: number;
  imageH: number;
  uni: Float32Array;
  inSlot: number;
  auxSlot: number;
  outSlot: number;
  outW: number;
  outH: number;
  imgSlot: number;
  handle: number;
}

export interface Seg {
  kind: number;
  w: number;
  h: number;
  clear: [number, number, number, number];
  out: number;
  passes: FxOp[];
}

export interface CompiledFrame {
  w: number;
  h: number;
  precision: Precision;
  linear: boolean;
  frame: number;
  stage8: boolean;
  bg: [number, number, number, number];
  segs: Seg[];
}

export interface FrameParts {
  meta: Uint32Array;
  uni: Float32Array;
  tables: Float32Array;
  images: Uint8Array;
}

export type Read<T> = { ok: true; value: T } | { ok: false; error: string };
const fail = (error: string): { ok: false; error: string } => ({ ok: false, error });

const MAGIC = [0x51, 0x4e, 0x43, 0x46, 0x31]; // "QNCF1"

/** Splits a packed body into its four sections (views, no copies). */
export function splitPacked(body: Uint8Array): Read<FrameParts> {
  if (body.length <= 4 || body.length < 5 || MAGIC.some((b, i) => body[i] !== b)) return fail("не пачка QNCF1");
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const sections: Uint8Array[] = [];
  let p = 5;
  for (let i = 0; i < 4; i++) {
    if (p + 4 > body.length) return fail("пачка: обрыв");
    const n = view.getUint32(p, true);
    if (p + 4 + n > body.length) return fail("пачка: обрыв");
    sections.push(body.subarray(p + 4, p + 4 + n));
    p += 4 + n;
  }
  const words = (s: Uint8Array) => {
    const n = Math.floor(s.length / 4);
    const dv = new DataView(s.buffer, s.byteOffset, n * 4);
    const out = new Uint32Array(n);
    for (let i = 0; i < n; i++) out[i] = dv.getUint32(i * 4, true);
    return out;
  };
  const [meta, uni, tables, images] = sections as [Uint8Array, Uint8Array, Uint8Array, Uint8Array];
  return { ok: true, value: { meta: words(meta), uni: new Float32Array(words(uni).buffer), tables: new Float32Array(words(tables).buffer), images } };
}

/** Packs four sections into one body: the reader's inverse, for tests and the benchmark. */
export function packFrame(parts: FrameParts): Uint8Array {
  const secs = [new Uint8Array(parts.meta.buffer, parts.meta.byteOffset, parts.meta.byteLength), new Uint8Array(parts.uni.buffer, parts.uni.byteOffset, parts.uni.byteLength), new Uint8Array(parts.tables.buffer, parts.tables.byteOffset, parts.tables.byteLength), parts.images];
  const out = new Uint8Array(5 + secs.reduce((n, s) => n + 4 + s.length, 0));
  out.set(MAGIC, 0);
  const view = new DataView(out.buffer);
  let p = 5;
  for (const s of secs) {
    view.setUint32(p, s.length, true);
    out.set(s, p + 4);
    p += 4 + s.length;
  }
  return out;
}

const inSide = (v: number) => v >= 1 && v <= MAX_SIDE;

/** Decodes the meta words against the three sections. */
export function frameFromParts(parts: FrameParts): Read<CompiledFrame> {
  const { meta, uni, tables, images } = parts;
  const need = (i: number) => (i < meta.length ? null : fail(`meta: нет поля ${i}`));
  const m = (i: number) => meta[i]!;
  let miss = need(0);
  if (miss) return miss;
  if (m(0) !== 4) return fail(`meta: версия кадра ${m(0)}`);
  if ((miss = need(1) ?? need(2))) return miss;
  if (!inSide(m(1)) || !inSide(m(2))) return fail(`кадр ${m(1)}×${m(2)}`);
  for (let i = 3; i <= 10; i++) if ((miss = need(i))) return miss;
  const code = m(3) & ~16;
  const precision: Precision = code === 1 ? 1 : code === 2 ? 2 : 0;
  if (m(10) > MAX_SEGS) return fail(`отрезков ${m(10)}`);
  const frame: CompiledFrame = { w: m(1), h: m(2), precision, linear: (m(3) & 16) !== 0, frame: m(4), stage8: m(5) !== 0, bg: [m(6), m(7), m(8), m(9)], segs: [] };
  const cur = { uni: 0, tab: 0, img: 0 };
  let i = 11;
  for (let s = 0; s < m(10); s++) {
    for (let j = i; j < i + 9; j++) if ((miss = need(j))) return miss;
    const kind = m(i);
    if (kind > 4) return fail(`отрезок: род ${kind}`);
    if (kind === SEG.push && (!inSide(m(i + 1)) || !inSide(m(i + 2)))) return fail(`отрезок: цель ${m(i + 1)}×${m(i + 2)}`);
    const count = m(i + 8);
    const passes = parseOps(meta, i + 9, count, uni, tables, images, cur);
    if (!passes.ok) return passes;
    frame.segs.push({ kind, w: m(i + 1), h: m(i + 2), clear: [m(i + 3), m(i + 4), m(i + 5), m(i + 6)], out: m(i + 7), passes: passes.value });
    i += 9 + 11 * count;
  }
  return { ok: true, value: frame };
}

function parseOps(meta: Uint32Array, at: number, count: number, uni: Float32Array, tables: Float32Array, images: Uint8Array, cur: { uni: number; tab: number; img: number }): Read<FxOp[]> {
  if (count > MAX_PASSES) return fail(`проходов ${count}`);
  if (cur.uni + UNI_PER_PASS * count > uni.length) return fail(`uni: ${uni.length} чисел на ${count} проходов`);
  const out: FxOp[] = [];
  for (let j = 0; j < count; j++) {
    const b = at + 11 * j;
    const need = (k: number) => (b + k < meta.length ? null : fail(`meta: нет поля ${b + k}`));
    let miss = need(0) ?? need(1) ?? need(2) ?? need(3);
    if (miss) return miss;
    const rows = meta[b + 1]!;
    const iw = meta[b + 2]!;
    const ih = meta[b + 3]!;
    const tabLen = rows * TABLE_ROW;
    if (cur.tab + tabLen > tables.length) return fail("tables: короче заявленного");
    const table = tables.subarray(cur.tab, cur.tab + tabLen);
    cur.tab += tabLen;
    const bytes = iw * ih * 4; // exact in doubles: both below 2^32
    let image: Uint8Array | null = null;
    if (bytes > 0) {
      if (cur.img + bytes > images.length) return fail("images: короче заявленного");
      image = images.subarray(cur.img, cur.img + bytes);
      cur.img += bytes;
    }
    const u = uni.subarray(cur.uni, cur.uni + UNI_PER_PASS);
    cur.uni += UNI_PER_PASS;
    for (let k = 4; k <= 9; k++) if ((miss = need(k))) return miss;
    const outW = meta[b + 7]!;
    const outH = meta[b + 8]!;
    if (outW > MAX_SIDE || outH > MAX_SIDE) return fail(`проход ${j}: выход ${outW}×${outH}`);
    if ((miss = need(10))) return miss;
    out.push({ kind: meta[b]!, table, image, imageW: iw, imageH: ih, uni: u, inSlot: meta[b + 4]!, auxSlot: meta[b + 5]!, outSlot: meta[b + 6]!, outW, outH, imgSlot: meta[b + 9]!, handle: meta[b + 10]! });
  }
  return { ok: true, value: out };
}
