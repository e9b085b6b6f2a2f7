// A board drawing at more than 8 bits a channel, for files: the parts'
// triangles drawn into a multisampled float target (each part cut to its
// clip box), resolved and read back as floats, premultiplied, rows from
// the bottom up as the GL gives them. Large outputs are drawn in tiles,
// one a turn of the page's loop, each read back while the page goes on.

import { floatReader, LOST, PAGE_WAITS } from "./floatRead";

export interface DeepPart {
  pos: Float32Array;
  /** Premultiplied r, g, b, a of every vertex; absent for a picture. */
  col?: Uint8Array;
  /**
   * A picture drawn over the triangles, its straight colours sampled at `uv`;
   * `toBox` takes `uv` into its box's units and `corner` (width, height,
   * radius) rounds that box's corners.
   */
  picture?: { source: TexImageSource; uv: Float32Array; opacity: number; toBox?: [number, number, number, number]; corner?: [number, number, number] };
  /** The board box the part is cut to, when it lies in a frame. */
  clip?: { x: number; y: number; w: number; h: number } | null;
}

/** Board units within `box` onto the target, the board's top at the top; one attribute passed on as `v`. */
export const boardVs = (name: string, type: "vec2" | "vec4") => `#version 300 es
in vec2 pos;
in ${type} ${name};
uniform vec4 box;
out ${type} v;
void main() {
  vec2 p = (pos - box.xy) / box.zw;
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
  v = ${name};
}`;
export const PICTURE_VS = boardVs("uv", "vec2");
export const PICTURE_FS = `#version 300 es
precision highp float;
uniform sampler2D src;
uniform float alpha;
uniform vec4 toBox;
uniform vec3 corner;
in vec2 v;
out vec4 o;
void main() {
  vec4 c = texture(src, v);
  float cover = 1.0;
  if (corner.z > 0.0) {
    // The rounded box's signed distance, smoothed over one pixel.
    vec2 hs = corner.xy * 0.5;
    vec2 q = abs(toBox.xy + v * toBox.zw - hs) - (hs - vec2(corner.z));
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - corner.z;
    cover = clamp(0.5 - d / max(fwidth(d), 1e-4), 0.0, 1.0);
  }
  o = vec4(c.rgb * c.a, c.a) * alpha * cover;
}`;

export interface DeepRequest {
  parts: DeepPart[];
  box: { x: number; y: number; w: number; h: number };
  w: number;
  h: number;
  /** Bits a channel the file keeps; both draw into full floats where the device blends them, else half floats. */
  depth: 16 | 32;
}

export type DeepResult = { w: number; h: number; data: Float32Array } | { reason: string };

interface Gl {
  gl: WebGL2RenderingContext;
  program: WebGLProgram;
  /** Draws pictures; absent when it did not build. */
  pictures: WebGLProgram | null;
  colorFloat: boolean;
  floatBlend: boolean;
}

const isRequest = (v: unknown): v is DeepRequest => {
  const r = v as DeepRequest | null;
  return !!r && Array.isArray(r.parts) && !!r.box && Number.isInteger(r.w) && Number.isInteger(r.h) && (r.depth === 16 || r.depth === 32);
};

/** The clip box in target pixels, the GL's rows counted from the bottom. */
export function scissorOf(clip: DeepPart["clip"], req: Pick<DeepRequest, "box" | "w" | "h">): [number, number, number, number] | null {
  if (!clip) return null;
  const sx = req.w / req.box.w;
  const sy = req.h / req.box.h;
  const x0 = Math.max(0, Math.round((clip.x - req.box.x) * sx));
  const x1 = Math.min(req.w, Math.round((clip.x + clip.w - req.box.x) * sx));
  const top = Math.max(0, Math.round((clip.y - req.box.y) * sy));
  const bottom = Math.min(req.h, Math.round((clip.y + clip.h - req.box.y) * sy));
  return [x0, req.h - bottom, Math.max(0, x1 - x0), Math.max(0, bottom - top)];
}

function floatTarget(gl: WebGL2RenderingContext, format: number, w: number, h: number, samples: number) {
  const colour = gl.createRenderbuffer()!;
  gl.bindRenderbuffer(gl.RENDERBUFFER, colour);
  if (samples > 0) gl.renderbufferStorageMultisample(gl.RENDERBUFFER, samples, format, w, h);
  else gl.renderbufferStorage(gl.RENDERBUFFER, format, w, h);
  const msaa = gl.createFramebuffer()!;
  gl.bindFramebuffer(gl.FRAMEBUFFER, msaa);
  gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, colour);
  const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
  const drop = () => {
    gl.deleteFramebuffer(msaa);
    gl.deleteRenderbuffer(colour);
  };
  return { msaa, complete, drop };
}

