import { beforeAll, describe, expect, it } from "vitest";
import { buildExport, MATTE_FILTERS, prepShare, prepUnits } from "./flatten";
import { clip, media, memoryIo, registerFixtureEffects, tl } from "./fixture.test-util";
import type { WorkingTimeline } from "..";
import { normalizeKey } from "../params/keyframes";
import { OPACITY_MASK, opacityAsMask } from "./prepare";

const keys = (...pairs: [number, number][]) => pairs.map(([t, v]) => normalizeKey({ t, v, ki: "lin" }));

beforeAll(registerFixtureEffects);

const build = (t: WorkingTimeline, extra: Parameters<typeof buildExport>[1] = {}) => buildExport(t, { io: memoryIo(), ...extra });
const two = (extra: Record<string, unknown> = {}) =>
  tl({ w: 640, h: 360, fps: 25, sources: [media("s1")], clips: [clip("a", "v1", 0, 4, { sourceId: "s1", in: 2, out: 6 }), clip("b", "v1", 4, 4, { sourceId: "s1", in: 10, out: 14 })], ...extra });

describe("buildExport walk", () => {
  it("flattens a hidden track to empty lists", async () => {
    const t = two({ tracks: [{ id: "v1", kind: "video", name: "V", hidden: true }] });
    expect(await build(t)).toMatchObject({ clips: [], adjust: [], skipped: [] });
  });

  it("leaves out a nested composition without carrier and names it", async () => {
    const t = tl({ sources: [{ id: "n", kind: "comp", compId: "inner", name: "Вставка" }], clips: [clip("a", "v1", 0, 2, { sourceId: "n" })] });
    expect(await build(t)).toMatchObject({ clips: [], skipped: ["Вставка"] });
    const withCarrier = await build(t, { nested: { inner: "/x/_export/_nested-inner.mkv" } });
    expect(withCarrier.clips[0]!.path).toBe("/x/_export/_nested-inner.mkv");
  });

  it("reports a clip whose media file is gone and goes on", async () => {
    const t = tl({ sources: [media("s1"), media("s2", { mediaId: "gone-1" })], clips: [clip("a", "v1", 0, 2, { sourceId: "s2" }), clip("b", "v1", 2, 2, { sourceId: "s1" })] });
    const r = await build(t);
    expect(r.clips.map((c) => c.path)).toEqual(["/x/media/m-s1.mp4"]);
    expect(r.dropped).toEqual([expect.objectContaining({ id: "a", reason: "media" })]);
  });

  it("lays a white plate under both clips of a dip to white, none for black", async () => {
    for (const type of ["white", "black"] as const) {
      const r = await build(two({ transitions: [{ id: "t1", trackId: "v1", aId: "a", bId: "b", type, dur: 1 }] }));
      const [first, a, b] = type === "white" ? r.clips : [null, ...r.clips];
      if (type === "white") expect(first).toMatchObject({ gen: { type: "solid", color: "#FFFFFF" }, at: 3.5, in: 0, out: 1, muted: true });
      else expect(r.clips).toHaveLength(2);
      expect(a).toMatchObject({ lin_out: 0.5, lin_in: 0, at: 0, out: 6 });
      expect(b).toMatchObject({ lin_in: 0.5, at: 4, in: 10 });
    }
  });

  it("overlaps a cross dissolve through handles", async () => {
    const r = await build(two({ transitions: [{ id: "t1", trackId: "v1", aId: "a", bId: "b", type: "cross", dur: 1 }] }));
    expect(r.clips[0]).toMatchObject({ out: 6.5, lin_out: 0 });
    expect(r.clips[1]).toMatchObject({ at: 3.5, in: 9.5, lin_in: 1 });
  });

  it("exports a freeze clip held, silent and forward", async () => {
    const t = tl({ sources: [media("s1")], clips: [clip("a", "v1", 0, 0, { sourceId: "s1", in: 3, out: 3, freeze: true, hold: 2, reverse: true })] });
    expect((await build(t)).clips[0]).toMatchObject({ speed: 1, ramp: [], muted: true, reverse: false, freeze: true, in: 3, out: 5 });
  });

  it("mutes a video clip whose linked audio clip carries the sound", async () => {
    const t = tl({ sources: [media("s1")], clips: [clip("v", "v1", 0, 2, { sourceId: "s1", linkId: "L" }), clip("s", "a1", 0, 2, { sourceId: "s1", linkId: "L" })] });
    const r = await build(t);
    expect(r.clips.map((c) => [c.kind, c.muted])).toEqual([["video", true], ["audio", false]]);
  });

  it.each([
    ["overlay", "hardlight"],
    ["hard-light", "overlay"],
    ["color-burn", "burn"],
    ["normal", null],
    ["weird", null],
  ])("blends %s as %s", async (blend, want) => {
    const t = tl({ sources: [media("s1")], clips: [clip("a", "v1", 0, 2, { sourceId: "s1", blend })] });
    expect((await build(t)).clips[0]!.blend).toBe(want);
  });

  it("cuts the work area out", async () => {
    const t = tl({
      sources: [media("s1")],
      range: { a: 10, b: 20 },
      clips: [clip("a", "v1", 5, 10, { sourceId: "s1", in: 0, out: 20, speed: 2 }), clip("b", "v1", 25, 5, { sourceId: "s1" })],
    });
    const r = await build(t);
    expect(r.clips).toHaveLength(1);
    expect(r.clips[0]).toMatchObject({ at: 0, in: 10, out: 20 });
  });

  it("gives a matte user the source's position and filter, the source drawn only as matte", async () => {
    const t = tl({
      sources: [media("s1")],
      clips: [clip("u", "v1", 0, 2, { sourceId: "s1", trkMat: { from: "clip", type: "lumaInv", srcId: "m" } }), clip("m", "v2", 0, 2, { sourceId: "s1" })],
    });
    const r = await build(t);
    expect(r.clips[1]!.matte_only).toBe(true);
    expect(r.clips[0]!.trkmat).toEqual({ src: 1, filter: MATTE_FILTERS.lumaInv });
    expect(MATTE_FILTERS.luma).toBe("format=gbrap,premultiply=inplace=1,colorchannelmixer=0.2126:0.7152:0.0722:0:0.2126:0.7152:0.0722:0:0.2126:0.7152:0.0722:0,extractplanes=r");
  });
});

