import { describe, expect, it } from "vitest";
import { clipEnd } from "./cliptime";
import { clip, tl } from "./fixture.test-util";
import { addMaterial, splitAtPlayhead, splitClips, trimAtPlayhead, trimClipEdge } from "./ops/clips";
import { deleteSelection } from "./ops/delete";
import { moveClips } from "./ops/move";
import { addTransition, setTransitionLength, shownAt, transitionDropPlace } from "./ops/transitions";
import { copySelection, pasteClips } from "./ops/buffer";
import { nestingRefusal, placeComposition } from "./ops/nesting";
import { loadProject } from "./project";

const byId = (t: ReturnType<typeof tl>, id: string) => t.clips.find((c) => c.id === id)!;

describe("split", () => {
  it.each([0, 4])("at the clip's edge %i does nothing", (t) => {
    const before = tl({ clips: [clip("a", "v1", 0, 4)] });
    expect(splitClips(before, ["a"], t).tl).toBe(before);
  });

  it("splits forward, reversed and freeze clips where their source meets, links sharing one new link", () => {
    const before = tl({
      clips: [
        clip("f", "v1", 0, 4, { fadeIn: 1, fadeOut: 1, linkId: "L" }),
        clip("s", "a1", 0, 4, { linkId: "L" }),
        clip("r", "v2", 0, 4, { reverse: true }),
        clip("z", "a2", 0, 1, { freeze: true, hold: 4 }),
      ],
    });
    const out = splitClips(before, ["f", "s", "r", "z"], 1).tl;
    expect(out.clips).toHaveLength(8);
    const [f1, f2] = out.clips.filter((c) => c.trackId === "v1");
    expect(f1).toMatchObject({ id: "f", out: 1, fadeIn: 1, fadeOut: 0, linkId: "L" });
    expect(f2).toMatchObject({ at: 1, in: 1, out: 4, fadeIn: 0, fadeOut: 1 });
    const s2 = out.clips.filter((c) => c.trackId === "a1")[1]!;
    expect(s2.linkId).toBe(f2!.linkId);
    expect(s2.linkId).not.toBe("L");
    const [r1, r2] = out.clips.filter((c) => c.trackId === "v2");
    expect([r1!.in, r1!.out, r2!.in, r2!.out]).toEqual([3, 4, 0, 3]);
    const [z1, z2] = out.clips.filter((c) => c.trackId === "a2");
    expect([z1!.hold, z2!.hold]).toEqual([1, 3]);
  });
});

describe("at the playhead", () => {
  it("Ctrl+B and the playhead trims say so when no selected clip contains the playhead", () => {
    const t = tl({ clips: [clip("a", "v1", 0, 2), clip("b", "v2", 0, 2)] });
    expect(splitAtPlayhead(t, [], 1).tl.clips).toHaveLength(4);
    expect(splitAtPlayhead(t, ["a"], 3).toast).toBe("Разрез: поставьте плейхед внутрь выделенного слоя.");
    expect(trimAtPlayhead(t, ["a"], 3, "left").toast).toBe("Подрезка по плейхеду: поставьте его внутрь выделенного слоя.");
    expect(clipEnd(byId(trimAtPlayhead(t, ["a"], 1, "right").tl, "a"))).toBeCloseTo(1.04, 9);
  });
});

describe("trim", () => {
  const src = [{ id: "m", duration: 10, hasVideo: true }];
  it.each([
    ["right edge before the start leaves one frame", "right", -3, { at: 2, in: 1, out: 1.04 }],
    ["right edge stops at the source's end", "right", 20, { out: 10 }],
    ["left edge stops where the source begins", "left", 0, { at: 1, in: 0 }],
    ["left edge past the end leaves one frame", "left", 9, { at: 4.96, in: 3.96 }],
  ] as const)("%s", (_name, edge, t, want) => {
    const before = tl({ sources: src, clips: [clip("a", "v1", 2, 3, { in: 1, out: 4, sourceId: "m" })] });
    const got = byId(trimClipEdge(before, "a", edge, t).tl, "a");
    for (const [k, v] of Object.entries(want)) expect(got[k as keyof typeof got]).toBeCloseTo(v as number, 9);
  });

  it("a reversed clip's left edge changes out and its right edge changes in", () => {
    const before = tl({ sources: src, clips: [clip("r", "v1", 0, 4, { in: 2, out: 6, reverse: true, sourceId: "m" })] });
    expect(byId(trimClipEdge(before, "r", "left", 1).tl, "r")).toMatchObject({ at: 1, out: 5, in: 2 });
    expect(byId(trimClipEdge(before, "r", "right", 3).tl, "r")).toMatchObject({ in: 3, out: 6 });
  });
});

