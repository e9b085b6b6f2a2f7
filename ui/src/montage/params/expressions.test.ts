import { afterEach, describe, expect, it, vi } from "vitest";
import type { TimelineClip } from "../clip";
import { setMontageSource, type Composition } from "../composition";
import { paramValue } from "./clipparams";
import {
  bakeAllExpressions,
  canHaveExpression,
  convertExpressionToKeys,
  defaultExpressionText,
  expressionError,
  expressionErrorsVersion,
  onExpressionErrors,
  removeExpression,
  setAllCompositions,
  setExpression,
} from "./expressions";
import { expressionErrorText } from "./expr/errors";
import { layerReferenceText, referenceText } from "./references";
import { normalizeKey } from "./keyframes";
import { controlSummary, menuItems } from "./exprcontrols";
import { loadLanguage } from "../../core/texts";

afterEach(() => {
  setMontageSource(undefined);
  setAllCompositions([]);
});

const key = (t: number, v: number) => normalizeKey({ t, v, ki: "lin" });

function clip(id: string, over: Partial<TimelineClip> = {}): TimelineClip {
  return { id, name: id, at: 0, in: 0, out: 10, ...over };
}

/** The clip with an expression on a row, put into a composition the engine knows. */
function withExpr(c: TimelineClip, row: string, text: string, others: TimelineClip[] = []): TimelineClip {
  const out = { ...c, ...setExpression(c, row, text, true) };
  setAllCompositions([{ id: "comp", name: "Main", clips: [out, ...others] }]);
  return out;
}

const errorOf = (c: TimelineClip, row: string) => expressionError(c.id, row, c)?.error;