interface Buffers {
  vao: WebGLVertexArrayObject;
  pos: WebGLBuffer;
  extra: WebGLBuffer;
}

function feed(gl: WebGL2RenderingContext, program: WebGLProgram, b: Buffers, name: string, data: Float32Array | Uint8Array, size: number): void {
  const at = gl.getAttribLocation(program, name);
  gl.bindBuffer(gl.ARRAY_BUFFER, name === "pos" ? b.pos : b.extra);
  gl.bufferData(gl.ARRAY_BUFFER, data, gl.STREAM_DRAW);
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, size, data instanceof Uint8Array ? gl.UNSIGNED_BYTE : gl.FLOAT, data instanceof Uint8Array, 0, 0);
}

/** A picture's texture, made once a drawing and kept across its tiles. */
function textureOf(gl: WebGL2RenderingContext, source: TexImageSource, kept: Map<TexImageSource, WebGLTexture>): WebGLTexture {
  let tex = kept.get(source);
  if (tex) {
    gl.bindTexture(gl.TEXTURE_2D, tex);
    return tex;
  }
  tex = gl.createTexture()!;
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, source);
  for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.LINEAR);
  for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
  kept.set(source, tex);
  return tex;
}

function drawPicture(g: Gl, b: Buffers, part: DeepPart, box: DeepRequest["box"], kept: Map<TexImageSource, WebGLTexture>): void {
  const { gl } = g;
  const pic = part.picture!;
  const prog = g.pictures!;
  gl.useProgram(prog);
  gl.uniform4f(gl.getUniformLocation(prog, "box"), box.x, box.y, box.w, box.h);
  gl.uniform1f(gl.getUniformLocation(prog, "alpha"), pic.opacity);
  gl.uniform1i(gl.getUniformLocation(prog, "src"), 0);
  gl.uniform4f(gl.getUniformLocation(prog, "toBox"), ...(pic.toBox ?? [0, 0, 1, 1]));
  gl.uniform3f(gl.getUniformLocation(prog, "corner"), ...(pic.corner ?? [1, 1, 0]));
  gl.activeTexture(gl.TEXTURE0);
  textureOf(gl, pic.source, kept);
  feed(gl, prog, b, "pos", part.pos, 2);
  feed(gl, prog, b, "uv", pic.uv, 2);
  gl.drawArrays(gl.TRIANGLES, 0, part.pos.length / 2);
}

function drawParts(g: Gl, req: DeepRequest, kept: Map<TexImageSource, WebGLTexture>): void {
  const { gl, program } = g;
  gl.viewport(0, 0, req.w, req.h);
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  const b: Buffers = { vao: gl.createVertexArray()!, pos: gl.createBuffer()!, extra: gl.createBuffer()! };
  for (const part of req.parts) {
    const count = part.pos.length / 2;
    const cut = scissorOf(part.clip, req);
    if (!count || (cut && (cut[2] === 0 || cut[3] === 0))) continue;
    if (cut) {
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(...cut);
    } else gl.disable(gl.SCISSOR_TEST);
    // Each part gets the attributes of its own program afresh.
    gl.bindVertexArray(null);
    gl.deleteVertexArray(b.vao);
    b.vao = gl.createVertexArray()!;
    gl.bindVertexArray(b.vao);
    if (part.picture) {
      drawPicture(g, b, part, req.box, kept);
      continue;
    }
    if (!part.col) continue;
    gl.useProgram(program);
    gl.uniform4f(gl.getUniformLocation(program, "box"), req.box.x, req.box.y, req.box.w, req.box.h);
    feed(gl, program, b, "pos", part.pos, 2);
    feed(gl, program, b, "col", part.col, 4);
    gl.drawArrays(gl.TRIANGLES, 0, count);
  }
  gl.bindVertexArray(null);
  gl.disable(gl.SCISSOR_TEST);
  gl.disable(gl.BLEND);
  gl.deleteVertexArray(b.vao);
  gl.deleteBuffer(b.pos);
  gl.deleteBuffer(b.extra);
}

