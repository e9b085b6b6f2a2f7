// The interface's render engine on WebGL2: compiled frames drawn with the
// native engine's pass shaders, sources kept by handle, the scene mirror and
// the health answers the bridge polls. Loaded on demand as its own chunk.
import { readGpuChoice } from "../../../core/gpuChoice";
import { machineApi } from "../../../core/native/shell";
import { frameFromParts, type FrameParts } from "../compiledFrame";
import { Mirror } from "../mirror";
import { ERR, type AdapterReport, type Canvas, type Engine } from "../types";
import { FX_INPUT, encodeFrame, runOverInput, type FxInput } from "./compositor";
import { workMode, type FrameRes } from "./executor";
import { GlCore, PRESENT_KIND, texBytes, type Tex } from "./gl";
import { YuvKit, planesNeed, planesOf } from "./yuv";
import { BoardPainter, type BoardIn, type BoardOut } from "./board";

const CHOICE_WAIT_MS = 2000;
const clampByte = (v: number) => Math.max(0, Math.min(255, Number.isFinite(v) ? v : 0));

/** Whether the machine has no hardware adapter: the web view masks its renderer, so the native side's list decides. */
async function softwareOnly(): Promise<boolean> {
  try {
    const raw = await Promise.race([machineApi.gpuChoice(), new Promise((_, no) => setTimeout(() => no(new Error("timeout")), CHOICE_WAIT_MS))]);
    return readGpuChoice(raw).adapters.filter((a) => !a.software).length === 0;
  } catch {
    return true;
  }
}

const sizeOf = (el: TexImageSource): [number, number] => {
  const e = el as unknown as Record<string, number>;
  return [e.videoWidth || e.naturalWidth || e.displayWidth || e.width || 0, e.videoHeight || e.naturalHeight || e.displayHeight || e.height || 0];
};

class WebGlEngine implements Engine {
  private core: GlCore;
  private yuv: YuvKit;
  private sources = new Map<number, Tex>();
  private mirror = new Mirror();
  private last: { tex: Tex; precision: number; linear: boolean } | null = null;
  private destroyed = false;
  private cpuMs = 0;
  private fxMs = 0;
  private readonly ext: { colorFloat: boolean; floatBlend: boolean; timer: boolean; lose: WEBGL_lose_context | null };

  constructor(
    private canvas: Canvas,
    private gl: WebGL2RenderingContext,
    private software: boolean,
  ) {
    this.ext = {
      colorFloat: !!gl.getExtension("EXT_color_buffer_float"),
      floatBlend: !!gl.getExtension("EXT_float_blend"),
      timer: !!gl.getExtension("EXT_disjoint_timer_query_webgl2"),
      lose: gl.getExtension("WEBGL_lose_context"),
    };
    this.core = new GlCore(gl);
    this.yuv = new YuvKit(this.core);
  }

  backend(): string {
    return "webgl2";
  }

