// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const handlers = new Map<string, (e: { payload: unknown }) => void>();
vi.mock("../bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (name: string, h: (e: { payload: unknown }) => void) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  },
}));

const { workFileApi } = await import("./workFiles");

beforeEach(() => {
  invoke.mockReset();
  handlers.clear();
});

describe("workFileApi.readHome", () => {
  it("reports only its own job's progress and stops listening at the end", async () => {
    const seen: Array<[number, number]> = [];
    invoke.mockImplementation(async (_cmd: string, args: { job: string }) => {
      const emit = handlers.get("unit-read")!;
      emit({ payload: { job: "another", done: 5, total: 9 } });
      emit({ payload: { job: args.job, done: 0, total: 9 } });
      emit({ payload: { job: args.job, done: "9", total: 9 } });
      emit({ payload: { job: args.job, done: 9, total: 9 } });
      return { "manifest.json": "{}" };
    });
    const entries = await workFileApi.readHome("/r", "/r/T.qnd", { onProgress: (d, t) => seen.push([d, t]) });
    expect(entries).toEqual({ "manifest.json": "{}" });
    expect(seen).toEqual([[0, 9], [9, 9]]);
    expect(handlers.has("unit-read")).toBe(false);
    const args = invoke.mock.calls[0]![1] as Record<string, unknown>;
    expect(typeof args.job).toBe("string");
    expect("bind" in args).toBe(false);
  });

  it("sends no job without a listener, bind only when on, and passes failures on", async () => {
    invoke.mockRejectedValueOnce("файла задачи нет: /r/T.qnd");
    await expect(workFileApi.readHome("/r", "/r/T.qnd", { bind: true })).rejects.toBe("файла задачи нет: /r/T.qnd");
    expect(invoke).toHaveBeenCalledWith("unit_home_read", { root: "/r", file: "/r/T.qnd", job: null, bind: true });
    expect(handlers.size).toBe(0);
  });
});

describe("workFileApi.writeHome", () => {
  it.each<[boolean | undefined, Record<string, unknown>]>([
    [undefined, {}],
    [false, {}],
    [true, { bind: true }],
  ])("with bind %s sends %j beside the entries", async (bind, extra) => {
    invoke.mockResolvedValue("/r/T.qnd");
    expect(await workFileApi.writeHome("/r", "/r/T.qnd", { a: "1" }, bind)).toBe("/r/T.qnd");
    expect(invoke).toHaveBeenCalledWith("unit_home_write", { root: "/r", file: "/r/T.qnd", entries: { a: "1" }, ...extra });
  });
});
