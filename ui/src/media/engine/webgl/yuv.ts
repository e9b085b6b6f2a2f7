// A video frame given as planes in memory drawn into an RGBA8 source in one
// pass, with the native converter's shader and constants, so a decoded frame
// holds exactly what ffmpeg's "format=rgba" gives.
import yuvGlsl from "../../../../../qn-render/src/yuv/yuv.glsl?raw";
import { ERR } from "../types";
import type { GlCore, Tex } from "./gl";
import { PRELUDE, VERTEX, toEs300 } from "./glsl";

/** `lay`: 0 I420, 1 NV12, 2 I420 with 10-bit samples, 3 P010. */
export interface Planes {
  lay: number;
  w: number;
  h: number;
  offset: readonly number[];
  stride: readonly number[];
}

const wide = (p: Planes) => p.lay === 2 || p.lay === 3;
const semi = (p: Planes) => p.lay === 1 || p.lay === 3;
const half = (n: number) => (n >> 1) + (n & 1);

/** The planes a format class and the ten-bit flag name. */
export function planesOf(fmt: number, w: number, h: number, offset: ArrayLike<number>, stride: ArrayLike<number>, ten: boolean): Planes {
  const semiPlanar = fmt === 1 || fmt === 3;
  const lay = (semiPlanar ? 1 : 0) + (ten || fmt >= 2 ? 2 : 0);
  return { lay, w, h, offset: Array.from(offset).slice(0, 3), stride: Array.from(stride).slice(0, 3) };
}

/** Bytes up to the last sample of the last plane. */
export function planesNeed(p: Planes): number {
  const lw = wide(p) ? 2 : 1;
  const cw = half(p.w);
  const ch = half(p.h);
  const y = (p.offset[0] ?? 0) + p.w * lw + (p.h - 1) * (p.stride[0] ?? 0);
  const c = (p.offset[1] ?? 0) + (semi(p) ? 2 * cw : cw) * lw + (ch - 1) * (p.stride[1] ?? 0);
  const v = semi(p) ? 0 : (p.offset[2] ?? 0) + cw * lw + (ch - 1) * (p.stride[2] ?? 0);
  return Math.max(y, c, v);
}

// swscale's inverse coefficient table for BT.601, BT.709 and BT.2020.
const MATRICES: Record<number, [number, number, number, number, number, number]> = {
  1: [117489, 138438, 13975, 34925, 0.2126, 0.0722],
  2: [110013, 140363, 12277, 42626, 0.2627, 0.0593],
};
const BT601: [number, number, number, number, number, number] = [104597, 132201, 25675, 53279, 0.299, 0.114];

const toFixed = (x: number, full: boolean) => {
  const v = full ? Math.trunc((x * 224) / 255) : x;
  return Math.floor((v * 8192 + 32768) / 65536);
};

/** The uniform block: mode, lay, bits, full as words, yc, yo, vr, ub, ug, vg as ints, kr and kb. */
export function yuvBlock(p: Planes, matrix: number, full: boolean): ArrayBuffer {
  const [crv, cbu, cgu, cgv, kr, kb] = MATRICES[matrix] ?? BT601;
  const buf = new ArrayBuffer(48);
  new Uint32Array(buf, 0, 4).set([0, p.lay, wide(p) ? 10 : 8, full ? 1 : 0]);
  new Int32Array(buf, 16, 6).set([full ? 8192 : 9539, full ? 0 : 128, toFixed(crv, full), toFixed(cbu, full), toFixed(-cgu, full), toFixed(-cgv, full)]);
  new Float32Array(buf, 40, 2).set([kr, kb]);
  return buf;
}

export class YuvKit {
  private prog: WebGLProgram | null = null;
  private ubo: WebGLBuffer | null = null;

  constructor(private core: GlCore) {}

