// The WebGL2 context of the engine: textures, the texture pool, the pass
// programs and one full-target pass. Errors are collected as {k, m} for the
// bridge's health poll instead of being thrown.
import { ERR } from "../types";
import { VERTEX, fragmentSource, presentSource } from "./glsl";

export type Fmt = "rgba8" | "rgba16f" | "rgba32f" | "r32f";

export interface Tex {
  tex: WebGLTexture;
  w: number;
  h: number;
  fmt: Fmt;
}

const BYTES: Record<Fmt, number> = { rgba8: 4, rgba16f: 8, rgba32f: 16, r32f: 4 };
export const texBytes = (t: Tex) => t.w * t.h * BYTES[t.fmt];

export interface GlError {
  k: number;
  m: string;
}

export const PRESENT_KIND = -1;
const SAMPLERS = ["src", "tab", "aux", "img"] as const;

interface Program {
  prog: WebGLProgram;
}

export class GlCore {
  readonly errors: GlError[] = [];
  private programs = new Map<number, Program | null>();
  private idle = new Map<string, Tex[]>();
  private fbo: WebGLFramebuffer;
  private ubo: WebGLBuffer;
  private vao: WebGLVertexArrayObject;
  readonly tab0: Tex;
  readonly aux0: Tex;
  stats = { created: 0, reused: 0 };
  live = new Set<Tex>();

  constructor(readonly gl: WebGL2RenderingContext) {
    this.fbo = gl.createFramebuffer()!;
    this.ubo = gl.createBuffer()!;
    this.vao = gl.createVertexArray()!;
    gl.bindBuffer(gl.UNIFORM_BUFFER, this.ubo);
    gl.bufferData(gl.UNIFORM_BUFFER, 192, gl.DYNAMIC_DRAW);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    this.tab0 = this.make(33, 1, "r32f");
    this.aux0 = this.make(1, 1, "rgba8");
  }

  fail(k: number, m: string): void {
    this.errors.push({ k, m });
    if (this.errors.length > 64) this.errors.shift();
  }

  /** GL errors since the last call, as error records. */
  drainGlErrors(): void {
    const gl = this.gl;
    for (let i = 0; i < 8; i++) {
      const e = gl.getError();
      if (e === gl.NO_ERROR || e === gl.CONTEXT_LOST_WEBGL) return;
      this.fail(e === gl.OUT_OF_MEMORY ? ERR.oom : ERR.validation, `gl error 0x${e.toString(16)}`);
    }
  }

  private formats(fmt: Fmt): [number, number, number] {
    const gl = this.gl;
    switch (fmt) {
      case "rgba8":
        return [gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE];
      case "rgba16f":
        return [gl.RGBA16F, gl.RGBA, gl.HALF_FLOAT];
      case "rgba32f":
        return [gl.RGBA32F, gl.RGBA, gl.FLOAT];
      default:
        return [gl.R32F, gl.RED, gl.FLOAT];
    }
  }

