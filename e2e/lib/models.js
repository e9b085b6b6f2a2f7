// Small 3D model files for the suites that open them, and a reader of the
// PNG screenshots the driver takes.
import { deflateSync, inflateSync } from "node:zlib";

/** A binary glTF of a box `sx` × `sy` × `sz` standing on the floor (Y up), 12 indexed triangles. */
export function boxGlb(sx, sy, sz) {
  const x = sx / 2, z = sz / 2;
  const pos = new Float32Array([-x, 0, -z, x, 0, -z, x, sy, -z, -x, sy, -z, -x, 0, z, x, 0, z, x, sy, z, -x, sy, z]);
  const idx = new Uint16Array([0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5]);
  const bin = Buffer.concat([Buffer.from(pos.buffer), Buffer.from(idx.buffer)]);
  const json = {
    asset: { version: "2.0" }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] }],
    buffers: [{ byteLength: bin.length }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: pos.byteLength }, { buffer: 0, byteOffset: pos.byteLength, byteLength: idx.byteLength }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 8, type: "VEC3", min: [-x, 0, -z], max: [x, sy, z] },
      { bufferView: 1, componentType: 5123, count: 36, type: "SCALAR" },
    ],
  };
  const pad = (b, fill) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4, fill)]);
  const jsonChunk = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const binChunk = pad(bin, 0);
  const head = Buffer.alloc(12);
  head.write("glTF", 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(12 + 8 + jsonChunk.length + 8 + binChunk.length, 8);
  const chunk = (type, data) => {
    const h = Buffer.alloc(8);
    h.writeUInt32LE(data.length, 0);
    h.write(type, 4);
    return Buffer.concat([h, data]);
  };
  return Buffer.concat([head, chunk("JSON", jsonChunk), chunk("BIN\0", binChunk)]);
}

/** A glTF text with its buffer in a file `binName` beside it, and that buffer: one triangle. */
export function gltfWithBin(binName) {
  const bin = Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer);
  const json = {
    asset: { version: "2.0" }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    buffers: [{ uri: binName, byteLength: bin.length }],
    bufferViews: [{ buffer: 0, byteLength: bin.length }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] }],
  };
  return { text: JSON.stringify(json), bin };
}

/** A binary STL of `count` small triangles tiling a gently waved square of `size` (a surface, not one heap). */
export function stlOf(count, size = 10) {
  const out = Buffer.alloc(84 + 50 * count);
  out.writeUInt32LE(count, 80);
  const n = Math.ceil(Math.sqrt(count / 2));
  const step = size / n;
  const h = (x, y) => (1 + Math.sin((x * 7) / size) * Math.cos((y * 7) / size)) * size * 0.01;
  for (let i = 0; i < count; i++) {
    const cell = i >> 1, cx = cell % n, cy = Math.floor(cell / n);
    const x0 = cx * step, y0 = cy * step, x1 = x0 + step, y1 = y0 + step;
    const v = i & 1 ? [x0, y0, x1, y1, x0, y1] : [x0, y0, x1, y0, x1, y1];
    const at = 84 + 50 * i;
    out.writeFloatLE(0, at); out.writeFloatLE(0, at + 4); out.writeFloatLE(1, at + 8);
    for (let k = 0; k < 3; k++) {
      const x = v[2 * k], y = v[2 * k + 1];
      out.writeFloatLE(x, at + 12 + 12 * k);
      out.writeFloatLE(y, at + 16 + 12 * k);
      out.writeFloatLE(h(x, y), at + 20 + 12 * k);
    }
  }
  return out;
}

/** The pixels of an 8-bit RGB or RGBA PNG: {width, height, at(x, y) → [r, g, b], rgba(x, y) → [r, g, b, a]}. */
export function readPng(buffer) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < buffer.length) {
    const len = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = body[9] === 6 ? 4 : 3;
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6)) throw new Error("only 8-bit RGB or RGBA");
    } else if (type === "IDAT") data.push(body);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + x] = (v + p) & 255;
    }
  }
  const rgb = (x, y) => [px[y * stride + x * channels], px[y * stride + x * channels + 1], px[y * stride + x * channels + 2]];
  const rgba = (x, y) => [...rgb(x, y), channels === 4 ? px[y * stride + x * channels + 3] : 255];
  return { width, height, at: rgb, rgba };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

/** An 8-bit RGBA PNG of `rgba` (4 bytes a pixel, rows top to bottom), rows unfiltered. */
export function writePng(width, height, rgba) {
  const chunk = (type, body) => {
    const typed = Buffer.concat([Buffer.from(type, "latin1"), body]);
    let crc = 0xffffffff;
    for (const b of typed) crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
    const out = Buffer.alloc(8 + body.length + 4);
    out.writeUInt32BE(body.length, 0);
    typed.copy(out, 4);
    out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 8 + body.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}
