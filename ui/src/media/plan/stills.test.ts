import { describe, expect, it } from "vitest";
import { isStill, STILL_CACHE, stillHandle, Stills, type StillDeps, type StillPicture } from "./stills";

const picture = (w: number, h: number) => ({ width: w, height: h }) as StillPicture;
const still = (mediaId: string, w = 40, h = 30) => ({ kind: "still" as const, mediaId, w, h });

/** Decodes that finish when the test says so; a URL containing "bad" fails. */
function deferredDeps() {
  const asked: string[] = [];
  const finish: (() => void)[] = [];
  const deps: StillDeps = {
    url: async (id) => `asset://${id}`,
    decode: (url) => {
      asked.push(url);
      return new Promise((resolve, reject) => finish.push(() => (url.includes("bad") ? reject(new Error("broken file")) : resolve(picture(40, 30)))));
    },
  };
  const settle = async () => {
    await new Promise((r) => setTimeout(r, 0));
    while (finish.length) finish.shift()!();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { deps, asked, settle };
}

describe("still pictures", () => {
  it.each([
    ["a still source", { kind: "still", mediaId: "m" }, true],
    ["a media source marked still", { kind: "media", still: true, mediaId: "m" }, true],
    ["an image sequence", { kind: "seq", still: true, mediaId: "m" }, false],
    ["a video", { kind: "media", mediaId: "m" }, false],
    ["a still without a file", { kind: "still", mediaId: null }, false],
    ["no source", null, false],
  ] as const)("counts %s as a still: %s", (_, source, want) => {
    expect(isStill(source as never)).toBe(want);
  });

  it("decodes a picture once, waits meanwhile and tells listeners when it is ready", async () => {
    const { deps, asked, settle } = deferredDeps();
    const s = new Stills(deps);
    let told = 0;
    s.onReady(() => told++);
    expect(s.peek(still("a"))).toEqual({ wait: true });
    expect(s.peek(still("a"))).toEqual({ wait: true });
    await settle();
    expect(s.peek(still("a"))).toMatchObject({ w: 40, h: 30 });
    expect(asked).toEqual(["asset://a"]);
    expect(told).toBe(1);
  });

  it("keys pictures by media and size", async () => {
    const { deps, asked, settle } = deferredDeps();
    const s = new Stills(deps);
    s.peek(still("a", 40, 30));
    s.peek(still("a", 80, 60));
    s.peek(still("b", 40, 30));
    await settle();
    expect(asked).toHaveLength(3);
    expect(new Set([stillHandle(still("a", 40, 30)), stillHandle(still("a", 80, 60)), stillHandle(still("b", 40, 30))]).size).toBe(3);
  });

  it("keeps a failed decode's reason without trying again, and rejects a load with it", async () => {
    const { deps, asked, settle } = deferredDeps();
    const s = new Stills(deps);
    const load = s.load(still("bad"));
    await settle();
    await expect(load).rejects.toThrow("broken file");
    expect(s.peek(still("bad"))).toEqual({ error: "broken file" });
    expect(asked).toHaveLength(1);
  });

  it("drops every picture when the engine's epoch changes, not on the first epoch it sees", async () => {
    const { deps, asked, settle } = deferredDeps();
    const s = new Stills(deps);
    s.onEpoch(3);
    s.peek(still("a"));
    await settle();
    s.onEpoch(3);
    expect(s.peek(still("a"))).toMatchObject({ w: 40 });
    s.onEpoch(4);
    expect(s.size).toBe(0);
    expect(s.peek(still("a"))).toEqual({ wait: true });
    await settle();
    expect(asked).toHaveLength(2);
  });

  it("keeps the most recently used pictures within its bound", async () => {
    const { deps, asked, settle } = deferredDeps();
    const s = new Stills(deps);
    for (let i = 0; i < STILL_CACHE; i++) s.peek(still(`m${i}`));
    await settle();
    s.peek(still("m0"));
    s.peek(still("new"));
    await settle();
    expect(s.size).toBe(STILL_CACHE);
    expect(s.peek(still("m0"))).toMatchObject({ w: 40 });
    expect(s.peek(still("m1"))).toEqual({ wait: true });
    expect(asked.filter((u) => u === "asset://m0")).toHaveLength(1);
  });
});