describe("delete", () => {
  it("ripple beside flush material on another track shifts nothing and says so", () => {
    const before = tl({ clips: [clip("a", "v1", 0, 2), clip("b", "v1", 2, 2), clip("x", "v2", 0, 2), clip("y", "v2", 2, 2)] });
    const out = deleteSelection(before, ["a"], { ripple: true });
    expect(out.toast).toBe("Сдвигать некуда: на других дорожках впритык лежит свой материал.");
    expect(out.tl.clips.map((c) => [c.id, c.at])).toEqual([["b", 2], ["x", 0], ["y", 2]]);
  });

  it("ripple closes the span when nothing blocks and is refused in fx mode", () => {
    const before = tl({ clips: [clip("a", "v1", 1, 2), clip("b", "v1", 3, 2), clip("y", "v2", 4, 1)] });
    const out = deleteSelection(before, ["a"], { ripple: true });
    expect(out.toast).toBeUndefined();
    expect(out.tl.clips.map((c) => [c.id, c.at])).toEqual([["b", 1], ["y", 2]]);
    expect(deleteSelection(before, ["a"], { ripple: true, mode: "fx" }).tl).toBe(before);
  });

  it("closing a gap is refused with the name of the track that has a clip inside it", () => {
    const before = tl({ clips: [clip("a", "v1", 0, 1), clip("b", "v1", 3, 1), clip("x", "a1", 1.5, 0.5)] });
    const out = deleteSelection(before, ["gap:v1:2"]);
    expect(out.tl).toBe(before);
    expect(out.toast).toBe("На дорожке «Аудио 1» в этом месте есть клип — удалить пустое место нельзя, не сломав синхрон");
    const open = deleteSelection(tl({ clips: [clip("a", "v1", 0, 1), clip("b", "v1", 3, 1)] }), ["gap:v1:2"]);
    expect(open.tl.clips.map((c) => c.at)).toEqual([0, 1]);
  });
});

describe("transitions", () => {
  const src = [{ id: "m", duration: 4, hasVideo: true }];
  const whole = tl({ sources: src, clips: [clip("a", "v1", 0, 4, { sourceId: "m" }), clip("b", "v1", 4, 4, { sourceId: "m" })] });

  it("refuses a cross dissolve between clips taken whole, accepts a dip to black", () => {
    const cross = addTransition(whole, "a", "b", "cross");
    expect(cross.tl).toBe(whole);
    expect(cross.toast).toMatch(/^«Кроссдиссолв» налагает два кадра/);
    const dip = addTransition(whole, "a", "b", "black");
    expect(dip.toast).toBeUndefined();
    expect(dip.tl.transitions).toEqual([expect.objectContaining({ aId: "a", bId: "b", type: "black", dur: 1 })]);
  });

  it("keeps an edited length within 0.04 to 30 s", () => {
    const dip = addTransition(whole, "a", "b", "black").tl;
    const id = dip.transitions[0]!.id;
    expect(setTransitionLength(dip, id, 99).tl.transitions[0]!.dur).toBe(30);
    expect(setTransitionLength(dip, id, 0).tl.transitions[0]!.dur).toBe(0.04);
  });

  it("shortens to the room there is and refuses across a gap or tracks", () => {
    const trimmed = tl({ sources: src, clips: [clip("a", "v1", 0, 3.8, { sourceId: "m" }), clip("b", "v1", 3.8, 3.9, { in: 0.1, out: 4, sourceId: "m" })] });
    expect(addTransition(trimmed, "a", "b", "cross").toast).toBe("Переход укорочен: запаса кадров хватило не на всю длину.");
    const gap = tl({ clips: [clip("a", "v1", 0, 1), clip("b", "v1", 2, 1)] });
    expect(addTransition(gap, "a", "b", "black").toast).toMatch(/^Между клипами зазор/);
    const other = tl({ clips: [clip("a", "v1", 0, 1), clip("b", "v2", 1, 1)] });
    expect(addTransition(other, "a", "b", "black").toast).toMatch(/^Переход ставится/);
  });
});

