// @vitest-environment node
import { describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
let deliver: ((e: { payload: unknown }) => void) | null = null;
vi.mock("../bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (_name: string, handler: (e: { payload: unknown }) => void) => {
    deliver = handler;
    return () => {};
  },
}));

const { startProxy } = await import("./jobs");

describe("a proxy job", () => {
  it("sends its own job id and hears only its own progress", async () => {
    let finish: (value: unknown) => void = () => {};
    invoke.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const ratios: number[] = [];
    const { job, promise } = startProxy({ path: "/m/a.mov", view: false }, (ratio) => ratios.push(ratio));
    await vi.waitFor(() => expect(invoke).toHaveBeenCalled());
    expect(invoke).toHaveBeenCalledWith("ffmpeg_make_proxy", { path: "/m/a.mov", seq: null, view: false, job });

    deliver?.({ payload: { job, ratio: 0.25, done: false, error: null } });
    deliver?.({ payload: { job: "someone-else", ratio: 0.5, done: false, error: null } });
    deliver?.({ payload: { job, ratio: 1, done: true, error: null } });
    finish({ path: "/p/k.mp4", cached: false, info: {}, encoder: "" });
    await expect(promise).resolves.toMatchObject({ path: "/p/k.mp4" });
    deliver?.({ payload: { job, ratio: 0.9, done: false, error: null } });
    expect(ratios).toEqual([0.25]);
  });
});