describe("pictures of clips", () => {
  it("draws a still title once and a counter as frames", async () => {
    const io = memoryIo();
    const t = tl({ fps: 25, clips: [clip("t", "v1", 0, 2, { gen: { type: "text", text: "A" } }), clip("n", "v1", 2, 2, { gen: { type: "counter" } })] });
    const r = await buildExport(t, { io });
    expect(r.clips[0]).toMatchObject({ path: "/x/_export/text-t.png", still: true, seq: null });
    expect(r.clips[1]).toMatchObject({ path: "", still: false, seq: { dir: "/x/_export", pattern: "ta-n-%05d.png", start: 0, fps: 25 } });
    // 51 frames, each counter value drawn once and the rest linked
    expect(io.saved.filter((n) => n.startsWith("ta-n-")).length + io.linked.length).toBe(51);
  });

  it("renders an animated shape as a sequence without a path", async () => {
    const t = tl({ clips: [clip("s", "v1", 0, 1, { gen: { type: "shape", kind: "rect", w: 100, h: 100 }, kf: { "gen:w": keys([0, 100], [1, 200]) } })] });
    expect((await build(t)).clips[0]).toMatchObject({ still: false, path: "", seq: { pattern: "sh-s-%05d.png" } });
  });

  it("draws a shape that follows a mask along the mask, still or animated, where the mask lies in the frame", async () => {
    const drawn: Record<string, unknown>[] = [];
    const io = { ...memoryIo(), generator: (gen: Record<string, unknown>) => (drawn.push(gen), "data:image/png;base64,AA==") };
    const masks = [{ id: "p1", shape: "path", d: [100, 50, 300, 50, 200, 250], closed: false }];
    const still = { type: "shape", kind: "rect", w: 100, h: 100, pathMask: "p1" };
    const t = tl({ w: 640, h: 360, fps: 25, clips: [clip("s", "v1", 0, 1, { gen: still, masks }), clip("a", "v1", 1, 1, { gen: { ...still, stroke: { width: 0 } }, masks, kf: { "gen:stroke.width": keys([0, 0], [1, 10]) } })] });
    await buildExport(t, { io });
    expect(drawn.length).toBeGreaterThan(2);
    // Back in frame pixels every drawing is the mask's own path, open, in every frame of the animated one.
    for (const gen of drawn) {
      const left = (640 - Number(gen.w)) / 2;
      const top = (360 - Number(gen.h)) / 2;
      expect(gen).toMatchObject({ kind: "path", open: true });
      expect((gen.d as number[]).map((v, i) => v + (i % 2 ? top : left))).toEqual(masks[0]!.d);
    }
    expect(new Set(drawn.map((g) => (g.stroke as { width?: number } | undefined)?.width)).size).toBeGreaterThan(2);
  });

  it("keeps a plain solid as a generated colour", async () => {
    const t = tl({ clips: [clip("s", "v1", 0, 1, { gen: { type: "solid", color: "#123456" } })] });
    expect((await build(t)).clips[0]).toMatchObject({ gen: { type: "solid", color: "#123456" }, path: "", still: false, muted: true });
  });

  it("drops a title whose picture cannot be written", async () => {
    const t = tl({ clips: [clip("t", "v1", 0, 2, { gen: { type: "text", text: "A" } })] });
    const r = await buildExport(t, { io: memoryIo({ failSave: (n) => n.startsWith("text-") }) });
    expect(r.clips).toEqual([]);
    expect(r.dropped[0]).toMatchObject({ id: "t", reason: "picture" });
  });

  it("reduces ids in file names to safe characters, and ids that reduce alike keep files of their own", async () => {
    const io = memoryIo();
    const title = (id: string, at: number) => clip(id, "v1", at, at + 2, { gen: { type: "text", text: id } });
    await buildExport(tl({ clips: [title("../a b", 0), title("ab", 2), title("Один", 4), title("Два", 6)] }), { io });
    expect(io.saved).toHaveLength(4);
    expect(new Set(io.saved).size).toBe(4);
    expect(io.saved).toContain("text-ab.png");
    for (const name of io.saved) expect(name).toMatch(/^text-[A-Za-z0-9_-]+\.png$/);
  });
});

