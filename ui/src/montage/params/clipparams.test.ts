import { afterEach, describe, expect, it } from "vitest";
import type { TimelineClip } from "../clip";
import {
  adjacentKey,
  animatedParams,
  animatedRows,
  clipAt,
  copyKeys,
  counterKeys,
  deleteKeys,
  moveKeys,
  normalizeKfMod,
  paramValue,
  paramVelocity,
  pasteKeys,
  propertyList,
  registerExpressionEvaluator,
  setAutoKey,
  setParamValue,
  stopAnimating,
  toggleKey,
} from "./clipparams";
import { clampSpeed, clipLength, sourceTime, timelineTime } from "./cliptime";
import { setParamFieldSource, builtinFieldSource, type ParamFieldSource } from "./fields";
import { normalizeKeys } from "./keyframes";
import { displayUnit, paramDescriptor, setStatic, staticValue } from "./params";

const clip = (over: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c1", at: 10, in: 2, out: 8, ...over });
const lin = (...pairs: [number, number | number[]][]) => normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: "lin" })))!;
const apply = (c: TimelineClip, patch: Partial<TimelineClip> | undefined) => ({ ...c, ...patch });

afterEach(() => {
  setAutoKey(false);
  registerExpressionEvaluator(undefined);
  setParamFieldSource(undefined);
});

describe("the source clock", () => {
  it.each([
    [{ speed: 2 }, 11, 4],
    [{ speed: 2, reverse: true }, 11, 6],
    [{ speed: 1 }, 12, 4],
  ])("%j: timeline %f shows source %f and back", (over, t, u) => {
    const c = clip(over);
    expect(sourceTime(c, t)).toBeCloseTo(u, 9);
    expect(timelineTime(c, u)).toBeCloseTo(t, 9);
  });

  it.each([
    [0, 1],
    [-1, 1],
    [NaN, 1],
    [100, 20],
    [0.01, 0.05],
    [3, 3],
  ])("speed %f counts as %f", (s, expected) => {
    expect(clampSpeed(s)).toBe(expected);
  });

  it("keeps keys on the source clock when the speed changes", () => {
    let c = clip({ speed: 2 });
    c = apply(c, toggleKey(c, "opacity", 11));
    expect(c.kf?.opacity?.[0]?.t).toBeCloseTo(4, 9);
    c = { ...c, speed: 1 };
    expect(adjacentKey(c, "opacity", 10, 1)).toBeCloseTo(12, 9);
  });

  it("follows speed keys through the table, both ways", () => {
    // Speed 1 over source 0..2, then 2 over 2..4: 2 s + 1 s of timeline, with a ramp between.
    const c = clip({ at: 0, in: 0, out: 4, kf: { speed: normalizeKeys([{ t: 0, v: 1, ki: "hold" }, { t: 2, v: 2, ki: "hold" }, { t: 4, v: 2 }])! } });
    expect(clipLength(c)).toBeCloseTo(3, 1);
    for (const u of [0.5, 1.7, 2.5, 3.9]) expect(sourceTime(c, timelineTime(c, u))).toBeCloseTo(u, 6);
    expect(sourceTime(c, 1)).toBeCloseTo(1, 6);
    expect(sourceTime(c, 99)).toBeCloseTo(4, 9);
  });
});

describe("values", () => {
  it("clamps what goes into the clip", () => {
    const c = clip({ kf: { opacity: lin([2, 0], [8, 1.4]), scale: lin([2, 1], [8, 0]), x: lin([2, 0], [8, -50]) } });
    const end = clipAt(c, 16);
    expect(end.opacity).toBe(1);
    expect(end.scale).toBe(0.01);
    expect(end.x).toBe(-50);
    expect(c.opacity).toBeUndefined();
  });

  it("applies modifiers on the source clock and scales velocity to the timeline", () => {
    const c = clip({ speed: 2, kf: { x: lin([2, 0], [4, 10]) }, kfMod: { x: { type: "loopOut" } as never } });
    // Timeline 11.75 is source 5.5: into the second loop by 1.5 of its 2 s.
    expect(paramValue(c, "x", 11.75)).toBeCloseTo(7.5, 9);
    expect(paramValue(c, "x", 11.5)).toBeCloseTo(5, 9);
    expect(paramVelocity(c, "x", 10.5)).toBeCloseTo(10, 4);
    expect(paramVelocity(clip({ reverse: true, kf: { x: lin([2, 0], [8, 6]) } }), "x", 11)).toBeCloseTo(-1, 6);
    expect(paramVelocity(c, "y", 11)).toBe(0);
  });

  it("hands an expression to the registered engine, even without keys", () => {
    const c = clip({ kfMod: { rot: { type: "expr", on: true, src: "time * 2" } } });
    expect(animatedParams(c)).toEqual(["rot"]);
    expect(paramValue(c, "rot", 11)).toBe(0);
    registerExpressionEvaluator((_clip, param, t, m) => (m.src === "time * 2" && param === "rot" ? t * 2 : undefined));
    expect(paramValue(c, "rot", 11)).toBe(22);
    expect(clipAt(c, 11).rot).toBe(22);
  });
});

