import { describe, expect, it } from "vitest";
import { clipLength, sourceTime } from "./cliptime";
import { createComposition, closeCompTab, deleteComposition, fitNewScale, loadProject, projectText, workingTimeline, writeBack } from "./project";
import { normalizeComposition } from "./normalize";
import { paramValue } from "./params/clipparams";

describe("loadProject", () => {
  it("turns a legacy project into one composition named Композиция 1", () => {
    const legacy = JSON.stringify({ fps: 30, w: 1280, h: 720, tracks: [{ id: "t", kind: "video" }], clips: [{ id: "c", trackId: "t", in: 0, out: 2 }] });
    const { project, readOnly } = loadProject(legacy);
    expect(readOnly).toBe(false);
    expect(project.v).toBe(3);
    expect(project.timelines).toHaveLength(1);
    expect(project.timelines[0]).toMatchObject({ name: "Композиция 1", fps: 30, w: 1280, h: 720 });
    expect(project.timelines[0]!.clips.map((c) => c.id)).toEqual(["c"]);
    expect(project.activeId).toBe(project.timelines[0]!.id);
    expect(project.openComps).toEqual([project.timelines[0]!.id]);
    expect("clips" in project).toBe(false);
  });

  it("drops clips on unknown tracks and transitions without both clips", () => {
    const { project } = loadProject({
      v: 3,
      timelines: [
        {
          id: "k",
          tracks: [{ id: "t" }],
          clips: [{ id: "a", trackId: "t", out: 1 }, { id: "b", trackId: "nowhere", out: 1 }],
          transitions: [{ id: "x", aId: "a" }, { id: "y", aId: "a", bId: "b", dur: 0.01 }],
        },
      ],
    });
    const comp = project.timelines[0]!;
    expect(comp.clips.map((c) => c.id)).toEqual(["a"]);
    expect(comp.transitions.map((t) => [t.id, t.dur])).toEqual([["y", 0.04]]);
  });

  it.each([
    ["#000000", null],
    ["#AABBCC", "#aabbcc"],
    ["#abc", null],
    [42, null],
  ])("stores bg %j as %j", (bg, want) => {
    expect(normalizeComposition({ bg }, 0).bg).toBe(want);
  });

  it("keeps a speed of 0.02 but times it as 0.05", () => {
    const comp = normalizeComposition({ tracks: [{ id: "t" }], clips: [{ id: "c", trackId: "t", in: 0, out: 1, speed: 0.02 }] }, 0);
    const c = comp.clips[0]!;
    expect(c.speed).toBe(0.02);
    expect(clipLength(c)).toBeCloseTo(20, 9);
    expect(sourceTime(c, 10)).toBeCloseTo(0.5, 9);
  });

  it("opens a newer version read-only and an unreadable text read-only and flagged", () => {
    const newer = loadProject(JSON.stringify({ v: 4, timelines: [{ id: "k", name: "Новая" }] }));
    expect(newer).toMatchObject({ readOnly: true, unreadable: false });
    expect(newer.project.timelines[0]!.name).toBe("Новая");
    expect(loadProject("{not json")).toMatchObject({ readOnly: true, unreadable: true });
    expect(loadProject("[1,2]")).toMatchObject({ readOnly: true, unreadable: true });
    expect(loadProject("")).toMatchObject({ readOnly: false, unreadable: false });
    expect(loadProject("").project.timelines).toEqual([]);
  });

  it("applies defaults, ranges and drops of the records", () => {
    const { project } = loadProject({
      v: 3,
      timelines: [
        {
          id: "k",
          fps: 0,
          w: -5,
          shutterAngle: 999,
          mbSamples: 16,
          mbLimit: 8,
          range: { a: -3, b: 0 },
          tracks: [{ id: "t", gain: 99, h: 3 }, { id: "au", kind: "audio" }, { id: "v2", kind: "video" }],
          clips: [{ id: "c", trackId: "t", out: 2, speed: 50, volume: -1, opacity: 3, name: "  ", color: "mauve" }],
          markers: [{ t: 5 }, { t: "x" }, { t: 1 }],
          guides: [{ axis: "z", v: 1 }, { axis: "x", v: 10.6 }],
        },
        { id: "k", name: "дубль" },
      ],
      openComps: ["k", "zzz"],
    });
    const comp = project.timelines[0]!;
    expect(project.timelines).toHaveLength(1);
    expect(comp).toMatchObject({ fps: 25, w: 1920, shutterAngle: 720, range: null });
    expect(comp.mbSamples).toBeUndefined();
    expect(comp.mbLimit).toBe(16);
    expect(comp.tracks.map((t) => t.id)).toEqual(["t", "v2", "au"]);
    expect(comp.tracks[0]).toMatchObject({ gain: 10 ** (12 / 20), h: 14, name: "Видео" });
    expect(comp.clips[0]).toMatchObject({ speed: 20, volume: 0, opacity: 1, name: null, color: null, homeId: "t", z: 0 });
    expect(comp.markers.map((m) => m.t)).toEqual([1, 5]);
    expect(comp.guides).toEqual([expect.objectContaining({ axis: "x", v: 11 })]);
    expect(project.openComps).toEqual(["k"]);
  });

  const END = { t: 2, v: 1, ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] };
  it.each([
    // Halfway between the keys: a linear start gives the middle, a Bézier one its flat tangent.
    ["without its handles", { t: 0, v: 0, ki: "lin" }, 0.5],
    ["without a kind or handles", { t: 0, v: 0 }, 0.375],
    ["with a handle of one number", { t: 0, v: 0, ki: "bez", eo: [0.5], ei: null }, 0.375],
    ["after a later key", null, 0.5],
  ])("reads a stored key %s as a whole key that evaluates, on a clip, an adjustment layer and a group", (_name, first, middle) => {
    const keys = first ? [first, END] : [END, { t: 0, v: 0, ki: "lin" }];
    const { project } = loadProject({
      v: 3,
      timelines: [{
        id: "k",
        tracks: [{ id: "t" }],
        clips: [{ id: "c", trackId: "t", out: 4, kf: { opacity: keys, empty: [] } }],
        adjust: [{ id: "a", above: "t", kf: { opacity: keys } }],
        groups: [{ id: "g", kf: { opacity: keys } }],
      }],
    });
    const comp = project.timelines[0]!;
    const clip = comp.clips[0]!;
    for (const kf of [clip.kf, comp.adjust[0]!.kf, comp.groups![0]!.kf]) {
      expect(Object.keys(kf!)).toEqual(["opacity"]);
      for (const k of kf!.opacity!) expect(k).toEqual({ t: expect.any(Number), v: expect.any(Number), ki: expect.any(String), eo: [expect.any(Number), expect.any(Number)], ei: [expect.any(Number), expect.any(Number)] });
      expect(kf!.opacity!.map((k) => k.t)).toEqual([0, 2]);
    }
    expect(paramValue(clip, "opacity", 1)).toBeCloseTo(middle, 2);
  });

  it("drops a stored parameter named __proto__ without touching the record's prototype", () => {
    const kf = JSON.parse('{"opacity":[{"t":0,"v":0}],"__proto__":[{"t":0,"v":0,"ki":"lin","eo":[0.3,0.3],"ei":[0.6,0.6]}]}');
    const { project } = loadProject({ v: 3, timelines: [{ tracks: [{ id: "t" }], clips: [{ id: "c", trackId: "t", out: 4, kf }] }] });
    const read = project.timelines[0]!.clips[0]!.kf!;
    expect(Object.keys(read)).toEqual(["opacity"]);
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
  });

  it("keeps a stored key list that is already whole as it is", () => {
    const opacity = [{ t: 0, v: 0, ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] }, END];
    const { project } = loadProject({ v: 3, timelines: [{ tracks: [{ id: "t" }], clips: [{ id: "c", trackId: "t", out: 4, kf: { opacity } }] }] });
    expect(project.timelines[0]!.clips[0]!.kf!.opacity).toBe(opacity);
  });

  it("moves the old anchor offset into x and y for projects before version 3", () => {
    const { project } = loadProject({ v: 2, timelines: [{ tracks: [{ id: "t" }], clips: [{ id: "c", trackId: "t", out: 1, ax: 10, ay: -4, x: 100, y: 0 }] }] });
    expect(project.timelines[0]!.clips[0]).toMatchObject({ x: 90, y: 4 });
    const same = loadProject({ v: 3, timelines: [{ tracks: [{ id: "t" }], clips: [{ id: "c", trackId: "t", out: 1, ax: 10, x: 100 }] }] });
    expect(same.project.timelines[0]!.clips[0]!.x).toBe(100);
  });

  it("brings clips with parameter links up to date", () => {
    const { project } = loadProject({
      v: 3,
      timelines: [{ id: "k", tracks: [{ id: "t" }], clips: [{ id: "a", trackId: "t", out: 1, opacity: 0.25 }, { id: "b", trackId: "t", at: 2, out: 1, plink: { opacity: { compId: "k", clipId: "a", param: "opacity" } } }] }],
    });
    expect(project.timelines[0]!.clips.find((c) => c.id === "b")!.opacity).toBe(0.25);
  });

  it("writes text that loads back to the same project", () => {
    const { project } = loadProject(JSON.stringify({ fps: 30, tracks: [{ id: "t" }], clips: [{ id: "c", trackId: "t", out: 2 }], extra: { keep: 1 } }));
    const again = loadProject(projectText(project));
    expect(again.project).toEqual(project);
    expect(again.project.extra).toEqual({ keep: 1 });
  });
});

