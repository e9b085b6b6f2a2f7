// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TimelineClip } from "../../clip";
import { setMontageSource, type Composition, type Montage } from "../../composition";
import { timelineTime } from "../cliptime";
import { normalizeKey } from "../keyframes";
import {
  breakReference,
  canPasteReference,
  clearReferenceBuffer,
  copyAsReference,
  linkLabel,
  pasteReference,
  REF_BUFFER_EVENT,
  resolveLinks,
} from "./links";
import { addToPanel, newPanelName, panelMenu, removeFromPanel, reorderPanel, withControlLane } from "./panels";
import { bakeParentedClip, canParent, clipWithParents, composeTransform, dragInParentSpace, parentChain, releaseChildren, setParent, transformOf } from "./parenting";

afterEach(() => {
  setMontageSource(undefined);
  clearReferenceBuffer();
});

const key = (t: number, v: number) => normalizeKey({ t, v, ki: "lin" });
const clip = (id: string, over: Partial<TimelineClip> = {}): TimelineClip => ({ id, name: id, at: 0, in: 0, out: 10, ...over });
const link = (clipId: string, param: string, compId = "m") => ({ compId, clipId, param });
const get = (m: Montage, compId: string, clipId: string) => m.comps.find((c) => c.id === compId)!.clips.find((c) => c.id === clipId)!;

describe("resolving links", () => {
  it("lands the source's keys at the same timeline times on a later, faster clip", () => {
    const a = clip("A", { kf: { x: [key(4, 0), key(5, 100)] }, kfMod: { x: { type: "wiggle", on: true, freq: 2, amp: 3 } } });
    const b = clip("B", { at: 3, in: 5, speed: 2, x: 7, plink: { x: link("A", "x") } });
    const out = resolveLinks({ comps: [{ id: "m", clips: [a, b] }] });
    const keys = get(out, "m", "B").kf!.x!;
    expect(keys.map((k) => timelineTime(get(out, "m", "B"), k.t))).toEqual([expect.closeTo(4, 9), expect.closeTo(5, 9)]);
    expect(keys.map((k) => k.v)).toEqual([0, 100]);
    expect(get(out, "m", "B").kfMod?.x).toEqual(a.kfMod!.x);
  });

  it("copies an unkeyed source's value and deletes the target's keys", () => {
    const a = clip("A", { opacity: 0.25 });
    const b = clip("B", { opacity: 1, kf: { opacity: [key(0, 1), key(1, 0)] }, plink: { opacity: link("A", "opacity") } });
    const out = get(resolveLinks({ comps: [{ id: "m", clips: [a, b] }] }), "m", "B");
    expect(out.opacity).toBe(0.25);
    expect(out.kf).toBeNull();
  });

  it("settles a chain within two passes, whatever the order", () => {
    const a = clip("A", { x: 42 });
    const b = clip("B", { plink: { x: link("A", "x") } });
    const c = clip("C", { plink: { x: link("B", "x") } });
    const out = resolveLinks({ comps: [{ id: "m", clips: [c, b, a] }] });
    expect([get(out, "m", "B").x, get(out, "m", "C").x]).toEqual([42, 42]);
  });

  it("links composite rows part by part", () => {
    const a = clip("A", { x: 1, y: 2 });
    const b = clip("B", { plink: { xy: link("A", "xy") } });
    const out = get(resolveLinks({ comps: [{ id: "m", clips: [a, b] }] }), "m", "B");
    expect([out.x, out.y]).toEqual([1, 2]);
  });

  it("maps keys through nesting, dropping them under a frozen nesting clip", () => {
    const src = clip("S", { kf: { x: [key(1, 5), key(2, 6)] } });
    const montage = (freeze: boolean): Montage => ({
      comps: [
        { id: "inner", clips: [src] },
        { id: "outer", clips: [{ ...clip("N", { at: 10, freeze, hold: 5 }), comp: "inner" } as TimelineClip, clip("T", { plink: { x: link("S", "x", "inner") } })] },
      ],
    });
    expect(get(resolveLinks(montage(false)), "outer", "T").kf?.x?.map((k) => k.t)).toEqual([11, 12]);
    expect(get(resolveLinks(montage(true)), "outer", "T").kf).toBeUndefined();
  });
});

