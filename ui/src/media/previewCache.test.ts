import { describe, expect, it } from "vitest";
import { capacity, defaultLimits, framesCache, PreviewCache, setCacheLimits, setCacheOwner, dropOwnerEverywhere, sysCache } from "./previewCache";

const entry = (bytes: number, freed: string[], name: string) => () => ({ value: name, bytes, free: () => freed.push(name) });

describe("preview caches", () => {
  it("trims the least recently used entries past the limit, always keeping one", () => {
    const c = new PreviewCache("t");
    c.limitBytes = 100;
    const freed: string[] = [];
    c.take("a", entry(40, freed, "a"));
    c.take("b", entry(40, freed, "b"));
    expect(c.take("a", () => null)).toBe("a");
    c.take("c", entry(40, freed, "c"));
    expect(freed).toEqual(["b"]);
    c.take("huge", entry(500, freed, "huge"));
    expect(freed).toEqual(["b", "a", "c"]);
    expect(c.stats()).toMatchObject({ entries: 1, bytes: 500, hits: 1, misses: 4, evicted: 3 });
  });

  it("gives entries to the active owner and drops them when it sleeps", () => {
    sysCache.clear();
    setCacheOwner("u1");
    sysCache.take("x", () => ({ value: 1, bytes: 10 }));
    setCacheOwner("u2");
    sysCache.take("y", () => ({ value: 2, bytes: 10 }));
    expect(sysCache.ownerStats("u1")).toEqual({ entries: 1, bytes: 10 });
    expect(dropOwnerEverywhere("u1")).toBe(1);
    expect([sysCache.has("x"), sysCache.has("y")]).toEqual([false, true]);
    setCacheOwner(null);
  });

  it.each([
    [undefined, 512, 128],
    [16, 2048, 512],
    [1, 128, 64],
  ])("defaults from %s GiB to %s and %s MiB", (gb, sys, frames) => expect(defaultLimits(gb)).toEqual({ sys, frames }));

  it("takes the limits from the settings; 0 frames means no limit", () => {
    setCacheLimits({ previewSysMb: "abc", previewFramesMb: 0 }, 8);
    expect(sysCache.limitBytes).toBe(1024 * 1048576);
    expect(framesCache.limitBytes).toBe(0);
    framesCache.clear();
    for (let i = 0; i < 50; i++) framesCache.take(`f${i}`, () => ({ value: i, bytes: 100 * 1048576 }));
    expect(framesCache.stats().entries).toBe(50);
    expect(capacity(framesCache, 1920, 1080)).toBe(Infinity);
    setCacheLimits({ previewFramesMb: -5 }, 8);
    expect(framesCache.limitBytes).toBe(0);
    setCacheLimits({ previewFramesMb: 10 }, 8);
    expect(framesCache.stats().entries).toBe(1);
    framesCache.clear();
  });
});
