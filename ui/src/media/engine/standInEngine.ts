// A stand-in engine for the bridge's tests: only the context boundary is
// faked, the bridge runs as it is.
import { vi } from "vitest";
import type { AdapterReport, Engine, EngineModule } from "./types";

export const goodReport: AdapterReport = {
  backend: "webgl2", name: "Test GPU", deviceType: "DiscreteGpu", driver: "", software: false, maxTexture2d: 16384,
  maxBufferSize: 1 << 30, rgba16fRenderable: true, rgba16fBlendable: true, float32Blendable: true, timestampQuery: false,
  shaderF16: false, maxStorageBuffer: 0,
};

export interface Knobs {
  report?: Partial<AdapterReport>;
  lost?: number;
  errors?: { k: number; m: string }[];
  mem?: number;
}

/** A stand-in engine: only the context boundary is faked, the bridge runs as it is. */
export function standIn(knobs: Knobs) {
  const made: (Engine & { knobs: Knobs; freed: boolean; purged: number })[] = [];
  const mod: EngineModule = {
    create_engine: vi.fn(async (_c, backend: string) => {
      const e = {
        knobs: { ...knobs }, freed: false, purged: 0,
        backend: () => backend,
        report: () => JSON.stringify({ ...goodReport, backend, ...e.knobs.report }),
        fx_caps: () => '{"compute":false}', color_caps: () => "{}",
        comp_present: () => 1.5, comp_read: async () => new Uint8Array(0), comp_time: () => 0,
        fx_run: () => 1.5, fx_time: () => 0, fx_composite: () => 1.5, present_probe: () => "{}", read_probe: () => new Uint8Array(0),
        src_from: () => Uint32Array.of(2, 3), src_from_fmt: () => Uint32Array.of(2, 3), src_yuv: () => true, src_rgba: () => true,
        src_read: async () => new Uint8Array(4), src_keep: vi.fn(), src_drop: vi.fn(), src_has: () => true, src_count: () => 0,
        board_present: () => null, board_read: async () => null, board_keep: () => undefined, board_stats: () => "{}",
        mirror_apply: () => Uint32Array.of(1, 0), mirror_clear: () => undefined, mirror_digest: () => 7, mirror_len: () => 1,
        pool_trim: vi.fn(), pool_purge: vi.fn(() => (e.purged += 1)), pool_stats: () => "{}",
        mem_stats: () => Float64Array.of(e.knobs.mem ?? 0, 0, 0, 0),
        heartbeat: () => undefined, lost_reason: () => e.knobs.lost ?? 0,
        error_count: () => e.knobs.errors?.length ?? 0,
        take_errors: () => {
          const list = e.knobs.errors ?? [];
          e.knobs.errors = [];
          return JSON.stringify(list);
        },
        inject_fault: (k: number) => void (e.knobs.errors = [...(e.knobs.errors ?? []), { k, m: "injected" }]),
        simulate_loss: () => void (e.knobs.lost = 2),
        resize: () => undefined, free: () => void (e.freed = true),
      };
      made.push(e as never);
      return e as unknown as Engine;
    }),
  };
  return { mod, made, importPkg: () => Promise.resolve(mod) };
}

