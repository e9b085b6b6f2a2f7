import { describe, expect, it } from "vitest";
import type { Gradient } from "../model/types";
import { pictureExt } from "./PictureInfo";
import { addStopAfter, addSwatch, lockedSide, normaliseHex, ratioLabel, removeStop, reverseGradient, storedRotation, switchKind, turnGradient } from "./paint";

describe("palette", () => {
  it.each([
    ["#ABC", ["#aabbcc", "#111111"]],
    ["#111111", ["#111111"]],
    ["#1111AA".toLowerCase().replace("aa", "AA"), ["#1111aa", "#111111"]],
    ["red", ["#111111"]],
  ])("adding %s", (colour, after) => {
    expect(addSwatch(["#111111"], colour)).toEqual(after);
  });

  it("ignores a colour present in another case and keeps at most 24, newest first", () => {
    expect(addSwatch(["#AABBCC"], "#aabbcc")).toEqual(["#AABBCC"]);
    const full = Array.from({ length: 24 }, (_, i) => `#0000${i.toString(16).padStart(2, "0")}`);
    const next = addSwatch(full, "#ffffff");
    expect(next).toHaveLength(24);
    expect(next[0]).toBe("#ffffff");
    expect(next).not.toContain("#000017");
    expect(normaliseHex("fff")).toBe("#ffffff");
  });
});

describe("paint kinds", () => {
  it("switching keeps the colour, the picture's opacity and a stroke's width", () => {
    expect(switchKind({ on: true, color: "#123456", opacity: 0.5 }, "picture", [], false)).toMatchObject({ type: "picture", src: null, opacity: 1, scale: 1 });
    expect(switchKind({ on: true, type: "picture", src: "p", opacity: 0.4 }, "solid", ["#aaaaaa"], false)).toEqual({ on: true, color: "#aaaaaa", opacity: 0.4 });
    expect(switchKind(undefined, "solid", [], true)).toEqual({ on: true, color: "#f2a33c", opacity: 1, width: 2 });
    expect(switchKind({ on: true, color: "#123456", opacity: 1, width: 5 }, "gradient", [], true)).toMatchObject({ type: "gradient", width: 5 });
  });
});

const g: Gradient = { kind: "linear", bias: 0.5, x1: 0, y1: 0.5, x2: 1, y2: 0.5, stops: [{ id: "a", pos: 0, color: "#000000", opacity: 1 }, { id: "b", pos: 0.9, color: "#ffffff", opacity: 0.5 }] };

describe("gradient editing", () => {
  it("reversing swaps the ends and mirrors the stops; turning rotates about the midpoint", () => {
    const r = reverseGradient(g);
    expect([r.x1, r.x2]).toEqual([1, 0]);
    expect(r.stops.map((s) => s.pos)).toEqual([1, expect.closeTo(0.1)]);
    const t = turnGradient(g);
    expect([t.x1, t.y1, t.x2, t.y2]).toEqual([0.5, 0, 0.5, 1]);
  });

  it("adds a stop 0.15 after the selected one with its nearer neighbour's colour, and keeps two at least", () => {
    const added = addStopAfter(g, "b", "c");
    expect(added.stops.at(-1)).toEqual({ id: "c", pos: 1, color: "#ffffff", opacity: 1 });
    expect(addStopAfter(g, null, "d").stops.at(-1)).toMatchObject({ pos: 0.15, color: "#000000" });
    expect(removeStop(g, "a")).toBe(g);
    expect(removeStop(added, "a").stops.map((s) => s.id)).toEqual(["b", "c"]);
  });
});

describe("size and position", () => {
  it.each([
    [1920, 1080, "16:9"],
    [1000, 333, "1000×333"],
    [1080, 1350, "4:5"],
    [500, 500, "1:1"],
  ])("a %s × %s frame shows %s", (w, h, label) => {
    expect(ratioLabel(w, h)).toBe(label);
  });

  it("stores a typed rotation modulo 360 and follows the proportions lock", () => {
    expect(storedRotation(-90)).toBe(270);
    expect(storedRotation(725)).toBe(5);
    expect(lockedSide(300, 200, 100)).toBe(150);
    expect(lockedSide(1, 1000, 1)).toBe(1);
  });
});

describe("picture extension", () => {
  it.each([
    ["local-media://ab12.png", "PNG"],
    ["local-media://photo.JPEG", "JPG"],
    ["https://x.org/a.webp?v=2", "WEBP"],
    ["data:image/jpeg;base64,AAAA", "JPG"],
    ["local-media://noext", ""],
    ["local-media://a.toolongext", ""],
  ])("%s shows %s", (src, ext) => {
    expect(pictureExt(src)).toBe(ext);
  });
});
