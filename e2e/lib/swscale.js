// libswscale's filter tables for scale=W:H:flags=bicubic from RGBA to RGBA,
// as the render engine's two scaler passes (kinds 43 and 44) read them: the
// same construction as the native tests' reference, in 64-bit integers.
const abs = (v) => (v < 0n ? -v : v);
const log2 = (v) => {
  let n = 0;
  while (v > 1) (v >>= 1), n++;
  return n;
};
const roundedDiv = (a, b) => (a >= 0n ? a + (b >> 1n) : a - (b >> 1n)) / b;

function swsFilter(srcW, dstW, alignIn, one, srcPos = 128, dstPos = 128) {
  let align = alignIn;
  const S = BigInt(srcW);
  const D = BigInt(dstW);
  const xInc = ((S << 16n) + (D >> 1n)) / D;
  const fone = 1n << BigInt(54 - Math.min(log2(Math.trunc(srcW / dstW)), 8));
  const pos = new Array(dstW).fill(0);
  let size;
  let filter;
  if (abs(xInc - 0x10000n) < 10n && srcPos === dstPos) {
    size = 1;
    filter = new Array(dstW).fill(fone);
    for (let i = 0; i < dstW; i++) pos[i] = i;
  } else {
    size = xInc <= 1n << 16n ? 5 : 1 + Math.trunc((4 * srcW + dstW - 1) / dstW);
    size = Math.max(Math.min(size, srcW - 2), 1);
    filter = new Array(dstW * size).fill(0n);
    let xDst = ((BigInt(dstPos) * xInc) >> 7n) - ((BigInt(srcPos) * 0x10000n) >> 7n);
    const B = 0n;
    const C = BigInt(Math.trunc(0.6 * (1 << 24)));
    const U24 = 1n << 24n;
    const U30 = 1n << 30n;
    for (let i = 0; i < dstW; i++) {
      let xx = Number((xDst - BigInt(size - 2) * (1n << 16n)) / (1n << 17n));
      pos[i] = xx;
      for (let j = 0; j < size; j++) {
        let d = abs(BigInt(xx) * (1n << 17n) - xDst) << 13n;
        if (xInc > 1n << 16n) d = (d * D) / S;
        let coeff = 0n;
        if (d < 1n << 31n) {
          const dd = (d * d) >> 30n;
          const ddd = (dd * d) >> 30n;
          if (d < U30) coeff = (12n * U24 - 9n * B - 6n * C) * ddd + (-18n * U24 + 12n * B + 6n * C) * dd + (6n * U24 - 2n * B) * U30;
          else coeff = (-B - 6n * C) * ddd + (6n * B + 30n * C) * dd + (-12n * B - 48n * C) * d + (8n * B + 24n * C) * U30;
        }
        coeff /= (1n << 54n) / fone;
        filter[i * size + j] = coeff;
        xx++;
      }
      xDst += 2n * xInc;
    }
  }
  const cut = 0.002 * Number(fone);
  let minSize = 0;
  for (let i = dstW - 1; i >= 0; i--) {
    let min = size;
    let cutoff = 0n;
    const at = i * size;
    for (let j = 0; j < size; j++) {
      cutoff += abs(filter[at]);
      if (Number(cutoff) > cut) break;
      if (i < dstW - 1 && pos[i] >= pos[i + 1]) break;
      for (let k = 1; k < size; k++) filter[at + k - 1] = filter[at + k];
      filter[at + size - 1] = 0n;
      pos[i]++;
    }
    cutoff = 0n;
    for (let j = size - 1; j > 0; j--) {
      cutoff += abs(filter[at + j]);
      if (Number(cutoff) > cut) break;
      min--;
    }
    minSize = Math.max(minSize, min);
  }
  if (minSize === 1 && align === 2) align = 1;
  const outSize = (minSize + (align - 1)) & ~(align - 1);
  const red = new Array(dstW * outSize).fill(0n);
  for (let i = 0; i < dstW; i++) for (let j = 0; j < outSize; j++) red[i * outSize + j] = j < size ? filter[i * size + j] : 0n;
  for (let i = 0; i < dstW; i++) {
    const f = i * outSize;
    if (pos[i] < 0) {
      for (let j = 1; j < outSize; j++) {
        const left = Math.max(j + pos[i], 0);
        red[f + left] += red[f + j];
        red[f + j] = 0n;
      }
      pos[i] = 0;
    }
    if (pos[i] + outSize > srcW) {
      const shift = pos[i] + Math.min(outSize - srcW, 0);
      let acc = 0n;
      for (let j = outSize - 1; j >= 0; j--) {
        if (pos[i] + j >= srcW) {
          acc += red[f + j];
          red[f + j] = 0n;
        }
      }
      for (let j = outSize - 1; j >= 0; j--) red[f + j] = j < shift ? 0n : red[f + j - shift];
      pos[i] -= shift;
      red[f + srcW - 1 - pos[i]] += acc;
    }
  }
  const coeff = new Array(dstW * outSize).fill(0);
  const ONE = BigInt(one);
  for (let i = 0; i < dstW; i++) {
    let sum = 0n;
    let error = 0n;
    for (let j = 0; j < outSize; j++) sum += red[i * outSize + j];
    sum = (sum + ONE / 2n) / ONE;
    if (sum === 0n) sum = 1n;
    for (let j = 0; j < outSize; j++) {
      const v = red[i * outSize + j] + error;
      const value = roundedDiv(v, sum);
      coeff[i * outSize + j] = Number(value);
      error = v - value * sum;
    }
  }
  return { size: outSize, pos, coeff };
}