describe("what shows across a transition", () => {
  const base = (type: string) =>
    tl({ clips: [clip("a", "v1", 0, 4, { gen: { type: "solid" } }), clip("b", "v1", 4, 4, { gen: { type: "solid" } })], transitions: [{ id: "t", trackId: "v1", aId: "a", bId: "b", type, dur: 2 }] });
  it.each([
    ["cross", 3.5, [["a", 1], ["b", 0.25]], false],
    ["black", 3.5, [["a", 0.5]], false],
    ["white", 4.5, [["b", 0.5]], true],
    ["cross", 2, [["a", 1]], false],
  ] as const)("%s at %f", (type, t, want, white) => {
    const shown = shownAt(base(type), "v1", t);
    expect(shown.layers.map((l) => [l.clip.id, l.alpha])).toEqual(want);
    expect(shown.white).toBe(white);
  });

  // The export gives a clip the frames from its start to its end rounded to the frame grid, the end's frame not included.
  it.each([
    ["ends inside the frame of t, which the export gives it", 1.03, 1.035, [["a", 1.03]]],
    ["ends on the frame of t", 1, 1, []],
    ["ended on the grid, t inside the next frame", 1, 1.02, []],
    ["ends early in the frame of t, which the export does not give it", 7.01, 7.02, []],
    ["ends at 7 s, seen at 7 s", 7, 7, []],
  ] as const)("an ended clip that %s", (_, end, t, want) => {
    const shown = shownAt(tl({ fps: 25, clips: [clip("a", "v1", 0, end)] }), "v1", t);
    expect(shown.layers.map((l) => [l.clip.id, l.t])).toEqual(want);
  });
});

describe("transition drop place", () => {
  it("finds the nearest junction, or the head or tail outside the clips", () => {
    const t = tl({ clips: [clip("a", "v1", 1, 2), clip("b", "v1", 3, 2), clip("c", "v1", 5, 2), clip("d", "v1", 9, 1)] });
    expect(transitionDropPlace(t, "v1", 4.6)).toEqual({ kind: "junction", aId: "b", bId: "c", t: 5 });
    expect(transitionDropPlace(t, "v1", 0.5)).toEqual({ kind: "head", clipId: "a", t: 1 });
    expect(transitionDropPlace(t, "v1", 11)).toEqual({ kind: "tail", clipId: "d", t: 10 });
    expect(transitionDropPlace(t, "v2", 1)).toBeNull();
  });
});

describe("move", () => {
  it("leaves linked audio in place when its target track is locked", () => {
    const before = tl({
      tracks: [
        { id: "v1", kind: "video" },
        { id: "v2", kind: "video" },
        { id: "a1", kind: "audio" },
        { id: "a2", kind: "audio", locked: true },
      ],
      clips: [clip("v", "v1", 0, 2, { linkId: "L" }), clip("s", "a1", 0, 2, { linkId: "L" })],
    });
    const out = moveClips(before, ["v"], { dt: 1, dTrack: 1, grabId: "v" }).tl;
    expect(byId(out, "v")).toMatchObject({ trackId: "v2", at: 1 });
    expect(byId(out, "s")).toMatchObject({ trackId: "a1", at: 1 });
  });

  it("in fx mode moves audio off an overlap to the next free track, or a new automatic one", () => {
    const before = tl({ clips: [clip("s", "a1", 0, 2), clip("o", "a1", 3, 2), clip("p", "a2", 3, 2)] });
    const out = moveClips(before, ["s"], { dt: 3, mode: "fx", grabId: "s" }).tl;
    const audio = out.tracks.filter((t) => t.kind === "audio");
    expect(audio).toHaveLength(3);
    expect(audio[2]!.auto).toBe(true);
    expect(byId(out, "s")).toMatchObject({ trackId: audio[2]!.id, at: 3 });
  });

  it("in cut mode stops at 0 and overwrites what it lands on", () => {
    const before = tl({ clips: [clip("a", "v1", 1, 2), clip("b", "v1", 4, 4)] });
    const out = moveClips(before, ["a"], { dt: 4, grabId: "a" }).tl;
    expect(out.clips.map((c) => [c.id, c.at, clipEnd(c)])).toEqual([["a", 5, 7], ["b", 4, 5], [expect.any(String), 7, 8]]);
    expect(byId(moveClips(before, ["a"], { dt: -5 }).tl, "a").at).toBe(0);
  });
});