describe("the reference buffer", () => {
  const mask = { id: "mk", d: [] };
  const montage: Montage = {
    comps: [{ id: "m", clips: [clip("A", { masks: [mask] }), clip("B"), clip("C", { plink: { x: link("A", "x") } })] }],
  };
  const A = montage.comps[0]!.clips[0]!;
  const B = montage.comps[0]!.clips[1]!;
  const C = montage.comps[0]!.clips[2]!;

  it.each([
    ["an empty buffer", undefined, B, "x", "Сначала «Копировать как ссылку»"],
    ["the same parameter", ["A", "x"], A, "x", "Это тот же самый параметр"],
    ["a loop", ["C", "x"], A, "x", "Ссылка замкнула бы кольцо"],
    ["a loop through a part", ["C", "x"], A, "xy", "Ссылка замкнула бы кольцо"],
    ["a mask path", ["A", "mask:mk:d"], B, "x", "Разные типы параметров"],
    ["a composite row onto one part", ["A", "xy"], B, "x", "Разные типы параметров"],
    ["a linked target", ["B", "x"], C, "x", "Сначала разорвите ссылку"],
    ["no target", ["A", "x"], undefined, "x", "Некуда вставлять"],
  ] as const)("refuses %s", (_name, from, target, param, why) => {
    setMontageSource({ openMontage: () => montage });
    if (from) copyAsReference("m", montage.comps[0]!.clips.find((c) => c.id === from[0])!, from[1]);
    expect(canPasteReference("m", target, param)).toEqual({ ok: false, why });
  });

  it("refuses without an open montage", () => {
    copyAsReference("m", A, "x");
    expect(canPasteReference("m", B, "x")).toEqual({ ok: false, why: "Монтаж не открыт" });
  });

  it("pastes, labels and breaks a link, raising the buffer event", () => {
    const patches: unknown[] = [];
    const heard = vi.fn();
    window.addEventListener(REF_BUFFER_EVENT, heard);
    setMontageSource({ openMontage: () => montage, patchClip: (_c, _id, p) => patches.push(p) });
    expect(copyAsReference("m", A, "xy")).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(canPasteReference("m", B, "xy")).toEqual({ ok: true });
    const patch = pasteReference("m", B, "xy")!;
    expect(patch).toEqual({ plink: { xy: link("A", "xy") } });
    expect(patches).toEqual([patch]);
    const linked = { ...B, ...patch };
    expect(linkLabel(montage, linked, "x")).toBe("A → Позиция");
    expect(linkLabel({ comps: [{ id: "m", clips: [B] }] }, linked, "y")).toBe("источник удалён");
    expect(breakReference("m", linked, "y")).toEqual({ plink: null });
    window.removeEventListener(REF_BUFFER_EVENT, heard);
  });
});