describe("values of expressions", () => {
  it.each([
    ["xy", "[100, 200]", { x: 100, y: 200 }],
    ["opacity", "50", { opacity: 0.5 }],
    ["rot", "45", { rot: 45 }],
    ["xy", "[true, 2]", { x: 1, y: 2 }],
    ["sxy", "[150, 50]", { scale: 1.5, scaleY: 0.5 }],
  ])("%s = %s", (row, text, expected) => {
    const c = withExpr(clip("A"), row, text);
    for (const [param, v] of Object.entries(expected)) expect(paramValue(c, param, 1)).toBeCloseTo(v, 9);
  });

  it("sees its own keyed value and a static value in display units", () => {
    const keyed = withExpr(clip("A", { kf: { x: [key(0, 0), key(2, 20)], y: [key(0, 5)] } }), "xy", "value + [1, 1]");
    expect([paramValue(keyed, "x", 1), paramValue(keyed, "y", 1)]).toEqual([11, 6]);
    const still = withExpr(clip("B", { opacity: 0.4 }), "opacity", "value / 2");
    expect(paramValue(still, "opacity", 1)).toBeCloseTo(0.2, 9);
  });

  it.each([["[1]"], ['"a"'], ["[1, 1 / 0]"]])("%s on a position row is refused and the keyed value stays", (text) => {
    const c = withExpr(clip("A", { x: 7, y: 8 }), "xy", text);
    expect([paramValue(c, "x", 0), paramValue(c, "y", 0)]).toEqual([7, 8]);
    expect(errorOf(c, "xy")).toBe("result is not a number");
    expect(expressionErrorText("result is not a number")).toBe("Результат выражения должен быть числом или массивом чисел.");
  });

  it("marks both rows of a cycle and keeps their keyed values", () => {
    const a0 = clip("A", { x: 10 });
    const b0 = clip("B", { x: 20 });
    const a = { ...a0, ...setExpression(a0, "x", 'thisComp.layer("B").transform.xPosition', true) };
    const b = { ...b0, ...setExpression(b0, "x", 'thisComp.layer("A").transform.xPosition', true) };
    setAllCompositions([{ id: "comp", clips: [a, b] }]);
    expect(paramValue(a, "x", 0)).toBe(10);
    expect(errorOf(a, "x")).toBe('circular reference: "A" reads itself');
    expect(errorOf(b, "x")).toBe('circular reference: "A" reads itself');
    expect(expressionErrorText(errorOf(a, "x")!)).toBe("Слой «A» ссылается сам на себя по кругу");
    expect(paramValue(b, "x", 0)).toBe(20);
    expect(errorOf(b, "x")).toBe('circular reference: "B" reads itself');
  });

  it("reads another layer's expression-driven value", () => {
    const a0 = clip("A", { x: 10 });
    const a = { ...a0, ...setExpression(a0, "x", "value * 3", true) };
    const b0 = clip("B");
    const b = { ...b0, ...setExpression(b0, "x", 'thisComp.layer("A").transform.xPosition + 1', true) };
    setAllCompositions([{ id: "comp", clips: [a, b] }]);
    expect(paramValue(b, "x", 0)).toBe(31);
  });

  it("does not run an expression that hit a limit again until its text changes", () => {
    let reads = 0;
    setMontageSource({ layerOrder: (comp) => (reads++, comp.clips) });
    const c = withExpr(clip("A", { x: 3 }), "x", "thisComp.numLayers; while (true) {}");
    expect(paramValue(c, "x", 0)).toBe(3);
    expect(errorOf(c, "x")).toMatch(/took too long/);
    const version = expressionErrorsVersion();
    const again = { ...c };
    expect(paramValue(again, "x", 1)).toBe(3);
    expect(reads).toBe(1);
    expect(expressionErrorsVersion()).toBe(version);
    const fixed = withExpr(clip("A", { x: 3 }), "x", "thisComp.numLayers + 1");
    expect(paramValue(fixed, "x", 0)).toBe(2);
    expect(reads).toBe(2);
    expect(errorOf(fixed, "x")).toBeUndefined();
  });

  it("gives a nested read only what is left of the one time budget", () => {
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 0.1));
    const b0 = clip("B", { x: 2 });
    const b = { ...b0, ...setExpression(b0, "x", "while (true) {}", true) };
    const a0 = clip("A", { x: 1 });
    const a = { ...a0, ...setExpression(a0, "x", 'let i = 0; while (i < 16000) i++; thisComp.layer("B").transform.xPosition + i', true) };
    setAllCompositions([{ id: "comp", clips: [a, b] }]);
    const start = clock;
    // A's own loop takes well over half the budget before it reads B.
    expect(paramValue(a, "x", 0)).toBe(16002);
    expect(errorOf(b, "x")).toMatch(/took too long/);
    expect(clock - start).toBeLessThan(60);
  });

  describe("loops", () => {
    const keyed = clip("L", { kf: { x: [key(0, 0), key(1, 10)] } });
    it.each([
      ["loopOut()", 1.5, 5],
      ['loopOut("cycle")', 2.25, 2.5],
      ['loopOut("offset")', 1.5, 15],
      ['loopOut("continue")', 1.5, 15],
      ['loopOut("pingpong")', 1.5, 5],
      ['loopOut("pingpong")', 2.5, 5],
      ['loopIn("offset")', -0.5, -5],
      ["loopOut()", 0.5, 5],
    ])("%s at %s", (text, t, expected) => {
      expect(paramValue(withExpr(keyed, "x", text), "x", t)).toBeCloseTo(expected, 6);
    });

    it("refuses an unknown loop type", () => {
      const c = withExpr(keyed, "x", 'loopOut("bounce")');
      expect(paramValue(c, "x", 1.5)).toBe(10);
      expect(errorOf(c, "x")).toBe('unknown loop type "bounce"');
    });
  });

  it("draws random numbers repeatable per frame, or across frames when seeded timeless", () => {
    const c = withExpr(clip("R"), "x", "random() * 1000");
    const at = (src: TimelineClip, t: number) => paramValue({ ...src }, "x", t);
    expect(at(c, 0.4)).toBe(at(c, 0.4));
    expect(at(c, 0.4)).not.toBe(at(c, 0.44));
    const timeless = withExpr(clip("R"), "x", "seedRandom(1, true); random() * 1000");
    expect(at(timeless, 0.4)).toBe(at(timeless, 3));
    const gauss = withExpr(clip("R"), "x", "gaussRandom(10)");
    expect(at(gauss, 1)).toBeGreaterThanOrEqual(0);
    expect(at(gauss, 1)).toBeLessThanOrEqual(10);
  });

  it.each([
    ["posterizeTime(2); time", 0.9, 0.5],
    ["timeToFrames()", 0.5, 12],
    ["framesToTime(50)", 0, 2],
    ["linear(time, 0, 2, 0, 100)", 0.5, 25],
    ["ease(time, 2, 0, 0, 100)", 0.5, 100 - 15.625],
    ["clamp(time * 100, 80, 20)", 0.9, 80],
    ["length([3, 4])", 0, 5],
    ["add([1, 2], 1)[1] + dot([1, 2], [3])", 0, 6],
    ["normalize([0, 0])[0] + Math.round(Math.PI)", 0, 3],
    ["inPoint + outPoint + index", 0, 11],
    ["thisComp.width + thisComp.frameDuration * 25", 0, 1921],
    ["degreesToRadians(180) - Math.PI", 0, 0],
  ])("%s at %s", (text, t, expected) => {
    const c = withExpr(clip("T", { x: -1 }), "x", text);
    expect(paramValue(c, "x", t)).toBeCloseTo(expected, 6);
  });

  it.each([
    ["key(2).time + key(2).index + numKeys", 7],
    ["thisProperty.numKeys * 100 + thisProperty.valueAtTime(2)", 210],
    ["transform.xPosition.velocity", 10],
    ["thisProperty.key(1).value + valueAtTime(3)", 20],
    ["value", 5],
    ["position.valueAtTime(3)[0] + thisLayer.position.numKeys", 22],
  ])("reads the own row's keys: %s", (text, expected) => {
    const c = withExpr(clip("K", { at: 1, kf: { x: [key(0, 0), key(2, 20)] } }), "x", text);
    expect(paramValue(c, "x", 1.5)).toBeCloseTo(expected, 6);
  });

  it.each([
    ["thisComp.layer(99)", "layer 99 not found"],
    ['thisComp.layer("Нет такого")', 'layer "Нет такого" not found'],
    ['comp("Other")', 'comp "Other" not found'],
    ["thisLayer.parent", "layer has no parent"],
    ["key(3)", "key 3 does not exist"],
    ['effect("Blur")', 'effect "Blur" not found on layer "A"'],
    ['effect("Управление ползунком")("Угол")', 'property "Угол" not found in effect "Управление ползунком"'],
  ])("%s fails with its message", (text, message) => {
    const c = withExpr(clip("A", { x: 4, effects: [{ id: "s1", type: "xslider", v: 42 }] }), "x", text, [clip("B"), clip("C")]);
    expect(paramValue(c, "x", 0)).toBe(4);
    expect(errorOf(c, "x")).toBe(message);
  });

  it("matches an English name after all: its first lookup fetches the English dictionary", async () => {
    const c0 = clip("A", { effects: [{ id: "s1", type: "xslider", v: 42 }] });
    const c = { ...c0, ...setExpression(c0, "rot", 'effect("Slider Control")("Slider")', true) };
    setAllCompositions([{ id: "comp", clips: [c] }]);
    // The dictionary is a separate chunk: on a loaded machine its fetch takes seconds.
    await vi.waitFor(() => expect(paramValue(c, "rot", 0)).toBe(42), { timeout: 15000 });
  }, 20000);

  it("reads expression controls, layers, parents and other compositions", async () => {
    await loadLanguage("en");
    const parent = clip("P", { x: 500 });
    const effects = [
      { id: "s1", type: "xslider", v: 42 },
      { id: "p1", type: "xpoint", x: 3, y: 4 },
      { id: "c1", type: "xcolor", c: "#ff8000" },
      { id: "l1", type: "xlayer", layer: "P" },
    ];
    const cases: [string, number][] = [
      ['effect("Управление ползунком")("Ползунок")', 42],
      ['effect("Slider Control")("Slider")', 42],
      ["effect(1)(1)", 42],
      ['effect("xpoint")("Точка")[1]', 4],
      ['effect("Управление цветом")("Цвет")[1] * 255', 128],
      ['effect("Управление слоем")("Слой").transform.xPosition', 500],
      ["thisLayer.parent.transform.xPosition + hasParent", 501],
      ['comp("Other").layer(1).transform.xPosition', 77],
      ["thisLayer.toComp([10, 0])[0]", 510],
      ["thisLayer.fromComp([510, 0])[0]", 10],
    ];
    for (const [text, expected] of cases) {
      const c0 = clip("A", { parentId: "P", effects });
      const c = { ...c0, ...setExpression(c0, "rot", text, true) };
      setAllCompositions([
        { id: "comp", clips: [c, parent] },
        { id: "other", name: "Other", clips: [clip("Z", { x: 77 })] },
      ]);
      expect([text, paramValue(c, "rot", 0)]).toEqual([text, expected]);
    }
  });

  it("shows a text layer's text and its content box", () => {
    setMontageSource({ contentBox: () => ({ left: -50, top: -10, width: 100, height: 20 }) });
    const c = withExpr(clip("A", { gen: { type: "text", text: "Привет" } }), "x", "text.sourceText.length + sourceRectAtTime().width + width");
    expect(paramValue(c, "x", 0)).toBe(206);
  });
});