describe("editing", () => {
  it("toggleKey twice leaves no keys and the value it had", () => {
    let c = clip({ opacity: 0.5 });
    c = apply(c, toggleKey(c, "opacity", 11));
    expect(c.kf?.opacity).toHaveLength(1);
    c = apply(c, setParamValue(c, "opacity", 13, 0.9));
    c = apply(c, toggleKey(c, "opacity", 11));
    expect(c.kf?.opacity).toHaveLength(1);
    c = apply(c, toggleKey(c, "opacity", 13));
    expect(c.kf).toBeNull();
    expect(c.opacity).toBe(0.9);
  });

  it("sets a value: keyed, auto-keyed, or static", () => {
    const c = clip();
    expect(setParamValue(c, "x", 11, 5)).toEqual({ x: 5 });
    setAutoKey(true);
    expect(setParamValue(c, "x", 11, 5).kf?.x?.[0]).toMatchObject({ t: 3, v: 5 });
    expect(setParamValue(c, "speed", 11, 2)).toEqual({ speed: 2 });
  });

  it("stops animating or deletes the last key keeping the value at the time", () => {
    const c = clip({ kf: { x: lin([2, 0], [8, 60]) } });
    expect(stopAnimating(c, "x", 13)).toEqual({ kf: null, x: 30 });
    expect(deleteKeys(c, "x", [2, 8], 11)).toEqual({ kf: null, x: 10 });
    expect(deleteKeys(c, "x", [2, 8], NaN)).toEqual({ kf: null, x: 0 });
    expect(deleteKeys(c, "x", [2], 11).kf?.x).toHaveLength(1);
  });

  it("moves keys by timeline time on the source clock", () => {
    const c = clip({ speed: 2, reverse: true, kf: { x: lin([4, 0], [6, 1]) } });
    expect(moveKeys(c, "x", [4], 0.5).kf?.x?.map((k) => k.t)).toEqual([3, 6]);
  });

  it("copies and pastes keys onto a parameter of the same shape only", () => {
    setParamFieldSource(fixtureSource);
    const c = clip({ kf: { x: lin([3, 1], [4, 2]), "mask:m1:d": lin([3, [0, 0, 1, 1]]) }, masks: [{ id: "m1" }] });
    const copied = copyKeys(c, "x", [3, 4])!;
    expect(copied).toMatchObject({ param: "x", shape: "num", keys: [{ t: 0 }, { t: 1 }] });
    expect(pasteKeys(c, "y", copied, 12)?.kf?.y?.map((k) => [k.t, k.v])).toEqual([
      [4, 1],
      [5, 2],
    ]);
    const path = copyKeys(c, "mask:m1:d", [3])!;
    expect(path.shape).toBe("path");
    expect(pasteKeys(c, "x", path, 12)).toBeUndefined();
  });

  it("counterKeys runs the counter over the source stretch", () => {
    expect(counterKeys(clip()).kf?.["gen:prog"]?.map((k) => [k.t, k.v, k.ki])).toEqual([
      [2, 0, "bez"],
      [8, 100, "bez"],
    ]);
    expect(counterKeys(clip({ reverse: true })).kf?.["gen:prog"]?.map((k) => [k.t, k.v])).toEqual([
      [2, 100],
      [8, 0],
    ]);
  });
});

// What the effects and titles code supplies, in the smallest form that shows the wiring.
const fixtureSource: ParamFieldSource = {
  ...builtinFieldSource,
  effectName: (fx) => (fx.type === "blur" ? "Размытие" : String(fx.type)),
  effectFields: (fx) =>
    fx.type === "balance"
      ? { mid: { dflt: 0, wheel: true, label: "Средние" } }
      : fx.type === "color"
        ? { curves: { dflt: [], shape: "curve" } }
        : builtinFieldSource.effectFields(fx),
  animatorsOf: (c) => ((c.gen?.anims as never[]) ?? []),
  animatorFields: () => ({ opacity: { dflt: 1, lo: 0, hi: 1, u: "pct", label: "Прозрачность" } }),
  patchAnimator: (c, a) => ({ gen: { ...c.gen, anims: ((c.gen?.anims as { id: string }[]) ?? []).map((x) => (x.id === a.id ? a : x)) } }),
};

