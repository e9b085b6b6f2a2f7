import { beforeEach, describe, expect, it, vi } from "vitest";

const deleted: string[][] = [];
vi.mock("../../core/native/exports", () => ({ exportsApi: { deleteTemp: async (names: string[]) => (deleted.push(names), names.length) } }));
vi.mock("../../core/native/jobs", () => ({ cancelJob: vi.fn(async () => undefined), startExport: () => ({ job: "never", promise: new Promise(() => undefined) }) }));

import { emptyProject, normalizeClip, normalizeComposition, normalizeSource, normalizeTrack, type MontageProject } from "../../montage";
import { cancelJob } from "../../core/native/jobs";
import { memoryIo } from "../../montage/export/fixture.test-util";
import type { Exporter } from "./nested";
import { nestedName, nestedOrder } from "./nested";
import { runExport } from "./run";
import { DEFAULT_EXPORT_OPTIONS } from "../../montage/export/spec";

const tracks = [normalizeTrack({ id: "v1", kind: "video", name: "V" })];
const comp = (id: string, clips: Record<string, unknown>[]) => normalizeComposition({ id, name: id, w: 640, h: 360, fps: 25, tracks, clips: clips.map(normalizeClip) }, 0);

function project(): MontageProject {
  return {
    ...emptyProject(),
    sources: [normalizeSource({ id: "nest", kind: "comp", compId: "inner", name: "Вложенная" }), normalizeSource({ id: "loop", kind: "comp", compId: "root", name: "Петля" })],
    timelines: [
      comp("root", [{ id: "n", trackId: "v1", at: 0, in: 0, out: 2, sourceId: "nest" }]),
      comp("inner", [{ id: "t", trackId: "v1", at: 0, in: 0, out: 2, gen: { type: "text", text: "A" } }]),
    ],
  };
}

const calls: { spec: Record<string, unknown>; clips: Record<string, unknown>[] }[] = [];
const fake: Exporter = (args, onProgress) => {
  calls.push(args as never);
  onProgress(0.5, {});
  return { job: `j${calls.length}`, promise: Promise.resolve({ path: `/x/_export/${args.spec.name}`, fell_back: false, encoder: "libx264", smart: null, smart_note: "" }) };
};

beforeEach(() => {
  calls.length = 0;
  deleted.length = 0;
});

describe("runExport", () => {
  it("renders the nested composition to a carrier, exports through it and removes what it wrote", async () => {
    const progress: number[] = [];
    const r = await runExport(project(), "root", { options: DEFAULT_EXPORT_OPTIONS, name: "film", io: memoryIo(), run: fake, onProgress: (p) => progress.push(p) }).promise;
    expect(calls.map((c) => [c.spec.codec, c.spec.name, c.spec.alpha])).toEqual([
      ["nested", "_nested-inner.mkv", true],
      ["h264", "film.mp4", false],
    ]);
    expect(calls[1]!.clips[0]!.path).toBe("/x/_export/_nested-inner.mkv");
    expect(r).toMatchObject({ path: "/x/_export/film.mp4", skipped: [], dropped: [] });
    expect(deleted).toEqual([["_nested-inner.mkv", "text-t.png"]]);
    expect(progress.every((p, i) => p >= 0 && p <= 1 && (i === 0 || p >= progress[i - 1]! - 1e-9))).toBe(true);
  });

  it("stops before the next step when cancelled and still cleans up", async () => {
    const slow: Exporter = (args) => {
      calls.push(args as never);
      return { job: "slow", promise: new Promise((_, no) => setTimeout(() => no(new Error("cancelled")), 5)) };
    };
    const h = runExport(project(), "root", { options: DEFAULT_EXPORT_OPTIONS, name: "film", io: memoryIo(), run: slow, onJob: (j) => j && h.cancel() });
    await expect(h.promise).rejects.toThrow("cancelled");
    expect(vi.mocked(cancelJob)).toHaveBeenCalledWith("slow");
    expect(calls).toHaveLength(1);
    expect(deleted).toEqual([["_nested-inner.mkv", "text-t.png"]]);
  });

  it("lists a composition nested in itself as a cycle", () => {
    const p = project();
    p.timelines[1] = comp("inner", [{ id: "x", trackId: "v1", at: 0, in: 0, out: 1, sourceId: "loop" }]);
    expect(nestedOrder(p, "root")).toEqual({ order: ["inner"], cycles: ["root"] });
    expect(nestedName("a/../b c")).toMatch(/^_nested-abc-[0-9a-f]{8}\.mkv$/);
  });
});
