// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const invokeBinary = vi.fn();
const handlers = new Map<string, (e: { payload: unknown }) => void>();
vi.mock("../bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: (...a: unknown[]) => invokeBinary(...a),
  listen: async (name: string, h: (e: { payload: unknown }) => void) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  },
}));

const { uploadFile } = await import("./upload");
const { placeFile, stepProgress } = await import("./copy");
const { startJob } = await import("./jobs");

beforeEach(() => {
  invoke.mockReset();
  invokeBinary.mockReset();
});

describe("uploadFile", () => {
  it.each<[string, unknown, number]>([
    ["json", "json", 40],
    ["raw", "raw", 3],
  ])("sends a 20 MiB file over the %s channel in the right chunks", async (_, channel, chunks) => {
    invoke.mockResolvedValue("up1");
    invokeBinary.mockImplementation(async (cmd: string) => (cmd === "upload_channel" ? channel : null));
    const progress: number[] = [];
    await uploadFile(new Blob([new Uint8Array(20 * 1024 * 1024)]), (r) => progress.push(r));
    const sent = invokeBinary.mock.calls.filter((c) => c[0] === "upload_chunk");
    expect(sent).toHaveLength(chunks);
    expect(sent[0]![3]).toEqual({ "x-upload-id": "up1" });
    expect([progress.length, progress.at(-1)]).toEqual([chunks, 1]);
  }, 30000); // 20 MiB of chunks: seconds on a loaded machine

  it("aborts the upload on failure and passes the failure on", async () => {
    invoke.mockResolvedValue("up2");
    invokeBinary.mockImplementation(async (cmd: string) => {
      if (cmd === "upload_chunk") throw "disk full";
      throw "no channel"; // a failing probe means the raw channel
    });
    await expect(uploadFile(new Blob(["abc"]))).rejects.toBe("disk full");
    expect(invoke).toHaveBeenCalledWith("upload_abort", { id: "up2" });
  });

  it("stops with cancelled when the signal is aborted", async () => {
    invoke.mockResolvedValue("up3");
    const ctl = new AbortController();
    ctl.abort();
    await expect(uploadFile(new Blob(["abc"]), undefined, ctl.signal)).rejects.toThrow("cancelled");
    expect(invoke).toHaveBeenCalledWith("upload_abort", { id: "up3" });
  });
});

describe("placeFile", () => {
  it("sends copy_cancel once with the running job's id and reports only its own progress", async () => {
    let finish: (v: unknown) => void = () => {};
    invoke.mockImplementation((cmd: string) => (cmd === "projfs_place" ? new Promise((r) => (finish = r)) : Promise.resolve()));
    const ctl = new AbortController();
    const progress: number[] = [];
    const running = placeFile("/d", "/s", false, { signal: ctl.signal, onProgress: (r) => progress.push(r) });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("projfs_place", expect.anything()));
    const job = (invoke.mock.calls.find((c) => c[0] === "projfs_place")![1] as { job: string }).job;
    handlers.get("file-copy")!({ payload: { job: "other", done: 1, total: 2 } });
    handlers.get("file-copy")!({ payload: { job, done: 3, total: 4 } });
    ctl.abort();
    ctl.abort();
    finish("ok");
    await expect(running).resolves.toBe("ok");
    expect(invoke.mock.calls.filter((c) => c[0] === "copy_cancel")).toEqual([["copy_cancel", { job }]]);
    expect(progress).toEqual([0.75]);
    expect(handlers.has("file-copy")).toBe(false);
  });
});

describe("startJob", () => {
  it("gives two jobs different ids and routes each progress to its own callback", async () => {
    invoke.mockResolvedValue("done");
    const a = vi.fn();
    const b = vi.fn();
    const ja = startJob("ffmpeg_make_proxy", { path: "x" }, a);
    const jb = startJob("ffmpeg_make_proxy", { path: "y" }, b);
    expect(ja.job).not.toBe(jb.job);
    await vi.waitFor(() => expect(handlers.has("ffmpeg:progress")).toBe(true));
    handlers.get("ffmpeg:progress")!({ payload: { job: ja.job, ratio: 0.5 } });
    handlers.get("ffmpeg:progress")!({ payload: { job: jb.job, ratio: 0.2, done: true } });
    expect(a).toHaveBeenCalledWith(0.5, expect.objectContaining({ job: ja.job }));
    expect(b).not.toHaveBeenCalled();
    await Promise.all([ja.promise, jb.promise]);
    expect(invoke).toHaveBeenCalledWith("ffmpeg_make_proxy", { path: "x", job: ja.job });
  });
});

describe("stepProgress", () => {
  it.each<[number[], number, number, number]>([
    [[1, 3], 0, 1, 0.25],
    [[1, 3], 1, 0.5, 0.625],
    [[1, 3], 1, 7, 1],
    [[0, 0], 1, 0.5, 0.75],
  ])("weights %j, step %i at %f → %f", (weights, step, ratio, out) => {
    const seen: number[] = [];
    stepProgress(weights, (r) => seen.push(r))(step, ratio);
    expect(seen).toEqual([out]);
  });
});