  private program(): WebGLProgram | null {
    if (this.prog) return this.prog;
    const gl = this.core.gl;
    const build = (type: number, text: string) => {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) this.core.fail(ERR.shader, `yuv: ${gl.getShaderInfoLog(s) ?? ""}`.slice(0, 400));
      return s;
    };
    const prog = gl.createProgram()!;
    gl.attachShader(prog, build(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(prog, build(gl.FRAGMENT_SHADER, PRELUDE + toEs300(yuvGlsl)));
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) {
      this.core.fail(ERR.pipeline, `yuv: ${gl.getProgramInfoLog(prog) ?? ""}`.slice(0, 400));
      return null;
    }
    gl.uniformBlockBinding(prog, gl.getUniformBlockIndex(prog, "U"), 0);
    gl.useProgram(prog);
    ["ty", "tu", "tv"].forEach((name, i) => gl.uniform1i(gl.getUniformLocation(prog, name), i));
    this.ubo = gl.createBuffer();
    this.prog = prog;
    return prog;
  }

  private plane(bytes: Uint8Array, w: number, h: number, offset: number, stride: number, p: Planes, pairs: boolean): WebGLTexture {
    const gl = this.core.gl;
    const t = gl.createTexture()!;
    const two = wide(p);
    const [internal, format, type] = pairs ? (two ? [gl.RG16UI, gl.RG_INTEGER, gl.UNSIGNED_SHORT] : [gl.RG8UI, gl.RG_INTEGER, gl.UNSIGNED_BYTE]) : two ? [gl.R16UI, gl.RED_INTEGER, gl.UNSIGNED_SHORT] : [gl.R8UI, gl.RED_INTEGER, gl.UNSIGNED_BYTE];
    const sample = (two ? 2 : 1) * (pairs ? 2 : 1);
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texStorage2D(gl.TEXTURE_2D, 1, internal, w, h);
    // Integer textures sample only with nearest filtering; anything else reads as zero.
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.pixelStorei(gl.UNPACK_ROW_LENGTH, stride / sample);
    const end = offset + (h - 1) * stride + w * sample;
    let view: ArrayBufferView = bytes.subarray(offset, end);
    if (two) {
      // 16-bit samples want an aligned copy of their own.
      const raw = new Uint8Array(end - offset + ((end - offset) & 1));
      raw.set(bytes.subarray(offset, end));
      view = new Uint16Array(raw.buffer);
    }
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, format, type, view);
    gl.pixelStorei(gl.UNPACK_ROW_LENGTH, 0);
    return t;
  }

  /** Draws the planes into `target` (RGBA8 of the frame's size); an error text when the bytes do not hold them. */
  convert(bytes: Uint8Array, p: Planes, matrix: number, full: boolean, target: Tex): string | null {
    if (p.w === 0 || p.h === 0) return "yuv: пустой кадр";
    const need = planesNeed(p);
    if (bytes.length < need) return `yuv: ${bytes.length} байт, нужно ${need}`;
    if (p.stride.some((s, i) => (i < (semi(p) ? 2 : 3) && s % (wide(p) ? 2 : 1) !== 0))) return "yuv: шаг строки не кратен отсчёту";
    const prog = this.program();
    if (!prog) return "yuv: шейдер не собрался";
    const gl = this.core.gl;
    const cw = half(p.w);
    const ch = half(p.h);
    const y = this.plane(bytes, p.w, p.h, p.offset[0] ?? 0, p.stride[0] ?? 0, p, false);
    const u = this.plane(bytes, cw, ch, p.offset[1] ?? 0, p.stride[1] ?? 0, p, semi(p));
    const v = semi(p) ? u : this.plane(bytes, cw, ch, p.offset[2] ?? 0, p.stride[2] ?? 0, p, false);
    this.core.bindTarget(target);
    gl.useProgram(prog);
    gl.bindBuffer(gl.UNIFORM_BUFFER, this.ubo);
    gl.bufferData(gl.UNIFORM_BUFFER, yuvBlock(p, matrix, full), gl.DYNAMIC_DRAW);
    gl.bindBufferBase(gl.UNIFORM_BUFFER, 0, this.ubo);
    [y, u, v].forEach((t, i) => {
      gl.activeTexture(gl.TEXTURE0 + i);
      gl.bindTexture(gl.TEXTURE_2D, t);
    });
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    for (const t of new Set([y, u, v])) gl.deleteTexture(t);
    return null;
  }
}