describe("working timeline and project operations", () => {
  it("a project without compositions gets one only once the timeline has content", () => {
    const empty = loadProject("").project;
    const wt = workingTimeline(empty);
    expect(writeBack(empty, wt).timelines).toEqual([]);
    const filled = writeBack(empty, { ...wt, markers: [{ id: "m", t: 1, name: "", color: null }] });
    expect(filled.timelines).toHaveLength(1);
    expect(filled.activeId).toBe(wt.id);
    expect(filled.openComps).toEqual([wt.id]);
  });

  it("names new compositions by the smallest free number and moves the active tab on delete and close", () => {
    let p = loadProject(JSON.stringify({ v: 3, timelines: [{ id: "a", name: "КОМПОЗИЦИЯ 1" }] })).project;
    p = createComposition(p);
    expect(p.timelines[1]!.name).toBe("Композиция 2");
    p = createComposition(p);
    const [a, b, c] = p.timelines.map((x) => x.id);
    expect(p.openComps).toEqual([a, b, c]);
    expect(closeCompTab(p, c!).activeId).toBe(b);
    expect(deleteComposition(p, c!).activeId).toBe(b);
    expect(deleteComposition({ ...p, openComps: [] }, c!).activeId).toBe(a);
  });

  it.each([
    ["fill", 1280, 1024, { scale: (1920 / 1280) / (1080 / 1024) }],
    ["stretch", 1280, 1024, { scale: (1920 / 1280) / (1080 / 1024), scaleY: 1 }],
    ["none", 960, 540, { scale: 0.5 }],
    ["fill", 1920, 1080, {}],
  ] as const)("fitNew %s for %i × %i", (fitNew, w, h, want) => {
    const got = fitNewScale({ w: 1920, h: 1080, fitNew }, w, h);
    expect(Object.keys(got).sort()).toEqual(Object.keys(want).filter((k) => Math.abs((want as Record<string, number>)[k]! - 1) > 1e-9).sort());
    for (const [k, v] of Object.entries(got)) expect(v).toBeCloseTo((want as Record<string, number>)[k]!, 9);
  });
});