describe("add, copy and paste", () => {
  it("adds picture with its linked sound on the matching audio track, adding audio tracks as needed", () => {
    const before = tl({
      tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }, { id: "a1", kind: "audio" }],
      sources: [{ id: "m", duration: 3, hasVideo: true, hasAudio: true, w: 960, h: 540 }],
      fitNew: "none",
    });
    const out = addMaterial(before, "m", "v2", 1);
    const [v, a] = out.ids.map((id) => byId(out.tl, id));
    expect(v).toMatchObject({ trackId: "v2", at: 1, out: 3, scale: 0.5 });
    expect(a!.linkId).toBe(v!.linkId);
    expect(out.tl.tracks.filter((t) => t.kind === "audio")).toHaveLength(2);
    expect(a!.trackId).toBe(out.tl.tracks.filter((t) => t.kind === "audio")[1]!.id);
  });

  it("pastes into fewer audio tracks on the last one, with fresh ids and links", () => {
    const from = tl({
      tracks: [{ id: "v1", kind: "video" }, { id: "x1", kind: "audio" }, { id: "x2", kind: "audio" }, { id: "x3", kind: "audio" }],
      clips: [clip("v", "v1", 2, 1, { linkId: "L" }), clip("s", "x3", 2, 1, { linkId: "L" })],
    });
    const buf = copySelection(from, ["v"], { projectId: "p", name: "Задача" })!;
    const into = tl();
    const out = pasteClips(into, buf, 10);
    const pasted = out.ids.map((id) => byId(out.tl, id));
    expect(pasted.map((c) => [c.trackId, c.at])).toEqual([["v1", 10], ["a2", 10]]);
    expect(pasted[0]!.linkId).toBe(pasted[1]!.linkId);
    expect(pasted[0]!.linkId).not.toBe("L");
    expect(out.toast).toMatch(/^Вставлено слоёв: 2 — на /);
    expect(pasteClips(into, null, 0).toast).toMatch(/^Буфер пуст/);
  });
});

describe("nesting", () => {
  it("refuses a composition inside itself through two levels", () => {
    const { project } = loadProject({
      v: 3,
      sources: [{ id: "sb", kind: "comp", compId: "B" }, { id: "sc", kind: "comp", compId: "C" }],
      timelines: [
        { id: "A", tracks: [{ id: "t" }] },
        { id: "B", tracks: [{ id: "t" }], clips: [{ id: "1", trackId: "t", sourceId: "sc", out: 1 }] },
        { id: "C", tracks: [{ id: "t" }] },
      ],
    });
    const withA = { ...project, sources: [...project.sources, { ...project.sources[0]!, id: "sa", compId: "A" }] };
    const cInA = { ...withA, timelines: withA.timelines.map((c) => (c.id === "C" ? { ...c, clips: [{ ...project.timelines[1]!.clips[0]!, sourceId: "sa" }] } : c)) };
    expect(nestingRefusal(cInA, "A", "B")).toBe("Нельзя вложить композицию саму в себя");
    expect(nestingRefusal(project, "A", "B")).toBeNull();
    expect(nestingRefusal(project, "A", "A")).not.toBeNull();
    const tlA = { ...project.timelines[0]!, sources: cInA.sources, bins: [] };
    expect(placeComposition(cInA, tlA, "B", "t", 0).toast).toBe("Нельзя вложить композицию саму в себя");
    const placed = placeComposition(project, { ...project.timelines[0]!, sources: project.sources, bins: [] }, "B", "t", 1);
    expect(placed.ids).toHaveLength(1);
    expect(placed.tl.clips[0]).toMatchObject({ sourceId: "sb", at: 1 });
  });
});
