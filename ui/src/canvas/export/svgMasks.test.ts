// @vitest-environment jsdom
// Masks, effects, corrections and crops as the SVG writer writes them, drawn
// by an outside reader (rsvg-convert) and read back by ffmpeg.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { itemsSvg } from "./svgWriter";

const tmp = mkdtempSync(join(tmpdir(), "qn-svgm-"));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** A 20 × 10 picture: its left half red, its right half blue. */
const halves = (() => {
  const file = join(tmp, "halves.png");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=red:s=10x10", "-f", "lavfi", "-i", "color=c=blue:s=10x10", "-filter_complex", "[0][1]hstack", "-frames:v", "1", "-y", file]);
  return `data:image/png;base64,${readFileSync(file).toString("base64")}`;
})();
const deps = { pictureData: async (src: string) => (src === "local-media://halves.png" ? halves : null) };

/** The file drawn over 0, 0, 100, 100 at 100 × 100 pixels, read as RGBA. */
async function drawn(items: CanvasItem[], roots = items.filter((i) => !i.parentId)) {
  const svg = await itemsSvg(roots, items, { x: 0, y: 0, w: 100, h: 100 }, deps);
  const file = join(tmp, "t.svg");
  writeFileSync(file, svg);
  const png = join(tmp, "t.png");
  execFileSync("rsvg-convert", ["-w", "100", "-h", "100", "-o", png, file]);
  const raw = execFileSync("ffmpeg", ["-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-"]);
  return { svg, at: (x: number, y: number) => [...raw.subarray(4 * (y * 100 + x), 4 * (y * 100 + x) + 4)] };
}

const RED = [255, 0, 0, 255];
const CLEAR = [0, 0, 0, 0];
const red = (id: string, box: Partial<CanvasItem>, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 100, h: 100, rot: 0, ...box, fill: { on: true, color: "#FF0000", opacity: 1 }, ...extra });
const maskItem = (id: string, mode: "subtract" | "intersect", box: Partial<CanvasItem>): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 10, h: 10, rot: 0, ...box, mask: true, maskMode: mode, fill: { on: true, color: "#000000", opacity: 1 } });
const square = (x0: number, y0: number, x1: number, y1: number) => [x0, y0, x1, y0, x1, y1, x0, y1].reduce<{ x: number; y: number; h1: null; h2: null }[]>((out, v, i, all) => (i % 2 ? out : [...out, { x: v, y: all[i + 1]!, h1: null, h2: null }]), []);