  /** A new texture of its own (sources, placeholders); not pooled. */
  make(w: number, h: number, fmt: Fmt, data: ArrayBufferView | null = null): Tex {
    const gl = this.gl;
    const tex = gl.createTexture()!;
    const [internal, format, type] = this.formats(fmt);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texStorage2D(gl.TEXTURE_2D, 1, internal, Math.max(1, w), Math.max(1, h));
    for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
    for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
    if (data) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, format, type, data);
    return { tex, w: Math.max(1, w), h: Math.max(1, h), fmt };
  }

  upload(t: Tex, data: ArrayBufferView): void {
    const gl = this.gl;
    const [, format, type] = this.formats(t.fmt);
    gl.bindTexture(gl.TEXTURE_2D, t.tex);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, t.w, t.h, format, type, data);
  }

  drop(t: Tex): void {
    this.live.delete(t);
    this.gl.deleteTexture(t.tex);
  }

  /** A pooled target: the most recently returned one of its size and format, or a new one. */
  take(w: number, h: number, fmt: Fmt): Tex {
    const key = `${fmt}:${Math.max(1, w)}x${Math.max(1, h)}`;
    const t = this.idle.get(key)?.pop();
    if (t) {
      this.stats.reused += 1;
      return t;
    }
    this.stats.created += 1;
    const made = this.make(w, h, fmt);
    this.live.add(made);
    return made;
  }

  put(t: Tex): void {
    if (!this.live.has(t)) return;
    const key = `${t.fmt}:${t.w}x${t.h}`;
    const stack = this.idle.get(key) ?? this.idle.set(key, []).get(key)!;
    if (!stack.includes(t)) stack.push(t);
  }

  /** Frees idle targets: all of them, or all but the newest of each size when trimming. */
  shrink(keep: number): void {
    for (const stack of this.idle.values()) while (stack.length > keep) this.drop(stack.shift()!);
  }

  poolBytes(): number {
    let n = 0;
    for (const t of this.live) n += texBytes(t);
    return n;
  }

  idleCount(): number {
    let n = 0;
    for (const s of this.idle.values()) n += s.length;
    return n;
  }

  private compile(kind: number): Program | null {
    const gl = this.gl;
    const source = kind === PRESENT_KIND ? presentSource() : fragmentSource(kind);
    if (!source) return null;
    const shader = (type: number, text: string) => {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS) && !gl.isContextLost()) this.fail(ERR.shader, `род ${kind}: ${gl.getShaderInfoLog(s) ?? ""}`.slice(0, 400));
      return s;
    };
    const prog = gl.createProgram()!;
    const vs = shader(gl.VERTEX_SHADER, VERTEX);
    const fs = shader(gl.FRAGMENT_SHADER, source);
    gl.attachShader(prog, vs);
    gl.attachShader(prog, fs);
    gl.linkProgram(prog);
    gl.deleteShader(vs);
    gl.deleteShader(fs);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) {
      if (!gl.isContextLost()) this.fail(ERR.pipeline, `род ${kind}: ${gl.getProgramInfoLog(prog) ?? ""}`.slice(0, 400));
      gl.deleteProgram(prog);
      return null;
    }
    const block = gl.getUniformBlockIndex(prog, "U");
    if (block !== gl.INVALID_INDEX) gl.uniformBlockBinding(prog, block, 0);
    gl.useProgram(prog);
    SAMPLERS.forEach((name, unit) => {
      const at = gl.getUniformLocation(prog, name);
      if (at) gl.uniform1i(at, unit);
    });
    return { prog };
  }

  /** The program of a kind, compiled once; null when the kind has no body or does not build. */
  program(kind: number): Program | null {
    if (!this.programs.has(kind)) this.programs.set(kind, this.compile(kind));
    return this.programs.get(kind) ?? null;
  }

  bindTarget(t: Tex | null): void {
    const gl = this.gl;
    if (!t) {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      return;
    }
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.fbo);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t.tex, 0);
    gl.viewport(0, 0, t.w, t.h);
  }

  clear(t: Tex, rgba: readonly number[]): void {
    const gl = this.gl;
    this.bindTarget(t);
    gl.clearColor(rgba[0]!, rgba[1]!, rgba[2]!, rgba[3]!);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  /** One pass: the target cleared, then one triangle over it. Draws to the canvas when `out` is null. */
  pass(kind: number, uni: Float32Array, src: Tex, tab: Tex | null, aux: Tex | null, img: Tex | null, out: Tex | null, size?: [number, number]): string | null {
    const gl = this.gl;
    const p = this.program(kind);
    if (!p) return `нет шейдера рода ${kind}`;
    this.bindTarget(out);
    if (!out && size) gl.viewport(0, 0, size[0], size[1]);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.useProgram(p.prog);
    gl.bindBuffer(gl.UNIFORM_BUFFER, this.ubo);
    gl.bufferSubData(gl.UNIFORM_BUFFER, 0, uni, 0, 48);
    gl.bindBufferBase(gl.UNIFORM_BUFFER, 0, this.ubo);
    [src, tab ?? this.tab0, aux ?? this.aux0, img ?? this.aux0].forEach((t, unit) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t.tex);
    });
    gl.bindVertexArray(this.vao);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    return null;
  }

  /** The pixels of an RGBA8 texture, rows top to bottom. */
  read8(t: Tex): Uint8Array {
    const gl = this.gl;
    this.bindTarget(t);
    const out = new Uint8Array(t.w * t.h * 4);
    gl.readPixels(0, 0, t.w, t.h, gl.RGBA, gl.UNSIGNED_BYTE, out);
    return out;
  }

  /** The pixels of a float texture, four floats a pixel. */
  readF(t: Tex): Float32Array {
    const gl = this.gl;
    this.bindTarget(t);
    const out = new Float32Array(t.w * t.h * 4);
    gl.readPixels(0, 0, t.w, t.h, gl.RGBA, gl.FLOAT, out);
    return out;
  }

  free(): void {
    const gl = this.gl;
    for (const t of [...this.live]) this.drop(t);
    this.idle.clear();
    for (const p of this.programs.values()) if (p) gl.deleteProgram(p.prog);
    this.programs.clear();
    gl.deleteTexture(this.tab0.tex);
    gl.deleteTexture(this.aux0.tex);
    gl.deleteFramebuffer(this.fbo);
    gl.deleteBuffer(this.ubo);
    gl.deleteVertexArray(this.vao);
  }
}