/** The samples resolved into a float texture of the output size, bound for reading; `drop` lets it go. */
function resolve(gl: WebGL2RenderingContext, from: WebGLFramebuffer, format: number, w: number, h: number): () => void {
  const texture = gl.createTexture()!;
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texStorage2D(gl.TEXTURE_2D, 1, format, w, h);
  const resolved = gl.createFramebuffer()!;
  gl.bindFramebuffer(gl.FRAMEBUFFER, resolved);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  gl.bindFramebuffer(gl.READ_FRAMEBUFFER, from);
  gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, resolved);
  gl.blitFramebuffer(0, 0, w, h, 0, 0, w, h, gl.COLOR_BUFFER_BIT, gl.NEAREST);
  gl.bindFramebuffer(gl.FRAMEBUFFER, resolved);
  return () => {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.deleteFramebuffer(resolved);
    gl.deleteTexture(texture);
  };
}

/** The largest tile drawn and read back in one turn. */
export const TILE = 2048;

export interface Tile {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Tiles of at most `side` pixels a side covering w × h, offsets from the top left. */
export function tilesOf(w: number, h: number, side: number): Tile[] {
  const out: Tile[] = [];
  for (let y = 0; y < h; y += side) for (let x = 0; x < w; x += side) out.push({ x, y, w: Math.min(side, w - x), h: Math.min(side, h - y) });
  return out;
}

/** A tile's rows, bottom up as the GL reads them, put into the whole picture's rows, also bottom up. */
export function placeTile(into: Float32Array, w: number, h: number, t: Tile, data: Float32Array): void {
  for (let r = 0; r < t.h; r++) {
    const at = ((h - t.y - t.h + r) * w + t.x) * 4;
    into.set(data.subarray(r * t.w * 4, (r + 1) * t.w * 4), at);
  }
}

const nextTurn = () => new Promise<void>((r) => setTimeout(r, 0));

/** The part of the request one tile shows: its own board box and size; clips keep their board boxes. */
export const tileRequest = (req: DeepRequest, t: Tile): DeepRequest => {
  const sx = req.box.w / req.w;
  const sy = req.box.h / req.h;
  return { ...req, box: { x: req.box.x + t.x * sx, y: req.box.y + t.y * sy, w: t.w * sx, h: t.h * sy }, w: t.w, h: t.h };
};

/** The request drawn and read back, tile by tile, or the reason the engine cannot. */
export async function drawDeep(g: Gl, input: unknown, tile = TILE, waits = PAGE_WAITS): Promise<DeepResult> {
  if (!isRequest(input)) return { reason: "not a drawing request" };
  const { gl } = g;
  if (!g.colorFloat) return { reason: "the graphics device has no float targets" };
  if (input.parts.some((p) => p.picture) && !g.pictures) return { reason: "the engine's picture drawing did not build" };
  const side = Math.min(Number(gl.getParameter(gl.MAX_RENDERBUFFER_SIZE)) || 0, Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)) || 0, tile);
  if (input.w < 1 || input.h < 1 || side < 1) return { reason: `the output ${input.w}×${input.h} cannot be drawn on the device` };
  // Half floats keep 11 bits near 1, short of a 16-bit file: full floats wherever they blend.
  const format = g.floatBlend ? gl.RGBA32F : gl.RGBA16F;
  const samples = Math.max(0, Math.min(4, Number(gl.getParameter(gl.MAX_SAMPLES)) || 0));
  const tiles = tilesOf(input.w, input.h, side);
  const tw = Math.min(side, input.w);
  const th = Math.min(side, input.h);
  let target = floatTarget(gl, format, tw, th, samples);
  if (!target.complete && samples > 0) {
    target.drop();
    target = floatTarget(gl, format, tw, th, 0);
  }
  const kept = new Map<TexImageSource, WebGLTexture>();
  const reader = floatReader(gl, tw, th, waits);
  try {
    if (!target.complete) return { reason: "the float target is not complete" };
    const out = new Float32Array(input.w * input.h * 4);
    const tileData = tiles.length === 1 ? out : new Float32Array(tw * th * 4);
    for (const [n, t] of tiles.entries()) {
      if (n > 0) await nextTurn();
      if (gl.isContextLost()) return { reason: LOST };
      // The page may have drawn between tiles: the target is bound again.
      gl.bindFramebuffer(gl.FRAMEBUFFER, target.msaa);
      drawParts(g, tileRequest(input, t), kept);
      const drop = resolve(gl, target.msaa, format, t.w, t.h);
      const reading = reader.read(t.w, t.h, tileData);
      drop();
      const why = await reading;
      if (why) return { reason: why };
      if (tileData !== out) placeTile(out, input.w, input.h, t, tileData);
    }
    return { w: input.w, h: input.h, data: out };
  } finally {
    kept.forEach((t) => gl.deleteTexture(t));
    reader.drop();
    target.drop();
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }
}