describe("attaching expressions", () => {
  it("writes one modifier per part and removes them all", () => {
    const c = clip("A");
    const on = { ...c, ...setExpression(c, "xy", "value", true) };
    expect(on.kfMod).toEqual({ x: { type: "expr", on: true, src: "value", part: 0 }, y: { type: "expr", on: true, src: "value", part: 1 } });
    expect(removeExpression(on, "xy")).toEqual({ kfMod: null });
    expect({ ...c, ...setExpression(c, "opacity", "x".repeat(30_000), true) }.kfMod?.opacity).toMatchObject({ src: "x".repeat(20_000) });
  });

  it.each([
    ["xy", true],
    ["opacity", true],
    ["speed", false],
    ["fx:g:color", true],
    ["fx:g:color.r", false],
    ["nothing", false],
  ])("%s may carry an expression: %s", (row, expected) => {
    expect(canHaveExpression(clip("A", { effects: [{ id: "g", type: "glow" }] }), row)).toBe(expected);
  });

  it("offers the reference to the row itself, or value", () => {
    setAllCompositions([{ id: "comp", clips: [clip("A")] }]);
    expect(defaultExpressionText(clip("A"), "xy")).toBe("transform.position");
    expect(defaultExpressionText(clip("A"), "volume")).toBe("value");
  });
});