const entries = (f) => f.pos.flatMap((p, i) => [p, ...f.coeff.slice(i * f.size, (i + 1) * f.size)]);

const roundInt16 = (f) => {
  const r = (f + (1n << 15n)) >> 16n;
  return Number(r < -0x7fffn ? -0x8000n : r > 0x7fffn ? 0x7fffn : r);
};

// ff_yuv2rgb_c_init_tables for BT.601, limited range: yc, yo, v2r, v2g, u2g, u2b.
function yuv2rgb() {
  const cy = ((1n << 16n) * 255n) / 219n;
  const oy = 16n << 16n;
  return [roundInt16(cy * (1n << 13n)), roundInt16(oy * (1n << 9n)), roundInt16(104597n * (1n << 13n)), roundInt16(-53279n * (1n << 13n)),
    roundInt16(-25675n * (1n << 13n)), roundInt16(132201n * (1n << 13n))];
}

const KY = [8414, 16519, 3208];
const KUV = [-4865, -9528, 14392, 14392, -12061, -2332];

/** The row and column passes of scale=dw:dh:flags=bicubic, in the form `compiledFrame` takes them. */
export function scalePasses(w, h, dw, dh, src, slot = 9) {
  const pairs = w % 2 === 0 && dw <= w / 2;
  const luma = swsFilter(w, dw, 4, 1 << 14);
  const chroma = swsFilter(pairs ? Math.trunc((w + 1) / 2) : w, dw, 4, 1 << 14);
  const column = swsFilter(h, dh, 2, 1 << 12);
  const lumaTable = entries(luma);
  const k = yuv2rgb();
  const row = {
    kind: 43, src, out: slot, outW: dw, outH: h, table: [...lumaTable, ...entries(chroma)],
    uni: { 0: luma.size, 1: chroma.size, 2: pairs ? 1 : 0, 3: lumaTable.length, 4: KY[0], 5: KY[1], 6: KY[2], 8: KUV[0], 9: KUV[1], 10: KUV[2], 12: KUV[3], 13: KUV[4], 14: KUV[5] },
  };
  const col = { kind: 44, in: slot, outW: dw, outH: dh, table: entries(column), uni: { 0: column.size, 1: h, 4: k[0], 5: k[1], 6: k[2], 7: k[3], 8: k[4], 9: k[5] } };
  return [row, col];
}