describe("parenting", () => {
  const comp = (...clips: TimelineClip[]): Composition => ({ id: "m", clips });

  it("refuses a parent that is the clip or one of its children", () => {
    const c = comp(clip("P"), clip("C", { parentId: "P" }), clip("G", { parentId: "C" }));
    expect(canParent(c, "P", "G")).toBe(false);
    expect(canParent(c, "P", "P")).toBe(false);
    expect(canParent(c, "G", "P")).toBe(true);
    expect(parentChain(c, c.clips[2]!).map((x) => x.id)).toEqual(["C", "P"]);
    const loop = comp(clip("X", { parentId: "Y" }), clip("Y", { parentId: "X" }));
    expect(parentChain(loop, loop.clips[0]!).map((x) => x.id)).toEqual(["Y"]);
  });

  it.each([
    [{}, { x: 50, y: 200, rot: 90, flipH: false }],
    [{ flipH: true }, { x: 50, y: -200, rot: 90, flipH: true }],
    [{ flipH: true, flipV: true }, { x: 50, y: -200, rot: 270, flipH: false }],
  ])("places a child at x 100 under a parent at x 50, turned 90°, scale 2, flips %o", (flips, expected) => {
    const parent = { ...transformOf(clip("P", { x: 50, rot: 90, scale: 2 })), ...flips };
    const w = composeTransform(transformOf(clip("C", { x: 100 })), parent);
    expect({ x: w.x, y: w.y, rot: w.rot, flipH: w.flipH }).toEqual({ x: expect.closeTo(expected.x, 9), y: expect.closeTo(expected.y, 9), rot: expected.rot, flipH: expected.flipH });
    expect(w.scale).toBe(2);
  });

  it("parents a selection, skipping clips that would loop and audio", () => {
    const c = comp(clip("P", { parentId: "C" }), clip("C", { x: 5 }), clip("D"), { ...clip("S"), kind: "audio" } as TimelineClip);
    const out = setParent(c, ["C", "D", "S"], "P");
    expect(out.clips.map((x) => x.parentId)).toEqual(["C", undefined, "P", undefined]);
    expect(out.clips[1]!.x).toBe(5);
  });

  it("turns a viewer drag into the parent's space", () => {
    const c = comp(clip("P", { rot: 90, scale: 2, flipH: true }), clip("C", { parentId: "P" }));
    const d = dragInParentSpace(c, c.clips[1]!, 0, 0, 20, 30);
    expect([d.dx, d.dy, d.drot]).toEqual([expect.closeTo(-10, 9), expect.closeTo(0, 9), -30]);
  });

  it("keeps children in place when their parent goes", () => {
    const c = comp(clip("P", { x: 50, rot: 90, scale: 2 }), clip("C", { x: 100, parentId: "P" }));
    const after = releaseChildren(c, ["P"], 0);
    expect(after.clips).toHaveLength(1);
    expect(after.clips[0]).toMatchObject({ x: 50, y: 200, rot: 90, scale: 2, parentId: undefined });
    expect(clipWithParents(c, c.clips[1]!, 0)).toMatchObject({ x: expect.closeTo(50, 9), y: expect.closeTo(200, 9) });
  });

  it("bakes a static pair to static values and a moving parent to keys", () => {
    const still = comp(clip("P", { x: 50 }), clip("C", { x: 100, parentId: "P" }));
    const baked = bakeParentedClip(still, still.clips[1]!, 25);
    expect(baked).toMatchObject({ x: 150, y: 0 });
    expect(baked.kf).toBeUndefined();
    expect(baked.parentId).toBeUndefined();
    const moving = comp(clip("P", { kf: { x: [key(0, 0), key(1, 10)] } }), clip("C", { x: 100, parentId: "P" }));
    const keys = bakeParentedClip(moving, moving.clips[1]!, 10, 0, 1).kf!;
    expect(keys.x!.map((k) => k.v)).toEqual([100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110].map((v) => expect.closeTo(v, 9)));
    expect(Object.keys(keys)).toEqual(["x", "y", "scale", "scaleY", "rot"]);
  });
});

describe("control panels", () => {
  const panel = clip("K", { gen: { type: "ctrl" } });

  it("adds entries once, removes and reorders them", () => {
    const one = { ...panel, ...addToPanel(panel, "m", "A", { param: "x" }) };
    expect(addToPanel(one, "m", "A", { param: "x" })).toBeUndefined();
    const two = { ...one, ...addToPanel(one, "m", "A", { fx: "blur1" }) };
    const ids = two.ctrl!.map((e) => e.id);
    expect(reorderPanel(two, [ids[1]!]).ctrl!.map((e) => e.id)).toEqual([ids[1], ids[0]]);
    expect(removeFromPanel(two, ids[0]!).ctrl!.map((e) => e.id)).toEqual([ids[1]]);
    expect(removeFromPanel(one, ids[0]!).ctrl).toBeNull();
  });

  it("names new panels, makes the lane once and lists panels for the menu", () => {
    const m: Montage = { comps: [{ id: "m", name: "Главная", clips: [{ ...panel, name: "Контрольная панель 1" }] }] };
    expect(newPanelName(m)).toBe("Контрольная панель 2");
    const lane = withControlLane(m.comps[0]!);
    expect(lane.comp.tracks).toEqual([{ id: lane.laneId, kind: "ctrl", name: "Панели" }]);
    expect(withControlLane(lane.comp).comp).toBe(lane.comp);
    expect(panelMenu(m).items).toEqual([{ compId: "m", clipId: "K", label: "Контрольная панель 1", hint: "Главная" }]);
    expect(panelMenu({ comps: [] })).toEqual({ items: [], disabled: "нет ни одной «Контрольной панели»" });
  });
});
