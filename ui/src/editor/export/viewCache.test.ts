import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/native/exports", () => ({ exportsApi: { deleteTemp: async () => 0 } }));

import type { ViewCacheEntry } from "../../core/native/viewCache";
import { emptyProject, normalizeClip, normalizeComposition, normalizeTrack, type MontageProject } from "../montage";
import { memoryIo } from "./fixture.test-util";
import { chunksOf, createViewCache, viewCacheChunkAt, type ViewCacheDeps } from "./viewCache";

const tracks = [normalizeTrack({ id: "v1", kind: "video", name: "V" })];
const withTitle = (text: string, length = 12): MontageProject => ({
  ...emptyProject(),
  timelines: [normalizeComposition({ id: "c", name: "c", w: 320, h: 180, fps: 25, tracks, clips: [normalizeClip({ id: "t", trackId: "v1", at: 0, in: 0, out: length, gen: { type: "text", text } })] }, 0)],
});

function deps(): ViewCacheDeps & { stored: ViewCacheEntry[]; runs: number[] } {
  const d = {
    stored: [] as ViewCacheEntry[],
    runs: [] as number[],
    list: async () => d.stored,
    put: async (_c: string, index: number, hash: string) => {
      const e = { index, hash, path: `/cache/${index}-${hash}.mp4`, bytes: 1 };
      d.stored = [...d.stored.filter((x) => x.index !== index), e];
      return e;
    },
    clear: async () => ((d.stored = []), 0),
    run: (_p: MontageProject, _id: string, o: { spec?: { name: string } }) => {
      d.runs.push(Number(o.spec!.name.split("-")[2]!.split(".")[0]));
      return { cancel: () => undefined, promise: Promise.resolve({ path: `/x/_export/${o.spec!.name}`, fell_back: false, encoder: "", smart_note: "", skipped: [], dropped: [], cycles: [] }) };
    },
    io: memoryIo(),
    hw: () => null,
  };
  return d as never;
}

describe("view cache", () => {
  it("cuts the composition into 5 s chunks on its frame grid", () => {
    const v = { ...withTitle("a", 12.01).timelines[0]!, sources: [], bins: [] };
    expect(chunksOf(v)).toEqual([
      { index: 0, a: 0, b: 5 },
      { index: 1, a: 5, b: 10 },
      { index: 2, a: 10, b: 12 },
    ]);
  });

  it("builds what is not ready and makes an edited chunk stale", async () => {
    let project = withTitle("a");
    const d = deps();
    const cache = createViewCache(() => project, () => "c", d);
    await cache.start(0);
    expect(d.runs).toEqual([0, 1, 2]);
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["ready", "ready", "ready"]);
    expect(viewCacheChunkAt(cache.state(), 6)).toMatchObject({ index: 1, a: 5 });
    project = withTitle("b");
    await cache.refresh();
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["stale", "stale", "stale"]);
    expect(viewCacheChunkAt(cache.state(), 6)).toBeNull();
    d.runs.length = 0;
    await cache.start(5, 10);
    expect(d.runs).toEqual([1]);
    await cache.clear();
    expect(cache.state().chunks.every((c) => c.state === "none")).toBe(true);
  });
});
