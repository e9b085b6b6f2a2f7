// The render engine's operations as the bridge sees them. The interface's own
// WebGL2 engine implements them today; a WebAssembly build may take its place
// behind the same names without any caller changing.

export type Backend = "webgpu" | "webgl2";

export interface AdapterReport {
  backend: string;
  name: string;
  deviceType: string;
  driver: string;
  software: boolean;
  maxTexture2d: number;
  maxBufferSize: number;
  rgba16fRenderable: boolean;
  rgba16fBlendable: boolean;
  float32Blendable: boolean;
  timestampQuery: boolean;
  shaderF16: boolean;
  maxStorageBuffer: number;
}

export type Canvas = HTMLCanvasElement | OffscreenCanvas;

export interface Engine {
  backend(): string;
  report(): string;
  fx_caps(): string;
  color_caps(): string;
  comp_present(meta: Uint32Array, uni: Float32Array, tables: Float32Array, images: Uint8Array): number;
  comp_read(): Promise<Uint8Array>;
  comp_time(): number;
  fx_run(w: number, h: number, rgba: Uint8Array, meta: Uint32Array, uni: Float32Array, tables: Float32Array, images: Uint8Array): number;
  fx_time(): number;
  fx_composite(meta: Uint32Array, uni: Float32Array, tables: Float32Array, images: Uint8Array): number;
  present_probe(r: number, g: number, b: number, a: number): string;
  read_probe(w: number, h: number, r: number, g: number, b: number, a: number): Uint8Array;
  src_from(handle: number, el: TexImageSource): Uint32Array;
  src_from_fmt(handle: number, frame: TexImageSource, flag: boolean): Uint32Array;
  src_yuv(handle: number, bytes: Uint8Array, fmt: number, w: number, h: number, offsets: Uint32Array, strides: Uint32Array, matrix: number, full: boolean, ten: boolean): boolean;
  src_rgba(handle: number, w: number, h: number, bytes: Uint8Array): boolean;
  src_read(handle: number): Promise<Uint8Array>;
  src_keep(handles: Uint32Array): void;
  src_drop(handles: Uint32Array): void;
  src_has(handle: number): boolean;
  src_count(): number;
  board_present(...args: unknown[]): unknown;
  board_read(...args: unknown[]): Promise<unknown>;
  board_keep(handles: Uint32Array): void;
  board_stats(): string;
  mirror_apply(ops: Uint32Array, vals: Float64Array): Uint32Array;
  mirror_clear(): void;
  mirror_digest(): number;
  mirror_len(): number;
  pool_trim(): void;
  pool_purge(): void;
  pool_stats(): string;
  mem_stats(): Float64Array;
  heartbeat(): void;
  lost_reason(): number;
  error_count(): number;
  take_errors(): string;
  inject_fault(kind: number): void;
  simulate_loss(): void;
  resize(w: number, h: number): void;
  free(): void;
}

/** What the engine module exports; the bridge imports it on demand. */
export interface EngineModule {
  create_engine(canvas: Canvas, backend: string): Promise<Engine>;
  default?: () => Promise<unknown>;
}

/** Error kinds of `take_errors`. */
export const ERR = { validation: 1, oom: 2, internal: 3, shader: 4, pipeline: 5 } as const;
