import { describe, expect, it } from "vitest";
import type { LayerMarker, TimelineClip } from "../clip";
import { normalizeKeys, type Keyframe } from "./keyframes";
import { addMarker, bindMarker, markerBoundParams, markerLabel, markerMoveLimits, moveMarker, patchMarker, removeMarker, unbindMarker } from "./markers";

const lin = (...times: number[]) => normalizeKeys(times.map((t) => ({ t, v: t * 10, ki: "lin" })))!;
const mark = (id: string, u: number, bind?: string[]): LayerMarker => ({ id, u, name: "", ...(bind ? { bind } : {}) });
const clip = (kf: Record<string, Keyframe[]>, marks: LayerMarker[] = []): TimelineClip => ({ id: "c1", at: 0, in: 0, out: 10, kf, marks });
const times = (c: TimelineClip, p: string) => c.kf![p]!.map((k) => k.t);
const apply = (c: TimelineClip, patch: Partial<TimelineClip>) => ({ ...c, ...patch });

describe("moving a bound marker", () => {
  it.each([
    ["to 3 s", 3, [0, 3, 4]],
    ["to 1 s", 1, [0, 1, 4]],
  ])("one marker at 2 s over keys 0, 2, 4, moved %s", (_, to, want) => {
    const c = clip({ x: lin(0, 2, 4) }, [mark("m", 2, ["x"])]);
    const out = apply(c, moveMarker(c, "m", to));
    expect(times(out, "x")).toEqual(want);
    expect(out.marks![0]!.u).toBe(to);
    // Values travel with their keys.
    expect(out.kf!.x![1]!.v).toBe(20);
  });

  it("a second bound marker at 0.5 s is the left end: keys after it scale by 2.5/1.5", () => {
    const c = clip({ x: lin(0, 1, 2, 4) }, [mark("a", 0.5, ["x"]), mark("m", 2, ["x"])]);
    const out = apply(c, moveMarker(c, "m", 3));
    expect(out.kf!.x!.map((k) => +k.t.toFixed(6))).toEqual([0, +(0.5 + 0.5 * (2.5 / 1.5)).toFixed(6), 3, 4]);
  });

  it("keys right of the marker are squeezed toward the last key, which stays", () => {
    const c = clip({ x: lin(0, 2, 3, 4) }, [mark("m", 2, ["x"])]);
    const out = apply(c, moveMarker(c, "m", 3));
    expect(times(out, "x")).toEqual([0, 3, 3.5, 4]);
  });

  it("an unbound marker moves alone", () => {
    const c = clip({ x: lin(0, 2, 4) }, [mark("m", 2)]);
    const patch = moveMarker(c, "m", 3);
    expect(patch.kf).toBeUndefined();
    expect(patch.marks![0]!.u).toBe(3);
  });

  it("keeps 1/240 s inside its neighbours", () => {
    const c = clip({ x: lin(0, 2, 4), y: lin(1, 2, 3) }, [mark("m", 2, ["x", "y"])]);
    const { min, max } = markerMoveLimits(c, c.marks![0]!);
    expect(min).toBeCloseTo(1 + 1 / 240, 9);
    expect(max).toBeCloseTo(3 - 1 / 240, 9);
  });
});

describe("binding", () => {
  it.each([
    ["a key 0.1 s before", [0, 1.0, 3], 1.0],
    ["a key 0.2 s after (inside the 0.25 s window)", [0, 1.3, 3], 1.3],
    ["the latest of two keys in the window", [1.0, 1.3, 3], 1.3],
    ["no key in the window", [0, 2, 3], 1.1],
  ])("a marker at 1.1 s bound to x with %s", (_, keyTimes, want) => {
    const c = clip({ x: lin(...keyTimes) }, [mark("m", 1.1)]);
    const out = apply(c, bindMarker(c, "m", ["x", "x"]));
    expect(out.marks![0]).toMatchObject({ u: want, bind: ["x"] });
  });

  it("a nearby marker gives up the parameters; a far one keeps them", () => {
    const c = clip({ x: lin(0, 1, 3) }, [mark("near", 1.2, ["x", "y"]), mark("m", 1.1), mark("far", 3, ["x"])]);
    const out = apply(c, bindMarker(c, "m", ["x"]));
    const byId = Object.fromEntries(out.marks!.map((m) => [m.id, m]));
    expect(byId.near!.bind).toEqual(["y"]);
    expect(byId.far!.bind).toEqual(["x"]);
  });

  it("bound parameters without keys do not count; unbinding clears the list", () => {
    const c = clip({ x: lin(0, 2) }, [mark("m", 2, ["x", "gone"])]);
    expect(markerBoundParams(c, c.marks![0]!)).toEqual(["x"]);
    expect(apply(c, unbindMarker(c, "m")).marks![0]!.bind).toBeNull();
  });
});

describe("marker records", () => {
  it("refuses a new marker within 1e-4 s of another and keeps the list sorted", () => {
    const c = clip({}, [mark("a", 2)]);
    expect(addMarker(c, 2.00005)).toBeUndefined();
    const out = apply(c, addMarker(c, 1)!);
    expect(out.marks!.map((m) => m.u)).toEqual([1, 2]);
    expect(apply(out, removeMarker(out, "a")).marks!.map((m) => m.u)).toEqual([1]);
    expect(removeMarker(clip({}, [mark("a", 2)]), "a").marks).toBeNull();
  });

  it("patches a marker's fields, rounding its time", () => {
    const c = clip({}, [mark("a", 2)]);
    expect(patchMarker(c, "a", { name: "Взлёт", u: 2.50000004 }).marks![0]).toMatchObject({ name: "Взлёт", u: 2.5 });
  });

  it("labels a bound marker with the parameters it stretches", () => {
    const c = clip({ x: lin(0, 2), opacity: lin(0, 2) }, [mark("m", 2, ["x", "opacity"]), mark("n", 3)]);
    expect(markerLabel(c, c.marks![0]!)).toBe("Метка слоя · растягивает: Позиция X, Прозрачность");
    expect(markerLabel(c, { ...c.marks![1]!, name: "Удар" })).toBe("Удар");
  });
});
