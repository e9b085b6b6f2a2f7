// @vitest-environment jsdom
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { parseCleanSvg } from "../commands/svgClean";
import { fileStem, numberedNames } from "./fileNames";
import { sampleCheck } from "./raster";
import { itemSvg, itemsSvg } from "./svgWriter";

describe("file names of exported items", () => {
  it.each<[string, string]>([
    ["Кадр: 1/2", "Кадр 1 2"],
    ['a\\b*c?d"e<f>g|h', "a b c d e f g h"],
    ["  many   blanks\tand\nlines ", "many blanks and lines"],
    ["x".repeat(61), "x".repeat(60)],
    ["..", "холст"],
    ["//", "холст"],
    ["", "холст"],
  ])("%j gives %j", (name, stem) => {
    expect(fileStem(name, "холст")).toBe(stem);
  });

  it("numbers names used in this export (any case) and names already in the folder", async () => {
    const onDisk = new Set(["/out/Кадр.png"]);
    const exists = async (paths: string[]) => paths.map((p) => onDisk.has(p));
    expect(await numberedNames(["Кадр", "Кадр", "Other"], "png", "/out", exists)).toEqual(["/out/Кадр 2.png", "/out/Кадр 3.png", "/out/Other.png"]);
    expect(await numberedNames(["A", "a"], "png", "/x", exists)).toEqual(["/x/A.png", "/x/a 2.png"]);
    expect(await numberedNames(["A", "A"], "svg", "/out/", async (p) => p.map(() => false))).toEqual(["/out/A.svg", "/out/A 2.svg"]);
  });
});

describe("blank and flat checks", () => {
  const fill = (w: number, h: number, rgba: number[]) => new Uint8ClampedArray(Array.from({ length: w * h }, () => rgba).flat());
  it("tells transparent and background-only pictures from drawn ones", () => {
    expect(sampleCheck(fill(30, 30, [0, 0, 0, 0]), 30, 30, null)).toEqual({ blank: true, uniform: true });
    expect(sampleCheck(fill(30, 30, [255, 255, 255, 255]), 30, 30, [255, 255, 255])).toEqual({ blank: true, uniform: true });
    expect(sampleCheck(fill(30, 30, [200, 10, 10, 255]), 30, 30, null)).toEqual({ blank: false, uniform: true });
    const mixed = fill(30, 30, [0, 0, 0, 0]);
    mixed.set([9, 9, 9, 255], 4 * (15 * 30 + 15));
    expect(sampleCheck(mixed, 30, 30, null).blank).toBe(false);
  });
});

const PNG_1x1 = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const frameItems = (): CanvasItem[] => [
  { id: "f", type: "frame", name: 'Кадр <"1">', x: 100, y: 50, w: 120, h: 80, fill: { on: true, color: "#FFFFFF", opacity: 1 } },
  { id: "r", type: "rect", parentId: "f", x: 110, y: 60, w: 40, h: 30, radius: 0, fill: { on: true, color: "#FF0000", opacity: 1 }, effects: [{ type: "shadow", on: true, x: 2, y: 3, blur: 6, color: "#000000", opacity: 0.5 }] },
  { id: "t", type: "text", parentId: "f", x: 160, y: 60, w: 50, h: 20, text: "a<b>&</b>", size: 12, color: "#000000" },
  { id: "p", type: "img", parentId: "f", x: 110, y: 100, w: 20, h: 20, src: "local-media://p.png", flip: 1, rot: 0 },
  { id: "h", type: "rect", parentId: "f", x: 0, y: 0, w: 10, h: 10, hidden: true },
];
const deps = { pictureData: async (src: string) => (src === "local-media://p.png" ? PNG_1x1 : "javascript:alert(1)") };