describe("reference texts", () => {
  const effects = [
    { id: "s1", type: "xslider", v: 1 },
    { id: "s2", type: "xslider", v: 2 },
    { id: "p1", type: "xpoint" },
    { id: "g1", type: "glow" },
  ];
  const a = clip("A", { effects });
  const twins: Composition = { id: "m", clips: [a, clip("Фон"), clip("Фон", { id: "F2" })] };

  it.each([
    [a, "xy", "transform.position"],
    [twins.clips[1]!, "sxy", 'thisComp.layer(2).transform.scale'],
    [a, "fx:s2:v", 'effect(2)("Ползунок")'],
    [a, "fx:p1:y", 'effect("Управление точкой")("Точка")'],
    [a, "fx:g1:color", 'effect("glow")("color")'],
    [a, "volume", undefined],
    [a, "fx:gone:v", undefined],
  ])("%#: %s", (to, param, expected) => {
    expect(referenceText(a, to, param, twins)).toBe(expected);
  });

  it("picks a layer by name when the name is unique", () => {
    expect(layerReferenceText(twins, a)).toBe('thisComp.layer("A")');
    expect(layerReferenceText(twins, twins.clips[2]!)).toBe("thisComp.layer(3)");
  });

  it("writes what evaluates to the referenced value", () => {
    const b0 = clip("B", { effects: [{ id: "p1", type: "xpoint", x: 3, y: 4 }] });
    const b = { ...b0, ...setExpression(b0, "opacity", `${referenceText(b0, b0, "fx:p1:x", undefined)}[1] * 10`, true) };
    setAllCompositions([{ id: "m", clips: [b] }]);
    expect(paramValue(b, "opacity", 0)).toBeCloseTo(0.4, 9);
  });
});

