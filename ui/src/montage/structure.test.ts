import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { duplicateClips, linkClips, patchClip, playheadStep, setDuration, setFreeze, setSpeedPercent, toggleReverse, unlinkClips } from "./ops/clipProps";
import { addAdjustmentLayer, addMarkerAtPlayhead, addTrack, deleteTrack, dragWorkArea, markerJump, moveTrack, workAreaIn, workAreaOut } from "./ops/structure";

const one = (t: ReturnType<typeof tl>, id: string) => t.clips.find((c) => c.id === id)!;

describe("clip settings", () => {
  const base = tl({ clips: [clip("a", "v1", 0, 4, { linkId: "L" }), clip("s", "a1", 0, 4, { linkId: "L" }), clip("b", "v2", 0, 2)] });

  it("applies the properties' layer-mark patches as edits", async () => {
    const { addMarker, moveMarker } = await import("../editor/props");
    const t = tl({ clips: [clip("m", "v1", 0, 4)] });
    const marked = patchClip(t, "m", addMarker(one(t, "m"), 1)).tl;
    const id = one(marked, "m").marks![0]!.id;
    expect(one(patchClip(marked, "m", moveMarker(one(marked, "m"), id, 2)).tl, "m").marks![0]!.u).toBe(2);
    expect(patchClip(t, "m", undefined).tl).toBe(t);
  });

  it("links and unlinks whole link groups", () => {
    const linked = linkClips(base, ["a", "b"]).tl;
    expect(new Set(linked.clips.map((c) => c.linkId)).size).toBe(1);
    expect(unlinkClips(linked, ["b"]).tl.clips.every((c) => c.linkId === null)).toBe(true);
    expect(linkClips(base, ["b"]).tl).toBe(base);
  });

  it.each([
    ["speed 50 %", (t: typeof base) => setSpeedPercent(t, ["b"], 50), { speed: 0.5, freeze: false }],
    ["speed 0 % freezes", (t: typeof base) => setSpeedPercent(t, ["b"], 0), { freeze: true, hold: 2 }],
    ["speed above 2000 % stops at 20", (t: typeof base) => setSpeedPercent(t, ["b"], 5000), { speed: 20 }],
    ["duration changes speed", (t: typeof base) => setDuration(t, ["b"], 4), { speed: 0.5 }],
    ["freeze off clears hold", (t: typeof base) => setFreeze(setFreeze(t, ["b"], true).tl, ["b"], false), { freeze: false, hold: 0 }],
  ])("%s", (_n, run, want) => {
    expect(one(run(base).tl, "b")).toMatchObject(want);
  });

  it("reverse asks for a copy unless one fits, and drops it when turned off", () => {
    const withSrc = tl({ clips: [clip("a", "v1", 0, 4, { sourceId: "m", revProxy: { path: "r.mp4", in: 0, out: 4 } })] });
    const on = toggleReverse(withSrc, "a");
    expect(on.needsCopy).toBe(false);
    expect(one(on.tl, "a")).toMatchObject({ reverse: true, revProxy: { path: "r.mp4" } });
    expect(one(toggleReverse(on.tl, "a").tl, "a").revProxy).toBeNull();
    expect(toggleReverse(tl({ clips: [clip("a", "v1", 0, 200, { sourceId: "m" })] }), "a").toast).toMatch(/120 с/);
  });

  it("duplicates with fresh ids and one new link per copied link, just in front", () => {
    const out = duplicateClips({ ...base, clips: base.clips.map((c, i) => ({ ...c, z: i })) }, ["a"]);
    const copies = out.ids.map((id) => one(out.tl, id));
    expect(copies.map((c) => c.z)).toEqual([-0.5, 0.5]);
    expect(copies[0]!.linkId).toBe(copies[1]!.linkId);
    expect(copies[0]!.linkId).not.toBe("L");
  });
});

describe("playhead keys", () => {
  it.each([
    [{}, 1, 1.04],
    [{ shift: true }, 1, 2],
    [{ ctrl: true, shift: true }, 1, 1.4],
    [{}, -1, 0.96],
  ] as const)("%j %i", (keys, dir, want) => {
    expect(playheadStep(1, 25, dir, keys)).toBeCloseTo(want, 9);
  });
});

describe("tracks, markers, work area, adjustment layers", () => {
  it("adds tracks after their kind, refuses deleting the last one and moves within a kind", () => {
    const t = tl({ tracks: [{ id: "v1", kind: "video" }, { id: "a1", kind: "audio" }] });
    const added = addTrack(t, "video").tl;
    expect(added.tracks.map((x) => x.name)).toEqual(["Видео", "Видео 2", "Аудио"]);
    expect(deleteTrack(t, "a1").tl).toBe(t);
    expect(moveTrack(added, "v1", added.tracks[1]!.id, true).tl.tracks[1]!.id).toBe("v1");
    expect(moveTrack(added, "v1", "a1", true).tl).toBe(added);
  });

  it("adds a layer mark to selected clips under the playhead, else a composition marker, never twice", () => {
    const t = tl({ clips: [clip("a", "v1", 2, 4, { in: 1, out: 5 })] });
    const marked = addMarkerAtPlayhead(t, ["a"], 3).tl;
    expect(one(marked, "a").marks!.map((m) => m.u)).toEqual([2]);
    expect(addMarkerAtPlayhead(marked, ["a"], 3).tl).toBe(marked);
    const comp = addMarkerAtPlayhead(t, [], 1.013).tl;
    expect(comp.markers.map((m) => m.t)).toEqual([1.0]);
    expect(markerJump(comp, 0, true)).toBe(1);
    expect(markerJump(comp, 1, true)).toBeNull();
  });

  it("keeps the work area at least a frame long", () => {
    const t = tl({ clips: [clip("a", "v1", 0, 10)] });
    expect(workAreaIn(t, 2).tl.range).toEqual({ a: 2, b: 10 });
    expect(workAreaOut(workAreaIn(t, 5).tl, 3).tl.range).toEqual({ a: 5, b: 5.04 });
    const set = workAreaIn(t, 2).tl;
    expect(dragWorkArea(set, "bar", 5, 13).tl.range).toEqual({ a: 2, b: 10 });
    expect(dragWorkArea(set, "bar", -1, 7).tl.range).toEqual({ a: 0, b: 8 });
    expect(dragWorkArea(set, "a", 12, 0).tl.range).toEqual({ a: 9.96, b: 10 });
    expect(dragWorkArea(set, "b", 0, 1).tl.range).toEqual({ a: 2, b: 2.04 });
  });

  it("places adjustment layers only above video tracks and never over another", () => {
    const t = tl();
    expect(addAdjustmentLayer(t, "a1", 0).toast).toBe("Корректирующий слой ставится в зазор между видеодорожками.");
    const first = addAdjustmentLayer(t, "v1", 1).tl;
    expect(first.adjust[0]).toMatchObject({ at: 1, out: 4, scope: "all" });
    expect(addAdjustmentLayer(first, "v1", 4.9).toast).toMatch(/^Здесь уже стоит корректирующий слой/);
    expect(addAdjustmentLayer(first, "v1", 5).tl.adjust).toHaveLength(2);
  });
});
