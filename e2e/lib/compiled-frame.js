// Compiled frames for the render engine's end-to-end tests, in the format
// the interface writes: 8-bit mode, precision Code8.
// A compiled frame: "QNCF1", then meta words, uni floats, tables, images.
// A pass may name its slots (in, aux, out, img), its output size and a table.
// `mode` picks another working precision (0 half, 1 full, plus 16 for the
// linear working space); the passes then run without the 8-bit flag.
export function compiledFrame(segments, bg, frameSize, mode = { precision: 2 }) {
  const code8 = mode.precision === 2;
  const meta = [4, frameSize.w, frameSize.h, mode.precision, 0, code8 ? 1 : 0, ...bg, segments.length];
  const uni = [];
  const tables = [];
  for (const seg of segments) {
    meta.push(seg.kind, seg.w ?? 0, seg.h ?? 0, 0, 0, 0, 0, seg.out ?? 0, (seg.passes ?? []).length);
    for (const pass of seg.passes ?? []) {
      const table = pass.table ?? [];
      const rows = Math.ceil(table.length / 33);
      tables.push(...table, ...new Array(rows * 33 - table.length).fill(0));
      meta.push(pass.kind, rows, 0, 0, pass.in ?? 0, pass.aux ?? 0, pass.out ?? 0, pass.outW ?? 0, pass.outH ?? 0,
        pass.img ?? 0, pass.src ?? 0);
      const words = new Array(44).fill(0);
      for (const [i, v] of Object.entries(pass.uni ?? {})) words[Number(i)] = v;
      words[40] = code8 ? 1 : 0; // 8-bit mode
      uni.push(...words);
    }
  }
  const sections = [new Uint32Array(meta), new Float32Array(uni), new Float32Array(tables), new Uint8Array(0)];
  const size = 5 + sections.reduce((n, s) => n + 4 + s.byteLength, 0);
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  body.set([0x51, 0x4e, 0x43, 0x46, 0x31]);
  let at = 5;
  for (const section of sections) {
    view.setUint32(at, section.byteLength, true);
    body.set(new Uint8Array(section.buffer, section.byteOffset, section.byteLength), at + 4);
    at += 4 + section.byteLength;
  }
  return Array.from(body);
}