describe("the SVG writer", () => {
  it("writes the frame clipped, its children in place, shadows as filters, text escaped and pictures as their data", async () => {
    const svg = await itemSvg(frameItems()[0]!, frameItems(), deps);
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    const root = doc.documentElement;
    expect([root.getAttribute("width"), root.getAttribute("height"), root.getAttribute("viewBox")]).toEqual(["120", "80", "100 50 120 80"]);
    expect(doc.querySelector("clipPath rect")?.getAttribute("width")).toBe("120");
    expect(doc.querySelector("filter feGaussianBlur")?.getAttribute("stdDeviation")).toBe("3");
    expect(doc.querySelector("text")?.textContent).toBe("a<b>&</b>");
    expect(doc.querySelector("image")?.getAttribute("href")).toBe(PNG_1x1);
    expect(doc.querySelector("[data-name]")?.getAttribute("data-name")).toBe('Кадр <"1">');
    // The hidden child writes nothing; the rectangle stays a rectangle.
    expect(doc.querySelectorAll("g[data-name]")).toHaveLength(4);
    expect(doc.querySelector("g[data-name] rect[width='40']")?.getAttribute("fill")).toBe("#FF0000");
  });

  it("writes several items over a given area in list order, a brush layer as its picture", async () => {
    const items: CanvasItem[] = [
      { id: "r", type: "rect", name: "first", x: 0, y: 0, w: 10, h: 10, fill: { on: true, color: "#ff0000", opacity: 1 } },
      { id: "q", type: "paint", name: "second", x: 20, y: 0, w: 10, h: 10, src: "local-media://p.png" },
    ];
    const doc = new DOMParser().parseFromString(await itemsSvg(items, items, { x: -5, y: 0, w: 40, h: 12.4 }, deps), "image/svg+xml");
    const root = doc.documentElement;
    expect([root.getAttribute("width"), root.getAttribute("height"), root.getAttribute("viewBox")]).toEqual(["40", "12", "-5 0 40 12.4"]);
    expect([...doc.querySelectorAll("[data-name]")].map((g) => g.getAttribute("data-name"))).toEqual(["first", "second"]);
    expect(doc.querySelector("[data-name='second'] image")?.getAttribute("href")).toBe(PNG_1x1);
  });

  it("never lets a picture source it did not read as raster data into the file", async () => {
    const items: CanvasItem[] = [{ id: "p", type: "img", x: 0, y: 0, w: 10, h: 10, src: "https://example.com/x.svg" }];
    const svg = await itemSvg(items[0]!, items, deps);
    expect(svg).not.toContain("javascript:");
    expect(svg).not.toContain("<image");
  });

  it("re-imports through the cleaner with nothing removed", async () => {
    const svg = await itemSvg(frameItems()[0]!, frameItems(), deps);
    expect(parseCleanSvg(svg)?.droppedRefs).toEqual([]);
  });

  const tmp = mkdtempSync(join(tmpdir(), "qn-svgw-"));
  afterAll(() => rmSync(tmp, { recursive: true, force: true }));

  it("renders in rsvg-convert at the frame's size, its solid areas in their colours", async () => {
    const svg = await itemSvg(frameItems()[0]!, frameItems(), deps);
    const file = join(tmp, "f.svg");
    writeFileSync(file, svg);
    const png = join(tmp, "f.png");
    execFileSync("rsvg-convert", ["-w", "240", "-h", "160", "-o", png, file]);
    const probe = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", png]).toString().trim();
    expect(probe).toBe("240,160");
    // One pixel inside the red rectangle and one of the white frame, read back by ffmpeg as raw RGB.
    const raw = execFileSync("ffmpeg", ["-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
    const at = (x: number, y: number) => [...raw.subarray(3 * (y * 240 + x), 3 * (y * 240 + x) + 3)];
    expect(at((115 - 100) * 2, (65 - 50) * 2)).toEqual([255, 0, 0]);
    expect(at(230, 150)).toEqual([255, 255, 255]);
    expect(readFileSync(file, "utf8")).not.toMatch(/<script|\son[a-z]+=/i);
  });
});
