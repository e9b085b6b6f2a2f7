import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/native/exports", () => ({ exportsApi: { deleteTemp: async () => 0 } }));

import type { ViewCacheEntry } from "../../core/native/viewCache";
import { emptyProject, normalizeClip, normalizeComposition, normalizeTrack, type MontageProject } from "../../montage";
import { memoryIo } from "../../montage/export/fixture.test-util";
import { cachedPlayback, chunksOf, createViewCache, viewCacheChunkAt, type ViewCacheDeps } from "./viewCache";

const tracks = [normalizeTrack({ id: "v1", kind: "video", name: "V" })];
const withTitle = (text: string, length = 12): MontageProject => ({
  ...emptyProject(),
  timelines: [normalizeComposition({ id: "c", name: "c", w: 320, h: 180, fps: 25, tracks, clips: [normalizeClip({ id: "t", trackId: "v1", at: 0, in: 0, out: length, gen: { type: "text", text } })] }, 0)],
});

/** `fail` answers, per run of a chunk, the error its render ends with, or nothing. */
function deps(fail: (index: number, nth: number) => string | null = () => null): ViewCacheDeps & { stored: ViewCacheEntry[]; runs: number[] } {
  const counts = new Map<number, number>();
  const d = {
    stored: [] as ViewCacheEntry[],
    runs: [] as number[],
    list: async () => d.stored,
    put: async (_c: string, index: number, hash: string) => {
      const e = { index, hash, path: `/cache/${index}-${hash}.mp4`, bytes: 1 };
      // As the native cache does: a new render is kept beside the earlier ones, listed first.
      d.stored = [e, ...d.stored.filter((x) => x.index !== index || x.hash !== hash)];
      return e;
    },
    clear: async () => ((d.stored = []), 0),
    run: (_p: MontageProject, _id: string, o: { spec?: { name: string } }) => {
      const index = Number(o.spec!.name.split("-")[2]!.split(".")[0]);
      d.runs.push(index);
      counts.set(index, (counts.get(index) ?? 0) + 1);
      const error = fail(index, counts.get(index)!);
      if (error) return { cancel: () => undefined, promise: Promise.reject(new Error(error)) };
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
    // Stopped by the user, so the edit leaves the chunks stale rather than rebuilding them.
    cache.cancel();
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

  it("takes a chunk back to an earlier render it still holds, whichever entry is listed first", async () => {
    let project = withTitle("a", 4);
    const d = deps();
    const cache = createViewCache(() => project, () => "c", d);
    await cache.start(0);
    project = withTitle("b", 4);
    await cache.refresh();
    expect(d.runs).toEqual([0, 0]);
    expect(d.stored.map((e) => e.index)).toEqual([0, 0]);
    // Back to the first text: its render is still stored, behind the newer one.
    project = withTitle("a", 4);
    await cache.refresh();
    expect(d.runs).toEqual([0, 0]);
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["ready"]);
    expect(viewCacheChunkAt(cache.state(), 1)?.path).toBe(d.stored[1]!.path);
  });

  it("builds stale chunks again on its own after an edit, until the user stops it", async () => {
    let project = withTitle("a");
    const d = deps();
    const cache = createViewCache(() => project, () => "c", d);
    await cache.start(0);
    project = withTitle("b");
    d.runs.length = 0;
    await cache.refresh();
    expect(d.runs).toEqual([0, 1, 2]);
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["ready", "ready", "ready"]);
    cache.cancel();
    project = withTitle("c");
    await cache.refresh();
    expect(d.runs).toHaveLength(3);
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["stale", "stale", "stale"]);
  });

  it("tries a chunk stopped by another run once more after the rest, and leaves a failed one alone", async () => {
    let project = withTitle("a");
    const d = deps((index, nth) => (index === 0 && nth === 1 ? "cancelled" : index === 2 && nth > 1 ? "encoder failed" : null));
    const cache = createViewCache(() => project, () => "c", d);
    await cache.start(0);
    expect(d.runs).toEqual([0, 1, 2, 0]);
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["ready", "ready", "ready"]);
    project = withTitle("b");
    d.runs.length = 0;
    await cache.refresh();
    expect(d.runs).toEqual([0, 1, 2]);
    // The chunk whose render failed as it is now is not rendered again by itself.
    await cache.refresh();
    expect(d.runs).toEqual([0, 1, 2]);
    expect(cache.state().chunks.map((c) => c.state)).toEqual(["ready", "ready", "stale"]);
  });

  it("plays no chunk for a project edited since the states were judged, until they are judged again", async () => {
    let project = withTitle("a");
    const d = deps();
    const cache = createViewCache(() => project, () => "c", d);
    await cache.start(0);
    expect(viewCacheChunkAt(cache.state(), 1, project)).toMatchObject({ index: 0 });
    cache.cancel();
    // The edit has not been judged yet: the chunk still says "ready" but shows the old picture.
    const before = project;
    project = withTitle("a");
    expect(cache.state().chunks[0]!.state).toBe("ready");
    expect(viewCacheChunkAt(cache.state(), 1, project)).toBeNull();
    expect(viewCacheChunkAt(cache.state(), 1, before)).not.toBeNull();
    // Judged again, an edit that changes nothing drawn keeps the chunk.
    await cache.refresh();
    expect(viewCacheChunkAt(cache.state(), 1, project)).toMatchObject({ index: 0 });
  });

  it("hands the viewer a ready chunk's file and the time within it, marking it used", async () => {
    const d = deps();
    const cache = createViewCache(() => withTitle("a"), () => "c", d);
    await cache.start(0);
    const touched: string[] = [];
    const touch = async (path: string) => touched.push(path);
    expect(cachedPlayback(cache.state(), 7.5, touch)).toEqual({ path: cache.state().chunks[1]!.path, time: 2.5, index: 1 });
    expect(cachedPlayback(cache.state(), 12, touch)).toBeNull();
    expect(touched).toEqual([cache.state().chunks[1]!.path]);
  });
});
