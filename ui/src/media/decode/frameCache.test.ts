import { describe, expect, it } from "vitest";
import { handleHash } from "../engine/handleHash";
import { FREE_MAX, FrameCache, frameKey } from "./frameCache";

// A 10 × 10 rgba8 frame is 400 bytes; a budget of 1200 holds three.
const meta = (p: number) => ({ url: "u", p, exact: false, ten: false });
const put = (c: FrameCache, p: number, w = 10, h = 10, fmt: "rgba8" | "rgba16f" = "rgba8") => c.reserve(frameKey("u", p, false), w, h, fmt, meta(p));
const keys = (c: FrameCache) => c.entriesOf("u").map((e) => e.p);

describe("frame cache", () => {
  it("names handles by the shared hash of a running number", () => {
    const c = new FrameCache(1200);
    expect([put(c, 0).handle, put(c, 1).handle]).toEqual([handleHash("wc:0"), handleHash("wc:1")]);
    expect(frameKey("a.mp4", 7, true)).toBe("a.mp4|7|1|x");
    expect(frameKey("a.mp4", 7, false)).toBe("a.mp4|7|1|f");
  });

  it("evicts the least recently used entry, sparing what was touched in this epoch", () => {
    const c = new FrameCache(1200);
    put(c, 0);
    put(c, 1);
    put(c, 2);
    c.tick();
    c.get(frameKey("u", 0, false)); // on screen in this epoch
    put(c, 3);
    expect(keys(c)).toEqual([2, 0, 3]); // 1 went, the oldest not touched now
    c.tick();
    put(c, 4);
    expect(keys(c)).toEqual([0, 3, 4]);
    expect(c.stats()).toMatchObject({ entries: 3, bytes: 1200, evictions: 2 });
  });

  it("goes over budget rather than evict frames of the current epoch", () => {
    const c = new FrameCache(800);
    put(c, 0);
    put(c, 1);
    put(c, 2);
    expect(c.size).toBe(3);
    expect(c.bytes).toBe(1200);
  });

  it("reuses a released texture of the same size and format, and only that", () => {
    const c = new FrameCache(10_000);
    const a = put(c, 0);
    const b = put(c, 1, 20, 10);
    c.tick();
    c.release(a.key);
    c.release(b.key);
    expect(c.held().sort()).toEqual([a.handle, b.handle].sort()); // on the free list, still held
    expect(put(c, 2, 10, 10, "rgba16f").handle).not.toBe(a.handle);
    expect(put(c, 3).handle).toBe(a.handle);
    expect(put(c, 4, 20, 10).handle).toBe(b.handle);
    expect(c.stats()).toMatchObject({ allocs: 3, reused: 2, free: 0 });
  });

  it("does not release what is on screen", () => {
    const c = new FrameCache(10_000);
    const a = put(c, 0);
    c.release(a.key);
    expect(c.has(a.key)).toBe(true);
  });

  it("keeps at most 16 released handles", () => {
    const c = new FrameCache(100_000);
    const all = Array.from({ length: FREE_MAX + 4 }, (_, p) => put(c, p));
    c.tick();
    for (const e of all) c.release(e.key);
    expect(c.held()).toHaveLength(FREE_MAX);
    expect(c.stats().free).toBe(FREE_MAX);
  });

  it("demotes an entry to be evicted first and trims to a limit", () => {
    const c = new FrameCache(10_000);
    for (const p of [0, 1, 2, 3]) put(c, p);
    c.tick();
    c.demote(frameKey("u", 3, false));
    expect(keys(c)).toEqual([3, 0, 1, 2]);
    expect(c.trim(800)).toBe(2);
    expect(keys(c)).toEqual([1, 2]);
  });

  it("replaces an entry whose size changed and keeps one that matches", () => {
    const c = new FrameCache(10_000);
    const a = put(c, 0);
    expect(put(c, 0)).toBe(a);
    const b = put(c, 0, 20, 20);
    expect(b.handle).not.toBe(a.handle);
    expect(c.size).toBe(1);
    expect(c.bytes).toBe(1600);
  });

  it("counts hits and misses; clear forgets entries and the free list", () => {
    const c = new FrameCache(10_000);
    const a = put(c, 0);
    c.get(a.key);
    c.get("nope");
    expect(c.stats()).toMatchObject({ hits: 1, misses: 1 });
    c.clear();
    expect(c.held()).toEqual([]);
    expect(c.bytes).toBe(0);
  });
});