  report(): string {
    const gl = this.gl;
    const r: AdapterReport = {
      backend: "webgl2", name: String(gl.getParameter(gl.RENDERER) ?? ""), deviceType: this.software ? "Cpu" : "Other",
      driver: String(gl.getParameter(gl.VERSION) ?? ""), software: this.software, maxTexture2d: Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)) || 0,
      maxBufferSize: 0, rgba16fRenderable: this.ext.colorFloat, rgba16fBlendable: this.ext.colorFloat, float32Blendable: this.ext.floatBlend,
      timestampQuery: this.ext.timer, shaderF16: false, maxStorageBuffer: 0,
    };
    return JSON.stringify(r);
  }

  fx_caps(): string {
    return JSON.stringify({ compute: false, maxStorageBufferBindingSize: 0, maxTexture2d: Number(this.gl.getParameter(this.gl.MAX_TEXTURE_SIZE)) || 0 });
  }

  color_caps(): string {
    const c = this.ext.colorFloat;
    return JSON.stringify({ halfRenderable: c, fullRenderable: c, halfHwBlend: c, fullHwBlend: this.ext.floatBlend, float32Blendable: this.ext.floatBlend });
  }

  private alive(): boolean {
    return !this.destroyed && !this.gl.isContextLost();
  }

  /**
   * A compiled frame drawn into a new last result, presented on the canvas or not; the CPU milliseconds, or -1
   * with the error recorded. With `input`, the frame's passes run over that straight-code picture instead of
   * the frame's segments.
   */
  private draw(parts: FrameParts, onCanvas: boolean, input: FxInput | null): number {
    const t0 = performance.now();
    let inputTex: Tex | null = null;
    try {
      if (!this.alive()) return -1;
      const read = frameFromParts(parts);
      if (!read.ok) {
        this.core.fail(ERR.validation, read.error);
        return -1;
      }
      const f = read.value;
      let sources = this.sources;
      if (input) {
        inputTex = this.core.make(input.w, input.h, "rgba8", input.bytes.subarray(0, input.w * input.h * 4));
        sources = new Map(this.sources).set(FX_INPUT, inputTex);
      }
      const res: FrameRes = { core: this.core, kept: new Map(), sources, taken: new Set() };
      const out = input ? runOverInput(res, f, input) : encodeFrame(res, f);
      if (typeof out === "string") {
        for (const t of res.taken) this.core.put(t);
        this.core.fail(ERR.validation, out);
        return -1;
      }
      res.taken.delete(out);
      for (const t of res.taken) this.core.put(t);
      if (this.last) this.core.put(this.last.tex);
      this.last = { tex: out, precision: f.precision, linear: f.linear };
      if (onCanvas) this.present(out, true, null);
      this.core.drainGlErrors();
      this.cpuMs = performance.now() - t0;
      return this.cpuMs;
    } catch (e) {
      this.core.fail(ERR.internal, e instanceof Error ? e.message : String(e));
      return -1;
    } finally {
      if (inputTex) this.core.drop(inputTex);
    }
  }

  comp_present(meta: Uint32Array, uni: Float32Array, tables: Float32Array, images: Uint8Array): number {
    return this.draw({ meta, uni, tables, images }, true, null);
  }

  /** The frame's effect passes over a w × h straight-code picture, kept as the last result (read by comp_read); the CPU milliseconds. */
  fx_run(w: number, h: number, rgba: Uint8Array, meta: Uint32Array, uni: Float32Array, tables: Float32Array, images: Uint8Array): number {
    if (!(w >= 1 && h >= 1) || rgba.length < w * h * 4) {
      this.core.fail(ERR.validation, `эффект: ${rgba.length} байт на ${w}×${h}`);
      return -1;
    }
    this.fxMs = this.draw({ meta, uni, tables, images }, false, { w, h, bytes: rgba });
    return this.fxMs;
  }

  /** The CPU milliseconds of the last effect run. */
  fx_time(): number {
    return this.fxMs;
  }

  /** A compiled frame drawn into the last result without touching the canvas; the CPU milliseconds. */
  fx_composite(meta: Uint32Array, uni: Float32Array, tables: Float32Array, images: Uint8Array): number {
    return this.draw({ meta, uni, tables, images }, false, null);
  }

  /** A solid colour (0..255) presented on the canvas; the surface as it was drawn. */
  present_probe(r: number, g: number, b: number, a: number): string {
    if (!this.alive()) return JSON.stringify({ ok: false, reason: "lost" });
    const w = Math.max(1, this.canvas.width);
    const h = Math.max(1, this.canvas.height);
    const t = this.core.take(w, h, "rgba8");
    this.core.clear(t, [r, g, b, a].map((v) => clampByte(v) / 255));
    const uni = new Float32Array(48);
    uni[0] = 1;
    uni.set([w, h, 0, workMode(2, false)], 44);
    const err = this.core.pass(PRESENT_KIND, uni, t, null, null, null, null, [w, h]);
    this.core.put(t);
    this.core.drainGlErrors();
    return JSON.stringify({ ok: err === null, backend: "webgl2", w, h, format: "rgba8", alpha: "straight", reason: err ?? "" });
  }

  /** A w × h solid colour drawn through a pass and read back: the bytes. */
  read_probe(w: number, h: number, r: number, g: number, b: number, a: number): Uint8Array {
    if (!this.alive() || !(w >= 1 && h >= 1)) return new Uint8Array(0);
    const src = this.core.take(w, h, "rgba8");
    const dst = this.core.take(w, h, "rgba8");
    this.core.clear(src, [r, g, b, a].map((v) => clampByte(v) / 255));
    const uni = new Float32Array(48);
    uni.set([w, h, 0, workMode(2, false)], 44);
    this.core.pass(PRESENT_KIND, uni, src, null, null, null, dst, [w, h]);
    const out = this.core.read8(dst);
    this.core.put(src);
    this.core.put(dst);
    this.core.drainGlErrors();
    return out;
  }

  /** The working target as straight code: onto the canvas (flipped) or into an RGBA8 target. */
  private present(t: Tex, flip: boolean, into: Tex | null): void {
    const uni = new Float32Array(48);
    uni[0] = flip ? 1 : 0;
    uni[44] = t.w;
    uni[45] = t.h;
    uni[47] = workMode(this.last?.precision === 1 ? 1 : this.last?.precision === 2 ? 2 : 0, this.last?.linear ?? false);
    if (!into && (this.canvas.width !== t.w || this.canvas.height !== t.h)) this.resize(t.w, t.h);
    this.core.pass(PRESENT_KIND, uni, t, null, null, null, into, [t.w, t.h]);
  }

  private readCode(t: Tex, asCode: boolean): Uint8Array {
    if (t.fmt === "rgba8" || !asCode) return this.core.read8(t);
    const tmp = this.core.take(t.w, t.h, "rgba8");
    this.present(t, false, tmp);
    const out = this.core.read8(tmp);
    this.core.put(tmp);
    return out;
  }

  comp_read(): Promise<Uint8Array> {
    try {
      if (!this.last || !this.alive()) return Promise.resolve(new Uint8Array(0));
      return Promise.resolve(this.readCode(this.last.tex, true));
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
  }

  /** The last frame's output as floats (raw intermediates keep fractions and values past 255). */
  comp_read_raw(): Float32Array {
    if (!this.last || !this.alive() || this.last.tex.fmt === "rgba8") return new Float32Array(0);
    return this.core.readF(this.last.tex);
  }

  /** The last frame's output size. */
  comp_size(): Uint32Array {
    return Uint32Array.of(this.last?.tex.w ?? 0, this.last?.tex.h ?? 0);
  }

  comp_time(): number {
    return this.cpuMs;
  }

  private setSource(handle: number, w: number, h: number): Tex {
    const had = this.sources.get(handle);
    if (had && had.w === w && had.h === h && had.fmt === "rgba8") return had;
    if (had) this.core.gl.deleteTexture(had.tex);
    const t = this.core.make(w, h, "rgba8");
    this.sources.set(handle, t);
    return t;
  }

  src_from(handle: number, el: TexImageSource): Uint32Array {
    const [w, h] = sizeOf(el);
    if (!(w > 0 && h > 0)) return Uint32Array.of(0, 0);
    const t = this.setSource(handle >>> 0, w, h);
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, t.tex);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, el);
    this.core.drainGlErrors();
    return Uint32Array.of(w, h);
  }

  src_from_fmt(handle: number, frame: TexImageSource, close: boolean): Uint32Array {
    const out = this.src_from(handle, frame);
    if (close) (frame as { close?: () => void }).close?.();
    return out;
  }

  src_yuv(handle: number, bytes: Uint8Array, fmt: number, w: number, h: number, offsets: Uint32Array, strides: Uint32Array, matrix: number, full: boolean, ten: boolean): boolean {
    const planes = planesOf(fmt, w, h, offsets, strides, ten);
    const need = w >= 1 && h >= 1 ? planesNeed(planes) : 0;
    if (need === 0 || bytes.length < need) {
      this.core.fail(ERR.validation, need === 0 ? "yuv: пустой кадр" : `yuv: ${bytes.length} байт, нужно ${need}`);
      return false;
    }
    const err = this.yuv.convert(bytes, planes, matrix, full, this.setSource(handle >>> 0, w, h));
    if (err) this.core.fail(ERR.validation, err);
    this.core.drainGlErrors();
    return err === null;
  }

  src_rgba(handle: number, w: number, h: number, bytes: Uint8Array): boolean {
    const need = w * h * 4;
    if (!(w >= 1 && h >= 1) || bytes.length < need) {
      this.core.fail(ERR.validation, `источник ${handle}: ${bytes.length} байт на ${w}×${h}`);
      return false;
    }
    this.core.upload(this.setSource(handle >>> 0, w, h), bytes.subarray(0, need));
    this.core.drainGlErrors();
    return true;
  }

  src_read(handle: number): Promise<Uint8Array> {
    const t = this.sources.get(handle >>> 0);
    if (!t || !this.alive()) return Promise.resolve(new Uint8Array(0));
    return Promise.resolve(this.core.read8(t));
  }

  src_keep(handles: Uint32Array): void {
    const keep = new Set(handles);
    for (const [h, t] of this.sources) {
      if (keep.has(h)) continue;
      this.core.gl.deleteTexture(t.tex);
      this.sources.delete(h);
    }
  }

  src_drop(handles: Uint32Array): void {
    for (const h of handles) {
      const t = this.sources.get(h);
      if (!t) continue;
      this.core.gl.deleteTexture(t.tex);
      this.sources.delete(h);
    }
  }

  src_has(handle: number): boolean {
    return this.sources.has(handle >>> 0);
  }

  src_count(): number {
    return this.sources.size;
  }

  // Canvas boards: runs of top-level items as triangles, each drawn into a picture of its own.
  private boards: BoardPainter | null = null;

  private painter(): BoardPainter | null {
    if (!this.alive()) return null;
    this.boards ??= new BoardPainter(this.gl, this.canvas);
    return this.boards;
  }

  board_present(input: unknown): BoardOut | null {
    try {
      const p = this.painter();
      const out = p ? p.present(input as BoardIn) : null;
      if (!out && p?.failure) this.core.fail(ERR.shader, p.failure);
      this.core.drainGlErrors();
      return out;
    } catch (e) {
      this.core.fail(ERR.internal, e instanceof Error ? e.message : String(e));
      return null;
    }
  }

  /** A run's picture on screen, or, given a drawing request, that drawing at 16 or 32 bits a channel. */
  board_read(board: unknown, key?: unknown): Promise<unknown> {
    if (typeof board === "object" && board !== null) {
      try {
        const p = this.painter();
        // Errors left by earlier work are the health's, not this drawing's.
        this.core.drainGlErrors();
        const out = p ? p.deep(board, this.ext) : Promise.resolve({ reason: "the engine is not alive" });
        return out
          .catch((e: unknown) => ({ reason: e instanceof Error ? e.message : String(e) }))
          .finally(() => this.core.drainGlErrors());
      } catch (e) {
        return Promise.resolve({ reason: e instanceof Error ? e.message : String(e) });
      }
    }
    return Promise.resolve(this.boards?.read(Number(board), String(key)) ?? null);
  }

  board_keep(handles: Uint32Array): void {
    this.boards?.keep(new Set(handles));
  }

  board_stats(): string {
    return JSON.stringify(this.boards ? this.boards.stats() : { available: this.alive(), boards: 0, runs: 0, bytes: 0 });
  }

  mirror_apply(ops: Uint32Array, vals: Float64Array): Uint32Array {
    try {
      return Uint32Array.from(this.mirror.apply(ops, vals));
    } catch {
      return Uint32Array.of(0, Math.floor(ops.length / 4));
    }
  }

  mirror_clear(): void {
    this.mirror.clear();
  }

  mirror_digest(): number {
    return this.mirror.digest();
  }

  mirror_len(): number {
    return this.mirror.len();
  }

  pool_trim(): void {
    this.core.shrink(1);
  }

  pool_purge(): void {
    this.core.shrink(0);
  }

  pool_stats(): string {
    return JSON.stringify({ ...this.core.stats, idle: this.core.idleCount(), bytes: this.core.poolBytes() });
  }

  mem_stats(): Float64Array {
    let bytes = 0;
    for (const t of this.sources.values()) bytes += texBytes(t);
    return Float64Array.of(bytes, this.sources.size, this.core.poolBytes(), 0);
  }

  heartbeat(): void {
    if (this.alive()) this.core.drainGlErrors();
  }

  lost_reason(): number {
    if (this.destroyed) return 1;
    return this.gl.isContextLost() ? 2 : 0;
  }

  error_count(): number {
    return this.core.errors.length;
  }

  take_errors(): string {
    const list = this.core.errors.splice(0);
    return JSON.stringify(list);
  }

  inject_fault(kind: number): void {
    this.core.fail(kind, "injected");
  }

  simulate_loss(): void {
    this.ext.lose?.loseContext();
  }

  resize(w: number, h: number): void {
    this.canvas.width = Math.max(1, w);
    this.canvas.height = Math.max(1, h);
  }

  free(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    try {
      if (!this.gl.isContextLost()) {
        this.src_keep(new Uint32Array(0));
        this.boards?.free();
        this.core.free();
      }
    } catch {
      // A lost context has nothing left to free.
    }
  }
}

/** The engine on a canvas; "webgpu" is refused, this web view has none. */
export async function create_engine(canvas: Canvas, backend: string): Promise<Engine> {
  if (backend !== "webgl2") throw new Error("WebGPU недоступен в этом окне");
  const gl = canvas.getContext("webgl2", { alpha: true, premultipliedAlpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: true }) as WebGL2RenderingContext | null;
  if (!gl) throw new Error("WebGL2 недоступен");
  return new WebGlEngine(canvas, gl, await softwareOnly());
}

export { Mirror };
