import { beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({ calls: [] as unknown[][], frameError: null as Error | null }));
vi.mock("../../core/native/gpuExport", () => ({
  gpuExportBegin: async (args: { spec: Record<string, unknown>; frames: number; bits: number }) => (native.calls.push(["begin", args.spec, args.frames, args.bits]), {}),
  gpuExportSource: async (_job: string, handle: number, w: number, h: number, rgba: Uint8Array) => void native.calls.push(["source", handle, w, h, rgba[0]]),
  gpuExportFrame: async (_job: string, n: number, body: Uint8Array) => {
    if (native.frameError) throw native.frameError;
    native.calls.push(["frame", n, body[0]]);
  },
  gpuExportEnd: async (job: string, abort: boolean) => (native.calls.push(["end", abort]), { path: `/exports/${job}` }),
}));

import { FX_INPUT } from "../engine/webgl/compositor";
import { exportParityFrames } from "./parityNative";

const one = (frame: number, input: number, key: string, w = 4, h = 2) => ({ frame: Uint8Array.of(frame), input: Uint8Array.of(input), w, h, key });

beforeEach(() => {
  native.calls.length = 0;
  native.frameError = null;
});

describe("the parity run's native column", () => {
  it("exports the frames as an RGBA PNG sequence of their size, a second each, each after its input when that changed", async () => {
    const r = await exportParityFrames("p-8x6", 8, 6, [one(1, 10, "a"), one(2, 10, "a"), one(3, 20, "b", 6, 4)]);
    expect(r).toEqual({ path: "/exports/p-8x6" });
    const [begin, ...rest] = native.calls;
    expect(begin).toMatchObject(["begin", { w: 8, h: 6, fps: 1, total: 3, codec: "png", alpha: true, name: "p-8x6" }, 3, 8]);
    expect(rest).toEqual([["source", FX_INPUT, 4, 2, 10], ["frame", 0, 1], ["frame", 1, 2], ["source", FX_INPUT, 6, 4, 20], ["frame", 2, 3], ["end", false]]);
  });

  it("answers a failure as its text, the export aborted", async () => {
    native.frameError = new Error("кадр 9×9 вместо 8×6");
    expect(await exportParityFrames("p", 8, 6, [one(1, 10, "a")])).toEqual({ error: "кадр 9×9 вместо 8×6" });
    expect(native.calls.at(-1)).toEqual(["end", true]);
  });
});