describe("the error registry", () => {
  it("notifies once per change, on the next tick", async () => {
    await new Promise((r) => setTimeout(r, 0));
    vi.useFakeTimers();
    try {
      const seen = vi.fn();
      const off = onExpressionErrors(seen);
      const bad = withExpr(clip("E"), "x", "nope");
      paramValue(bad, "x", 0);
      paramValue({ ...bad }, "x", 1);
      expect(seen).not.toHaveBeenCalled();
      await vi.runAllTimersAsync();
      expect(seen).toHaveBeenCalledTimes(1);
      paramValue({ ...bad }, "x", 2);
      await vi.runAllTimersAsync();
      expect(seen).toHaveBeenCalledTimes(1);
      paramValue(withExpr(clip("E"), "x", "1"), "x", 0);
      await vi.runAllTimersAsync();
      expect(seen).toHaveBeenCalledTimes(2);
      off();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("baking", () => {
  const comp = (c: TimelineClip): Composition => ({ id: "comp", fps: 10, clips: [c] });

  it("bakes enabled expressions into linear keys and drops every expression", () => {
    const c0 = clip("A", { out: 1, speed: 2 });
    const c = { ...c0, ...setExpression(c0, "x", "time * 100", true), ...{} };
    const off = { ...c, kfMod: { ...c.kfMod, y: { type: "expr" as const, on: false, src: "5" } }, kf: { y: [key(0, 9)] } };
    const baked = bakeAllExpressions(comp(off)).clips[0]!;
    expect(baked.kfMod).toBeNull();
    expect(baked.kf?.y).toEqual([key(0, 9)]);
    const xs = baked.kf!.x!;
    expect(xs).toHaveLength(6);
    expect(xs.map((k) => k.t)).toEqual([0, 0.2, 0.4, 0.6, 0.8, 1].map((u) => expect.closeTo(u, 9)));
    expect(xs[5]!.v).toBeCloseTo(50, 6);
  });

  it("converts a row to keys and keeps its expressions switched off", () => {
    const c0 = clip("A", { out: 0.2 });
    const c = { ...c0, ...setExpression(c0, "xy", "[time * 10, 1]", true) };
    const patch = convertExpressionToKeys(c, "xy", comp(c));
    expect(patch.kfMod).toEqual({ x: { type: "expr", on: false, src: "[time * 10, 1]", part: 0 }, y: { type: "expr", on: false, src: "[time * 10, 1]", part: 1 } });
    expect(patch.kf?.x?.map((k) => k.v)).toEqual([0, 1, 2]);
    expect(convertExpressionToKeys(clip("B"), "xy", undefined)).toEqual({});
  });
});

describe("expression controls", () => {
  it.each([
    [{ type: "xslider", v: 1.006 }, "1.01"],
    [{ type: "xangle", v: 44.6 }, "45°"],
    [{ type: "xcheck", v: 1 }, "Вкл"],
    [{ type: "xcolor" }, "#ff0000"],
    [{ type: "xpoint", x: 1.4, y: -2.6 }, "1, -3"],
    [{ type: "xlayer" }, "Нет"],
    [{ type: "xmenu", v: 2 }, "2"],
  ])("%o sums up as %s", (fx, text) => {
    expect(controlSummary(fx)).toBe(text);
  });

  it("splits menu items at the bar", () => {
    expect(menuItems(" a | |b|")).toEqual(["a", "b"]);
    expect(menuItems("")).toEqual(["Вариант 1", "Вариант 2", "Вариант 3"]);
  });
});