describe("masks, effects, corrections and crops drawn by an outside reader", () => {
  it.each<[string, CanvasItem[], [number, number, number[]][]]>([
    ["a subtract mask cuts a hole", [red("r", {}, { maskIds: ["m"] }), maskItem("m", "subtract", { x: 25, y: 25, w: 50, h: 50 })], [[50, 50, CLEAR], [10, 10, RED]]],
    ["an intersect mask keeps what it covers", [red("r", {}, { maskIds: ["m"] }), maskItem("m", "intersect", { x: 0, y: 0, w: 50, h: 100 })], [[25, 50, RED], [75, 50, CLEAR]]],
    [
      "mask items cut a turned item in board coordinates",
      [red("r", { x: 0, y: 25, w: 100, h: 50, rot: 90 }, { maskIds: ["m"] }), maskItem("m", "subtract", { x: 0, y: 0, w: 100, h: 25 })],
      [[50, 10, CLEAR], [50, 50, RED], [10, 50, CLEAR]],
    ],
    ["a plain vector mask clips to its outline", [red("r", {}, { masks: [{ id: "v", kind: "rect", nodes: square(0, 0, 50, 100), mode: "add", feather: 0, expand: 0, round: 0, on: true }] })], [[25, 50, RED], [75, 50, CLEAR]]],
    ["a switched-off vector mask cuts nothing", [red("r", {}, { masks: [{ id: "v", kind: "rect", nodes: square(0, 0, 50, 100), mode: "add", feather: 0, expand: 0, round: 0, on: false }] })], [[75, 50, RED]]],
    ["a registry effect through the shared renderer's vector form", [red("r", {}, { effects: [{ id: "e", type: "fill", on: true, amount: 1, color: "#0000ff" }] })], [[50, 50, [0, 0, 255, 255]]]],
    ["effects apply in list order", [red("r", {}, { effects: [{ id: "e", type: "fill", on: true, amount: 1, color: "#0000ff" }, { id: "i", type: "invert", on: true }] })], [[50, 50, [255, 255, 0, 255]]]],
    ["an invert effect from the registry", [red("r", {}, { effects: [{ id: "e", type: "invert", on: true }] })], [[50, 50, [0, 255, 255, 255]]]],
    [
      "a group's correction applies over its content",
      [{ id: "g", type: "group", x: 0, y: 0, adjust: { exposure: -1, tools: [{ id: "c", type: "color", on: true }] } }, red("r", {}, { parentId: "g" })],
      [[50, 50, [64, 0, 0, 255]]],
    ],
    ["a cropped picture shows its window", [{ id: "p", type: "img", x: 0, y: 0, w: 100, h: 100, src: "local-media://halves.png", cropW: 200, cropH: 100, cropOx: -100, cropOy: 0 }], [[10, 50, [0, 0, 255, 255]], [90, 50, [0, 0, 255, 255]]]],
    ["a picture without crop is stretched to its box", [{ id: "p", type: "img", x: 0, y: 0, w: 100, h: 100, src: "local-media://halves.png" }], [[10, 50, RED], [90, 50, [0, 0, 255, 255]]]],
    ["a mirrored picture", [{ id: "p", type: "img", x: 0, y: 0, w: 100, h: 100, src: "local-media://halves.png", flip: -1 }], [[10, 50, [0, 0, 255, 255]], [90, 50, RED]]],
  ])("%s", async (_name, items, expected) => {
    const { at } = await drawn(items);
    for (const [x, y, rgba] of expected) {
      const got = at(x, y);
      expect(got.every((c, i) => Math.abs(c - rgba[i]!) <= 2), `at ${x},${y}: ${got.join()} against ${rgba.join()}`).toBe(true);
    }
  });

  it("a shadow falls outside the item, a blur kept inside its box does not", async () => {
    const shadowed = await drawn([red("r", { x: 20, y: 20, w: 40, h: 40 }, { effects: [{ id: "s", type: "shadow", on: true, x: 20, y: 20, blur: 0, color: "#0000FF", opacity: 1 }] })]);
    expect(shadowed.at(70, 70)).toEqual([0, 0, 255, 255]);
    expect(shadowed.at(30, 30)).toEqual(RED);
    const blurred = await drawn([red("r", { x: 20, y: 20, w: 40, h: 40 }, { effects: [{ id: "b", type: "blur", on: true, blur: 6, clip: true }] })]);
    expect(blurred.at(65, 40)[3]).toBe(0);
    expect(blurred.at(40, 40)).toEqual(RED);
  });

  it("a feathered vector mask goes in as a mask of its alpha picture, grown around the item", async () => {
    const items: CanvasItem[] = [red("r", { x: 10, y: 10, w: 30, h: 40 }, { masks: [{ id: "v", kind: "rect", nodes: square(0, 0, 20, 20), mode: "add", feather: 4, expand: 0, round: 0, on: true }] })];
    const asked: string[] = [];
    const svg = await itemsSvg(items, items, { x: 0, y: 0, w: 100, h: 100 }, { ...deps, maskPicture: async (item) => (asked.push(item.id), halves) });
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    const mask = doc.querySelector("mask")!;
    expect(asked).toEqual(["r"]);
    expect(["x", "y", "width", "height"].map((k) => mask.getAttribute(k))).toEqual(["-15", "-15", "80", "90"]);
    expect(mask.querySelector("image")?.getAttribute("href")).toBe(halves);
    expect(doc.querySelector("[mask]")?.getAttribute("mask")).toBe(`url(#${mask.id})`);
  });
});
