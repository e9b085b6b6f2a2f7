import { beforeEach, describe, expect, it } from "vitest";
import { classifyWheel, normalizeWheel, resetWheelMemory, wheelZoomStrength, type WheelLike } from "./wheel";

beforeEach(() => resetWheelMemory());

describe("classifyWheel", () => {
  const win = { mac: false, now: 1000 };
  const mac = { mac: true, now: 1000 };
  it.each<[string, WheelLike, { mac: boolean; now: number }, string, number, number, boolean]>([
    ["a Windows notch", { deltaMode: 0, deltaY: 100, wheelDeltaY: -120 }, win, "wheel", 0, 100, false],
    ["the notch with Ctrl", { deltaMode: 0, deltaY: 100, wheelDeltaY: -120, ctrlKey: true }, win, "zoom", 0, 100, false],
    ["the notch with Shift", { deltaMode: 0, deltaY: 100, wheelDeltaY: -120, shiftKey: true }, win, "pan", 100, 0, false],
    ["a Mac swipe", { deltaMode: 0, deltaX: 3.5, deltaY: 12 }, mac, "pan", 3.5, 12, true],
    ["a Mac notch", { deltaMode: 0, deltaY: 4, wheelDeltaY: -120 }, mac, "wheel", 0, 4, false],
    ["a sideways wheel", { deltaMode: 0, deltaX: 30, deltaY: 2 }, win, "pan", 30, 0, false],
    // Recorded in a WebKitGTK 2.4x window on Linux (X11, a mouse wheel): a notch counts 110 px with the legacy 120 step;
    // with Shift WebKitGTK itself turns it sideways; the tilt buttons give a sideways 154 px.
    ["a WebKitGTK notch down", { deltaMode: 0, deltaX: 0, deltaY: 110, wheelDeltaY: -120 }, win, "wheel", 0, 110, false],
    ["a WebKitGTK notch up", { deltaMode: 0, deltaX: 0, deltaY: -110, wheelDeltaY: 120 }, win, "wheel", 0, -110, false],
    ["a WebKitGTK notch with Shift", { deltaMode: 0, deltaX: 110, deltaY: 0, wheelDeltaY: 0, shiftKey: true }, win, "pan", 110, 0, false],
    ["a WebKitGTK tilt left", { deltaMode: 0, deltaX: -154, deltaY: 0, wheelDeltaY: 0 }, win, "pan", -154, 0, false],
  ])("%s", (_name, e, opts, kind, dx, dy, pad) => {
    expect(classifyWheel(e, opts)).toEqual({ kind, dx, dy, pad });
  });

  it("keeps a swipe going for 300 ms on whole deltas, then forgets it", () => {
    expect(classifyWheel({ deltaX: 3.5, deltaY: 12 }, { mac: true, now: 1000 }).kind).toBe("pan");
    expect(classifyWheel({ deltaY: 20 }, { mac: true, now: 1020 })).toEqual({ kind: "pan", dx: 0, dy: 20, pad: true });
    expect(classifyWheel({ deltaY: 20 }, { mac: true, now: 1400 }).kind).toBe("wheel");
  });

  // Touchpad and pinch shapes as the browsers give them (no touchpad on the machine that recorded the
  // WebKitGTK rows above): fractional pixel deltas, a pinch as Ctrl with a small fractional deltaY.
  it.each<[string, WheelLike, { mac: boolean; now: number }, string, number, number, boolean]>([
    ["a Mac pinch", { deltaMode: 0, deltaY: -2.5, ctrlKey: true }, mac, "zoom", 0, -2.5, false],
    ["a pinch elsewhere", { deltaMode: 0, deltaY: 4.2, ctrlKey: true }, win, "zoom", 0, 4.2, false],
    ["a Mac swipe sideways with a notch-sized legacy delta", { deltaMode: 0, deltaX: 6, deltaY: 1, wheelDeltaY: -120 }, mac, "pan", 6, 1, true],
    ["a Mac swipe told by the legacy delta alone", { deltaMode: 0, deltaY: 7, wheelDeltaY: -21 }, mac, "pan", 0, 7, true],
    ["a vertical touchpad swipe off the Mac zooms like a wheel", { deltaMode: 0, deltaX: 3.5, deltaY: 12 }, win, "wheel", 0, 12, false],
    ["a sideways touchpad swipe off the Mac", { deltaMode: 0, deltaX: 12, deltaY: 3.5 }, win, "pan", 12, 0, false],
    ["a Mac swipe in lines is no trackpad", { deltaMode: 1, deltaX: 0.5, deltaY: 1 }, mac, "wheel", 0, 16, false],
  ])("%s", (_name, e, opts, kind, dx, dy, pad) => {
    expect(classifyWheel(e, opts)).toEqual({ kind, dx, dy, pad });
  });

  it("a pinch leaves no swipe memory: a whole notch right after it is a wheel", () => {
    expect(classifyWheel({ deltaY: 2.5, ctrlKey: true }, { mac: true, now: 1000 }).kind).toBe("zoom");
    expect(classifyWheel({ deltaY: 20 }, { mac: true, now: 1020 }).kind).toBe("wheel");
  });

  it("tells a Mac swipe by the legacy delta of three times the pixels", () => {
    expect(classifyWheel({ deltaY: 10, wheelDeltaY: -30 }, { mac: true, now: 0 }).pad).toBe(true);
  });
});

describe("normalizeWheel", () => {
  it.each<[WheelLike, number | undefined, { dx: number; dy: number }]>([
    [{ deltaMode: 1, deltaY: 3 }, undefined, { dx: 0, dy: 48 }],
    [{ deltaMode: 2, deltaX: 1 }, undefined, { dx: 600, dy: 0 }],
    [{ deltaMode: 2, deltaY: 1 }, 400, { dx: 0, dy: 400 }],
    [{ deltaMode: 0, deltaX: Number.NaN, deltaY: 7 }, undefined, { dx: 0, dy: 7 }],
  ])("%j", (e, page, out) => expect(normalizeWheel(e, page)).toEqual(out));
});

describe("wheelZoomStrength", () => {
  it.each<[string, WheelLike, boolean, number]>([
    ["a Mac pinch of 40", { deltaY: 40, ctrlKey: true }, true, 0.4],
    ["a pinch past the divisor", { deltaY: -250, ctrlKey: true }, false, 1],
    ["a notch", { deltaY: 100, wheelDeltaY: -120 }, false, 1],
    ["lines", { deltaMode: 1, deltaY: 1 }, false, 1],
    ["a Mac wheel without Ctrl", { deltaY: 5 }, true, 1],
    ["no vertical movement", { deltaX: 30 }, false, 0],
  ])("%s", (_n, e, mac, out) => expect(wheelZoomStrength(e, { mac })).toBeCloseTo(out));
});