describe("pseudo parameters", () => {
  const fxClip = () =>
    clip({
      effects: [
        { id: "e1", type: "blur", sigma: 4 },
        { id: "e2", type: "shadow", color: "#102030" },
        { id: "e3", type: "balance", mid: { x: 0.25, y: 0, v: 0 } },
        { id: "e4", type: "color", curves: { r: [0, 0, 1, 1] } },
      ],
      masks: [{ id: "m1", name: "Круг", feather: 5 }],
      gen: { type: "text", anims: [{ id: "a1", name: "Аниматор 1", opacity: 0.5 }] },
    });

  it("describes and reads the fields of the clip's objects", () => {
    setParamFieldSource(fixtureSource);
    const c = fxClip();
    expect(paramDescriptor(c, "fx:e1:sigma")).toMatchObject({ label: "Размытие → sigma", group: "Размытие", lo: 0, hi: 1024, u: "px", clamp: true });
    expect(paramDescriptor(c, "mask:m1:feather")).toMatchObject({ label: "Маска Круг → feather", q: 0.25 });
    expect(paramDescriptor(c, "fx:e2:color.g")).toMatchObject({ lo: 0, hi: 255, q: 0.5 });
    expect(paramDescriptor(c, "fx:e3:mid.x")).toMatchObject({ lo: -1, hi: 1, q: 0.002 });
    expect(paramDescriptor(c, "fxc:e4:r")).toMatchObject({ vector: true, shape: "curve" });
    expect(paramDescriptor(c, "fx:e2:color")).toBeUndefined();
    expect(paramDescriptor(c, "zz:e1:sigma")).toBeUndefined();
    expect(paramDescriptor(c, "fx:e1:sigma")?.colour).toMatch(/^#[0-9A-F]{6}$/);
    expect([staticValue(c, "fx:e1:sigma"), staticValue(c, "fx:e2:color.b"), staticValue(c, "fx:e3:mid.x"), staticValue(c, "ta:a1:opacity")]).toEqual([4, 0x30, 0.25, 0.5]);
    expect(staticValue(c, "fxc:e4:r")).toEqual([0, 0, 1, 1]);
    expect(staticValue(clip({ scale: 2 }), "scaleY")).toBe(2);
  });

  it("writes a field back into its owner; a colour channel rewrites the hex text", () => {
    setParamFieldSource(fixtureSource);
    const c = fxClip();
    expect(setStatic(c, "fx:e2:color.g", 300).effects?.[1]).toEqual({ id: "e2", type: "shadow", color: "#10ff30" });
    expect(setStatic(c, "fx:e3:mid.y", -0.5).effects?.[2]).toMatchObject({ mid: { x: 0.25, y: -0.5 } });
    expect(setStatic(c, "mask:m1:feather", 9).masks?.[0]).toMatchObject({ feather: 9, name: "Круг" });
    expect(setStatic(c, "ta:a1:opacity", 0.2).gen?.anims).toEqual([{ id: "a1", name: "Аниматор 1", opacity: 0.2 }]);
    expect(c.effects?.[1]?.color).toBe("#102030");
  });

  it("forgets a deleted owner's parameter everywhere and clamps by the descriptor", () => {
    setParamFieldSource(fixtureSource);
    const c = { ...fxClip(), kf: { "fx:e1:sigma": lin([2, 0], [8, 5000]), "fx:gone:sigma": lin([2, 1]) } };
    expect(animatedParams(c)).toEqual(["fx:e1:sigma"]);
    expect(propertyList(c, "video").map((p) => p.id)).not.toContain("fx:gone:sigma");
    expect(clipAt(c, 16).effects?.[0]?.sigma).toBe(1024);
    expect(normalizeKfMod(c, { "fx:gone:sigma": { type: "noise" }, x: { type: "noise" }, y: { type: "zap" } })).toEqual({ x: expect.objectContaining({ type: "noise" }) });
  });

  it("lists the offered parameters: animated first, built-ins of the kind, then pseudo ones", () => {
    setParamFieldSource(fixtureSource);
    const c = { ...fxClip(), kf: { rot: lin([3, 1]) } };
    const ids = propertyList(c, "video").map((p) => p.id);
    expect(ids.slice(0, 10)).toEqual(["rot", "ax", "ay", "x", "y", "scale", "scaleY", "opacity", "speed", "fx:e1:sigma"]);
    expect(ids).toContain("fx:e2:color.r");
    expect(ids).toContain("fxc:e4:r");
    expect(ids).not.toContain("volume");
    expect(ids).not.toContain("remap");
    expect(propertyList(c, "audio").map((p) => [p.id, p.on])).toEqual([["volume", false]]);
    expect(animatedRows(c)[0]).toMatchObject({ param: "rot", label: "Поворот", keys: [{ t: 3, tl: 11 }] });
  });

  it("shows values in display units", () => {
    const c = fxClip();
    expect(displayUnit(paramDescriptor(c, "scale")!)).toMatchObject({ factor: 100, suffix: "%", lo: 0, hi: 2000 });
    expect(displayUnit(paramDescriptor(c, "fx:e1:sigma")!)).toMatchObject({ factor: 1, suffix: "px", decimals: 1, lo: 0, hi: 1024 });
    expect(displayUnit(paramDescriptor(clip({ effects: [{ id: "w", type: "wave" }] }), "fx:w:speed")!)).toMatchObject({ step: 0.1, decimals: 2 });
  });
});
