// The engine's drawing of canvas boards: each run of top-level items comes
// as triangles in board units with a premultiplied colour per vertex. A run
// is drawn into a multisampled target at the scale asked for, resolved onto
// the engine's canvas with the alpha made straight again, and copied into
// a picture of its own that the board places before the run's first item.
// A run's triangles stay on the GPU while its signature stays the same.
import type { Canvas } from "../types";
import { boardVs, drawDeep, PICTURE_FS, PICTURE_VS, type DeepResult } from "./boardDeep";

export interface BoardRunIn {
  key: string;
  /** Changes whenever the run's triangles change. */
  sig: string;
  /** The board area the picture covers, in board units. */
  box: { x: number; y: number; w: number; h: number };
  /** Pixels per board unit. */
  scale: number;
  pos: Float32Array;
  col: Uint8Array;
}

export interface BoardIn {
  board: number;
  runs: BoardRunIn[];
}

export interface BoardRunOut {
  key: string;
  picture: HTMLCanvasElement;
  w: number;
  h: number;
}

export interface BoardOut {
  runs: BoardRunOut[];
  ms: number;
}

export const MAX_SIDE = 4096;

const DRAW_VS = boardVs("col", "vec4");
const DRAW_FS = `#version 300 es
precision highp float;
in vec4 v;
out vec4 o;
void main() { o = v; }`;
const RESOLVE_VS = `#version 300 es
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;
const RESOLVE_FS = `#version 300 es
precision highp float;
uniform sampler2D src;
in vec2 uv;
out vec4 o;
void main() {
  vec4 c = texture(src, uv);
  o = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
}`;

interface RunGpu {
  sig: string;
  vao: WebGLVertexArrayObject;
  buffers: WebGLBuffer[];
  count: number;
  bytes: number;
}

interface Target {
  w: number;
  h: number;
  msaa: WebGLFramebuffer;
  colour: WebGLRenderbuffer;
  resolved: WebGLFramebuffer;
  texture: WebGLTexture;
}

export class BoardPainter {
  private draw: WebGLProgram | null = null;
  private resolve: WebGLProgram | null = null;
  private pictureProgram: WebGLProgram | null = null;
  private empty: WebGLVertexArrayObject;
  private runs = new Map<string, RunGpu>();
  private pictures = new Map<number, Map<string, HTMLCanvasElement>>();
  private target: Target | null = null;
  private samples: number;
  failure = "";

  constructor(
    private gl: WebGL2RenderingContext,
    private canvas: Canvas,
  ) {
    this.empty = gl.createVertexArray()!;
    this.samples = Math.max(0, Math.min(4, Number(gl.getParameter(gl.MAX_SAMPLES)) || 0));
  }

  private program(vs: string, fs: string): WebGLProgram | null {
    const gl = this.gl;
    const prog = gl.createProgram()!;
    for (const [type, text] of [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]] as const) {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) this.failure = gl.getShaderInfoLog(s) ?? "shader";
      gl.attachShader(prog, s);
      gl.deleteShader(s);
    }
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) {
      this.failure = gl.getProgramInfoLog(prog) ?? "link";
      gl.deleteProgram(prog);
      return null;
    }
    return prog;
  }

  private ready(): boolean {
    this.draw ??= this.program(DRAW_VS, DRAW_FS);
    this.resolve ??= this.program(RESOLVE_VS, RESOLVE_FS);
    return !!this.draw && !!this.resolve;
  }

  /** Targets at least w × h, made anew only when they must grow. */
  private targetFor(w: number, h: number): Target {
    const gl = this.gl;
    const t = this.target;
    if (t && t.w >= w && t.h >= h) return t;
    if (t) this.dropTarget(t);
    const tw = Math.max(w, t?.w ?? 0);
    const th = Math.max(h, t?.h ?? 0);
    const colour = gl.createRenderbuffer()!;
    gl.bindRenderbuffer(gl.RENDERBUFFER, colour);
    if (this.samples > 0) gl.renderbufferStorageMultisample(gl.RENDERBUFFER, this.samples, gl.RGBA8, tw, th);
    else gl.renderbufferStorage(gl.RENDERBUFFER, gl.RGBA8, tw, th);
    const msaa = gl.createFramebuffer()!;
    gl.bindFramebuffer(gl.FRAMEBUFFER, msaa);
    gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, colour);
    const texture = gl.createTexture()!;
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, tw, th);
    for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
    for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
    const resolved = gl.createFramebuffer()!;
    gl.bindFramebuffer(gl.FRAMEBUFFER, resolved);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    this.target = { w: tw, h: th, msaa, colour, resolved, texture };
    return this.target;
  }

  private dropTarget(t: Target): void {
    const gl = this.gl;
    gl.deleteFramebuffer(t.msaa);
    gl.deleteFramebuffer(t.resolved);
    gl.deleteRenderbuffer(t.colour);
    gl.deleteTexture(t.texture);
  }

  private upload(key: string, run: BoardRunIn): RunGpu {
    const gl = this.gl;
    const known = this.runs.get(key);
    if (known && known.sig === run.sig) return known;
    if (known) this.dropRun(known);
    const vao = gl.createVertexArray()!;
    gl.bindVertexArray(vao);
    const posBuf = gl.createBuffer()!;
    gl.bindBuffer(gl.ARRAY_BUFFER, posBuf);
    gl.bufferData(gl.ARRAY_BUFFER, run.pos, gl.STATIC_DRAW);
    const posAt = gl.getAttribLocation(this.draw!, "pos");
    gl.enableVertexAttribArray(posAt);
    gl.vertexAttribPointer(posAt, 2, gl.FLOAT, false, 0, 0);
    const colBuf = gl.createBuffer()!;
    gl.bindBuffer(gl.ARRAY_BUFFER, colBuf);
    gl.bufferData(gl.ARRAY_BUFFER, run.col, gl.STATIC_DRAW);
    const colAt = gl.getAttribLocation(this.draw!, "col");
    gl.enableVertexAttribArray(colAt);
    gl.vertexAttribPointer(colAt, 4, gl.UNSIGNED_BYTE, true, 0, 0);
    gl.bindVertexArray(null);
    const made = { sig: run.sig, vao, buffers: [posBuf, colBuf], count: run.pos.length / 2, bytes: run.pos.byteLength + run.col.byteLength };
    this.runs.set(key, made);
    return made;
  }

  private dropRun(r: RunGpu): void {
    const gl = this.gl;
    gl.deleteVertexArray(r.vao);
    for (const b of r.buffers) gl.deleteBuffer(b);
  }

  private pictureOf(board: number, key: string): HTMLCanvasElement {
    let m = this.pictures.get(board);
    if (!m) this.pictures.set(board, (m = new Map()));
    let c = m.get(key);
    if (!c) {
      c = document.createElement("canvas");
      c.setAttribute("data-engine-run", key);
      m.set(key, c);
    }
    return c;
  }

  /** Draws the runs of one board; null (with `failure`) when the engine cannot. */
  present(input: BoardIn): BoardOut | null {
    const t0 = performance.now();
    const gl = this.gl;
    if (gl.isContextLost() || !this.ready()) return null;
    const out: BoardRunOut[] = [];
    const seen = new Set<string>();
    for (const run of input.runs) {
      const key = `${input.board}/${run.key}`;
      seen.add(key);
      const w = Math.max(1, Math.min(MAX_SIDE, Math.round(run.box.w * run.scale)));
      const h = Math.max(1, Math.min(MAX_SIDE, Math.round(run.box.h * run.scale)));
      const gpu = this.upload(key, run);
      const t = this.targetFor(w, h);
      gl.bindFramebuffer(gl.FRAMEBUFFER, t.msaa);
      gl.viewport(0, 0, w, h);
      gl.disable(gl.SCISSOR_TEST);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.enable(gl.BLEND);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.useProgram(this.draw);
      gl.uniform4f(gl.getUniformLocation(this.draw!, "box"), run.box.x, run.box.y, run.box.w, run.box.h);
      gl.bindVertexArray(gpu.vao);
      gl.drawArrays(gl.TRIANGLES, 0, gpu.count);
      gl.bindVertexArray(null);
      gl.disable(gl.BLEND);
      // The samples resolved, then the straight alpha the canvas takes.
      gl.bindFramebuffer(gl.READ_FRAMEBUFFER, t.msaa);
      gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, t.resolved);
      gl.blitFramebuffer(0, 0, w, h, 0, 0, w, h, gl.COLOR_BUFFER_BIT, gl.NEAREST);
      if (this.canvas.width !== w || this.canvas.height !== h) Object.assign(this.canvas, { width: w, height: h });
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, w, h);
      gl.useProgram(this.resolve);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, t.texture);
      gl.uniform1i(gl.getUniformLocation(this.resolve!, "src"), 0);
      gl.bindVertexArray(this.empty);
      // The resolved picture fills only the corner of a target larger than the run: sample that corner.
      gl.viewport(0, 0, t.w, t.h);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.bindVertexArray(null);
      const picture = this.pictureOf(input.board, run.key);
      if (picture.width !== w || picture.height !== h) Object.assign(picture, { width: w, height: h });
      // Kept in the page's own drawing: a picture with a layer of its own would give the board's item layer one
      // too, magnified rather than drawn anew when zooming in.
      const ctx = picture.getContext("2d", { willReadFrequently: true });
      if (!ctx) continue;
      ctx.clearRect(0, 0, w, h);
      ctx.drawImage(this.canvas as CanvasImageSource, 0, this.canvas.height - h, w, h, 0, 0, w, h);
      out.push({ key: run.key, picture, w, h });
    }
    // Runs of this board that are not drawn any more let their triangles go.
    for (const [key, r] of this.runs) {
      if (!key.startsWith(`${input.board}/`) || seen.has(key)) continue;
      this.dropRun(r);
      this.runs.delete(key);
    }
    const pics = this.pictures.get(input.board);
    if (pics) for (const k of [...pics.keys()]) if (!seen.has(`${input.board}/${k}`)) pics.delete(k);
    return { runs: out, ms: performance.now() - t0 };
  }

  /** A drawing for a file at more than 8 bits a channel. */
  deep(input: unknown, caps: { colorFloat: boolean; floatBlend: boolean }): Promise<DeepResult> {
    if (this.gl.isContextLost() || !this.ready()) return Promise.resolve({ reason: this.failure || "the engine cannot draw now" });
    this.pictureProgram ??= this.program(PICTURE_VS, PICTURE_FS);
    return drawDeep({ gl: this.gl, program: this.draw!, pictures: this.pictureProgram, ...caps }, input);
  }

  read(board: number, key: string): Uint8Array | null {
    const c = this.pictures.get(board)?.get(key);
    const ctx = c?.getContext("2d", { willReadFrequently: true });
    if (!c || !ctx) return null;
    return new Uint8Array(ctx.getImageData(0, 0, c.width, c.height).data.buffer);
  }

  /** Only the given boards stay; the others' pictures and triangles go. */
  keep(boards: ReadonlySet<number>): void {
    for (const b of [...this.pictures.keys()]) if (!boards.has(b)) this.pictures.delete(b);
    for (const [key, r] of this.runs) {
      if (boards.has(Number(key.split("/")[0]))) continue;
      this.dropRun(r);
      this.runs.delete(key);
    }
  }

  stats(): { available: boolean; boards: number; runs: number; bytes: number } {
    let bytes = 0;
    for (const r of this.runs.values()) bytes += r.bytes;
    for (const m of this.pictures.values()) for (const c of m.values()) bytes += c.width * c.height * 4;
    if (this.target) bytes += this.target.w * this.target.h * 4 * (1 + Math.max(1, this.samples));
    return { available: true, boards: this.pictures.size, runs: this.runs.size, bytes };
  }

  free(): void {
    for (const r of this.runs.values()) this.dropRun(r);
    this.runs.clear();
    this.pictures.clear();
    if (this.target) this.dropTarget(this.target);
    this.target = null;
    const gl = this.gl;
    if (this.draw) gl.deleteProgram(this.draw);
    if (this.resolve) gl.deleteProgram(this.resolve);
    if (this.pictureProgram) gl.deleteProgram(this.pictureProgram);
    gl.deleteVertexArray(this.empty);
  }
}