describe("effects, masks and keys", () => {
  it("writes the image of the second effect as file 0 labelled with effect 1", async () => {
    const io = memoryIo();
    const t = tl({ sources: [media("s1")], clips: [clip("a", "v1", 0, 2, { sourceId: "s1", effects: [{ id: "e0", type: "tfx", v: 3 }, { id: "e1", type: "timg" }] })] });
    const r = await buildExport(t, { io });
    expect(io.saved).toEqual(["fx-a-0.png"]);
    expect(r.clips[0]!.imgs).toEqual([{ label: "fxic0e1", path: "/x/_export/fx-a-0.png", clut: true }]);
    expect(r.clips[0]!.fx).toBe("tfx=3:c0e0,timg=fxic0e1,");
  });

  it("wraps a premultiplied effect of a masked clip", async () => {
    const t = tl({ sources: [media("s1")], clips: [clip("a", "v1", 0, 2, { sourceId: "s1", effects: [{ id: "e0", type: "blur" }], masks: [{ id: "m", shape: "rect", x: 0, y: 0, w: 10, h: 10 }] })] });
    const c = (await build(t)).clips[0]!;
    expect(c.matte).toBe("/x/_export/mask-a.png");
    expect(c.fx).toMatch(/^premultiply=inplace=1,.*,unpremultiply=inplace=1,$/);
    expect(c.room).toBe(0);
  });

  it("cuts keyed effect settings into segments", async () => {
    const t = tl({ fps: 25, sources: [media("s1")], clips: [clip("a", "v1", 0, 2, { sourceId: "s1", effects: [{ id: "e0", type: "blur", sigma: 0 }], kf: { "fx:e0:sigma": keys([0, 0], [2, 40]) } })] });
    const c = (await build(t)).clips[0]!;
    expect(c.fx_segs.length).toBeGreaterThan(1);
    expect(c.fx_segs[0]).toMatchObject({ from: 0 });
    expect(c.fx_segs[c.fx_segs.length - 1]!.to).toBeCloseTo(2);
  });

  it("renders a changing paint atlas as a sequence starting at the clip", async () => {
    const io = memoryIo();
    const t = tl({ fps: 10, sources: [media("s1")], clips: [clip("a", "v1", 0, 2, { sourceId: "s1", effects: [{ id: "p", type: "tpaint" }] })] });
    const img = (await buildExport(t, { io })).clips[0]!.imgs[0]!;
    expect(img).toEqual({ label: "fxic0e0", path: "/x/_export/pt-a-p-%05d.png", atlas: true, seq_fps: 10, seq_start: 0 });
    expect(io.saved).toEqual(["pt-a-p-00000.png", "pt-a-p-00010.png", "pt-a-p-00020.png"]);
  });

  it("compiles the engine's grey grain only with fix, for clips and adjustment layers but not groups", async () => {
    const grain = [{ id: "n", type: "noise", amount: 0.2 }];
    const t = tl({
      sources: [media("s1")],
      groups: [{ id: "g", name: "G", color: null, effects: grain }],
      clips: [clip("a", "v1", 0, 2, { sourceId: "s1", effects: grain }), clip("b", "v1", 2, 2, { sourceId: "s1", groupId: "g" })],
      adjust: [{ id: "L", above: "v1", scope: "all", at: 0, in: 0, out: 2, effects: grain }],
    });
    const forms = (r: Awaited<ReturnType<typeof build>>) => [r.clips[0]!.fx, ...r.adjust.map((a) => a.fx)].map((fx) => (fx.includes("c0s=20") ? "grey" : fx.includes("alls=20") ? "colour" : fx));
    expect(forms(await build(t))).toEqual(["colour", "colour", "colour"]);
    // Clip, group span, adjustment layer: the group keeps the encoder's own form.
    expect(forms(await build(t, { fix: true }))).toEqual(["grey", "colour", "grey"]);
  });

  it("samples keyed parameters but not a modifier-only one", async () => {
    const t = tl({
      sources: [media("s1")],
      clips: [clip("a", "v1", 0, 2, { sourceId: "s1", kf: { x: keys([0, 0], [2, 100]) }, kfMod: { y: { type: "noise", on: true, amp: 10, freq: 2 } } })],
    });
    const kf = (await build(t)).clips[0]!.kf!;
    expect(Object.keys(kf)).toEqual(["x"]);
  });
});

