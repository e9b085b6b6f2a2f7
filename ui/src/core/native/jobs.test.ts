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

const { startProxy, startShareVideo, startToMp4, startShareProxy, startReverseProxy, startInterpret, startExport } =
  await import("./jobs");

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

describe("the copy jobs", () => {
  it("send their command with the caller's keys and a job id of their own", async () => {
    const cases = [
      { start: () => startShareVideo({ path: "/a.mov", dest: "/o/s.mp4", maxBytes: 62914560 }), cmd: "ffmpeg_share_video",
        args: { path: "/a.mov", dest: "/o/s.mp4", maxBytes: 62914560 } },
      { start: () => startToMp4({ path: "/a.mov", dest: "/o/b.mp4" }), cmd: "ffmpeg_to_mp4",
        args: { path: "/a.mov", dest: "/o/b.mp4" } },
      { start: () => startShareProxy({ path: "/a.mov", dest: "/o/c" }), cmd: "ffmpeg_share_proxy",
        args: { path: "/a.mov", dest: "/o/c" } },
      { start: () => startReverseProxy({ path: "/a.mov", in: 1.25, out: 4 }), cmd: "ffmpeg_reverse_proxy",
        args: { path: "/a.mov", in: 1.25, out: 4 } },
      { start: () => startInterpret({ path: "/a.mov", fps: 50, alpha: "premul", loops: 2 }), cmd: "ffmpeg_interpret",
        args: { path: "/a.mov", fps: 50, alpha: "premul", loops: 2 } },
      { start: () => startExport({ spec: { name: "cut.mp4" }, clips: [{ path: "/a.mov" }] }), cmd: "ffmpeg_export",
        args: { spec: { name: "cut.mp4" }, clips: [{ path: "/a.mov" }] } },
    ];
    const jobs = new Set<string>();
    for (const c of cases) {
      invoke.mockReset();
      invoke.mockResolvedValue("done");
      const { job, promise } = c.start();
      await expect(promise).resolves.toBe("done");
      expect(invoke).toHaveBeenCalledWith(c.cmd, { ...c.args, job });
      jobs.add(job);
    }
    expect(jobs.size).toBe(cases.length);
  });
});