describe("groups and adjustment layers", () => {
  const grouped = (effects: unknown[], extra: Record<string, unknown> = {}) =>
    tl({
      sources: [media("s1")],
      groups: [{ id: "g", name: "G", color: null, effects }],
      clips: [clip("a", "v1", 0, 2, { sourceId: "s1", groupId: "g", z: 1 }), clip("b", "v2", 1, 2, { sourceId: "s1", groupId: "g", z: 0 }), clip("c", "v2", 5, 1, { sourceId: "s1" })],
      ...extra,
    });

  it("gives a group with an effect a span over its members", async () => {
    const r = await build(grouped([{ id: "e", type: "tfx", v: 1 }]));
    expect(r.clips.map((c) => c.path && c.at)).toEqual([0, 1, 5]);
    expect(r.adjust).toEqual([expect.objectContaining({ after: 2, before: 0, only: [0, 1], at: 0, dur: 3, fx: "tfx=1:g0e0," })]);
  });

  it("gives no span to a group without effects", async () => {
    expect((await build(grouped([]))).adjust).toEqual([]);
  });

  it("gives no span to a scope-one layer with nothing below", async () => {
    const t = two({ adjust: [{ id: "L", above: "v2", scope: "one", at: 20, in: 0, out: 2, effects: [{ id: "e", type: "tfx" }] }] });
    expect((await build(t)).adjust).toEqual([]);
  });

  it("turns an adjustment clip's opacity into a full-frame mask under its own masks", async () => {
    const own = { id: "m", shape: "ellipse", x: 0, y: 0, w: 10, h: 10 };
    const adj = (extra: Record<string, unknown>) => clip("A", "v1", 0, 2, { adjust: true, effects: [{ id: "e", type: "tfx" }], ...extra });
    const cases: [string, Record<string, unknown>, boolean][] = [
      ["opaque, no masks", {}, false],
      ["half opaque", { opacity: 0.5 }, true],
      ["opaque with a mask", { masks: [own] }, true],
    ];
    for (const [name, extra, masked] of cases) {
      const span = (await build(two({ clips: [clip("a", "v1", 0, 4, { sourceId: "s1" }), adj(extra)] }))).adjust[0]!;
      expect(span.matte ?? null, name).toBe(masked ? "/x/_export/mask-A.png" : null);
    }
    const layer = opacityAsMask({ ...adj({ opacity: 0.4, masks: [own] }), kf: { opacity: keys([0, 0], [2, 1]), x: keys([0, 1]) } } as never, 640, 360);
    expect(layer.masks.map((m) => [m.id, m.mode, m.opacity, m.w, m.h])).toEqual([["m", undefined, undefined, 10, 10], [OPACITY_MASK, "int", 40, 640, 360]]);
    expect(Object.keys(layer.kf!)).toEqual(["x", `mask:${OPACITY_MASK}:opacity`]);
    expect(layer.kf![`mask:${OPACITY_MASK}:opacity`]!.map((k) => k.v)).toEqual([0, 100]);
    // Keyed opacity changes the mask, so the span gets mask segments.
    const keyed = (await build(two({ clips: [clip("a", "v1", 0, 4, { sourceId: "s1" }), adj({ kf: { opacity: keys([0, 0], [2, 1]) } })] }))).adjust[0]!;
    expect(keyed.matte_segs.length).toBeGreaterThan(1);
  });

  it("places layers acting on one track or on everything below", async () => {
    const layer = (scope: string) => ({ id: "L", above: "v2", scope, at: 1, in: 0, out: 2, effects: [{ id: "e", type: "tfx" }] });
    const one = await build(two({ adjust: [layer("one")] }));
    expect(one.adjust[0]).toMatchObject({ after: 2, before: 0, only: [0, 1], at: 1, dur: 2, fx: "tfx=0:a0e0," });
    const all = await build(two({ adjust: [layer("all")] }));
    expect(all.adjust[0]).toMatchObject({ after: 2, before: 2, only: [] });
  });
});

describe("progress", () => {
  it("stops a long title sequence when cancelled", async () => {
    let asked = 0;
    const t = tl({ clips: [clip("n", "v1", 0, 60, { gen: { type: "counter" } })] });
    await expect(buildExport(t, { io: memoryIo(), cancelled: () => ++asked > 20 })).rejects.toThrow("cancelled");
  });

  it("counts a frame per animated title and shares the bar", () => {
    const t = tl({ fps: 25, clips: [clip("n", "v1", 0, 2, { gen: { type: "counter" } }), clip("x", "v1", 2, 2, { gen: { type: "null" } })] });
    expect(prepUnits(t)).toBe(51);
    expect(prepShare(30, 9.6)).toBeCloseTo(30 / 40);
  });
});
