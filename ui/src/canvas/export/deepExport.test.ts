// @vitest-environment jsdom
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../../core/store/appStore";
import { normalizeDocument } from "../../core/model/normalize";
import type { CanvasItem } from "../model/types";
import { encodePng16 } from "./png16";
import { encodeExr } from "./exr";
import { enginePlan, pictureQuad, type PicturePlace } from "./enginePlan";

const engine = vi.hoisted(() => ({ state: "ready", read: vi.fn() }));
vi.mock("../../media/engine/bridge", () => ({ engineState: () => ({ state: engine.state }), engineBoardRead: engine.read }));
vi.mock("../../core/native/shell", () => ({ machineApi: { logCanvasDiag: vi.fn(async () => undefined) }, shellApi: {} }));

import { machineApi } from "../../core/native/shell";
import { FORMATS, offeredFormats, rasterBlob } from "./run";

const tmp = mkdtempSync(join(tmpdir(), "qn-deep-"));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

/** A 3 × 2 float picture as the engine gives it: premultiplied, bottom row first. */
const W = 3;
const H = 2;
const TOP = [
  [1, 0, 0, 1],
  [0.25, 0.125, 0, 0.5],
  [0, 0, 0, 0],
];
const BOTTOM = [
  [0, 1 / 65535, 0, 1],
  [0.2, 0.4, 0.6, 1],
  [0, 0, 1, 1],
];
const pixels = () => Float32Array.from([...BOTTOM, ...TOP].flat());

const bytesOf = (blob: Blob) =>
  new Promise<Uint8Array>((resolve) => {
    const fr = new FileReader();
    fr.onload = () => resolve(new Uint8Array(fr.result as ArrayBuffer));
    fr.readAsArrayBuffer(blob);
  });

/** The file decoded by ffmpeg into raw samples of the given layout. */
function decode(bytes: Uint8Array, name: string, pixFmt: string): { probe: string; raw: Buffer } {
  const file = join(tmp, name);
  writeFileSync(file, bytes);
  const probe = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height,pix_fmt", "-of", "csv=p=0", file]).toString().trim();
  const raw = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", pixFmt, "-"]);
  return { probe, raw };
}

describe("files at more than 8 bits a channel, read by ffmpeg", () => {
  it("PNG 16 holds 16-bit straight RGBA, top row first, keeping steps finer than 8 bits", async () => {
    const { probe, raw } = decode(await bytesOf(encodePng16(pixels(), W, H)), "deep.png", "rgba64le");
    expect(probe).toBe("png,3,2,rgba64be");
    const at = (x: number, y: number) => [0, 1, 2, 3].map((c) => raw.readUInt16LE(((y * W + x) * 4 + c) * 2));
    expect(at(0, 0)).toEqual([65535, 0, 0, 65535]);
    // Half covered: the colour comes back straight.
    expect(at(1, 0)).toEqual([32768, 16384, 0, 32768]);
    expect(at(2, 0)).toEqual([0, 0, 0, 0]);
    // One step of 16 bits survives where 8 bits would round it away.
    expect(at(0, 1)).toEqual([0, 1, 0, 65535]);
    expect(at(1, 1)).toEqual([13107, 26214, 39321, 65535]);
  });

  it("EXR holds 32-bit float RGBA of the picture's size, premultiplied, top row first", async () => {
    const { probe, raw } = decode(await encodeExr(pixels(), W, H), "deep.exr", "gbrapf32le");
    expect(probe).toBe("exr,3,2,gbrapf32le");
    // Planar G, B, R, A.
    const plane = W * H;
    const at = (x: number, y: number) => [2, 0, 1, 3].map((p) => raw.readFloatLE((p * plane + y * W + x) * 4));
    expect(at(1, 0)).toEqual([0.25, 0.125, 0, 0.5]);
    expect(at(0, 1)[1]).toBeCloseTo(1 / 65535, 9);
    expect(at(1, 1).map((v) => Math.round(v * 1e6) / 1e6)).toEqual([0.2, 0.4, 0.6, 1]);
  });
});

const solid = (color: string) => ({ on: true, color, opacity: 1 });
const frame = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "f", type: "frame", name: "Кадр", x: 0, y: 0, w: 100, h: 50, fill: solid("#FFFFFF"), ...extra }) as CanvasItem;
const rect = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "r", type: "rect", parentId: "f", x: 60, y: 10, w: 80, h: 20, fill: solid("#FF0000"), ...extra }) as CanvasItem;

describe("what the engine is given of an item", () => {
  it("draws a frame's backing, then its shapes cut to the frame, leaving hidden ones out", () => {
    const plan = enginePlan(frame(), [frame(), rect(), rect({ id: "h", hidden: true })]);
    expect("parts" in plan && plan.parts.map((p) => p.clip)).toEqual([null, { x: 0, y: 0, w: 100, h: 50 }]);
  });

  it("cuts a frame inside a frame to both", () => {
    const inner = frame({ id: "g", parentId: "f", x: 50, y: -20, w: 100, h: 40 });
    const plan = enginePlan(frame(), [frame(), inner, rect({ parentId: "g" })]);
    expect("parts" in plan && plan.parts.map((p) => p.clip)).toEqual([null, { x: 0, y: 0, w: 100, h: 50 }, { x: 50, y: 0, w: 50, h: 20 }]);
  });

  it("draws a whole picture over its box, turned about its centre and mirrored, at its opacity", () => {
    const pic = { id: "p", type: "img", parentId: "f", x: 10, y: 10, w: 20, h: 10, src: "local-media://p.png", rot: 90, flip: -1, opacity: 0.5 } as CanvasItem;
    const plan = enginePlan(frame(), [frame(), pic]);
    const part = "parts" in plan ? plan.parts[1]! : null;
    expect(part?.picture?.src).toBe("local-media://p.png");
    expect(part?.picture?.opacity).toBe(0.5);
    // The first corner (top left of the box) turned a quarter about (20, 15) lies at (25, 5), and shows the picture's right edge.
    expect([...part!.pos.slice(0, 2)].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([25, 5]);
    expect([...part!.picture!.uv.slice(0, 2)]).toEqual([1, 0]);
  });

  it("leaves texts to the page, one picture for the texts that follow each other under the same cut", () => {
    const t = (id: string, parentId = "f") => ({ id, type: "text", parentId, x: 5, y: 5, w: 40, h: 10, text: id }) as CanvasItem;
    const inner = frame({ id: "g", parentId: "f", x: 60, y: 0, w: 40, h: 50 });
    const plan = enginePlan(frame(), [frame(), t("a"), t("b"), inner, t("c", "g"), rect(), t("d")]);
    const parts = "parts" in plan ? plan.parts : [];
    expect(parts.map((p) => (p.drawn ? p.drawn.map((i) => i.id).join("") : p.picture ? "pic" : "mesh"))).toEqual(["mesh", "ab", "mesh", "c", "mesh", "d"]);
    expect(parts[3]!.clip).toEqual({ x: 60, y: 0, w: 40, h: 50 });
  });

  it.each<[string, CanvasItem[], RegExp]>([
    ["a text with a shadow", [frame(), { id: "t", type: "text", parentId: "f", x: 0, y: 0, w: 10, h: 10, text: "a", effects: [{ type: "shadow", on: true }] } as CanvasItem], /text.*effects/],
    ["a picture with an effect", [frame(), { id: "p", type: "img", parentId: "f", x: 0, y: 0, w: 10, h: 10, src: "x", cropW: 20, effects: [{ type: "blur", on: true }] } as CanvasItem], /img/],
    ["a shape with a shadow", [frame(), rect({ effects: [{ type: "shadow", on: true }] } as never)], /rect/],
    ["a turned frame with contents", [frame({ rot: 10 }), rect()], /turned or rounded/],
    ["a rounded frame with contents", [frame({ radius: 8 }), rect()], /turned or rounded/],
    ["a half-opaque group", [{ id: "f", type: "group", x: 0, y: 0, w: 1, h: 1, opacity: 0.5 } as CanvasItem, rect()], /opacity/],
    ["a gradient frame", [frame({ fill: { on: true, type: "gradient", gradient: { kind: "linear", stops: [] } } as never }), rect()], /gradient/],
  ])("refuses %s, naming the layer", (_what, items, why) => {
    const plan = enginePlan(items[0]!, items);
    expect("reason" in plan && plan.reason).toMatch(why);
  });
});

describe("where a picture lands in its box", () => {
  const box = { x: 0, y: 0, w: 100, h: 50 };
  const place = (over: Partial<PicturePlace>): PicturePlace => ({ box, at: box, fit: "none", clipped: false, radius: 0, rot: 0, mirror: false, ...over });
  /** The shown rectangle's first and third corners, and the texture coordinates there. */
  const ends = (p: PicturePlace, w: number, h: number) => {
    const q = pictureQuad(p, w, h);
    const r = (v: number) => Math.round(v * 1e4) / 1e4;
    return { from: [r(q.pos[0]!), r(q.pos[1]!)], to: [r(q.pos[4]!), r(q.pos[5]!)], uv: [q.uv[0], q.uv[1], q.uv[4], q.uv[5]].map((v) => r(v!)) };
  };
  it.each<[string, Partial<PicturePlace>, [number, number], ReturnType<typeof ends>]>([
    ["a square filling a wide box keeps its middle rows", { fit: "slice", clipped: true }, [200, 200], { from: [0, 0], to: [100, 50], uv: [0, 0.25, 1, 0.75] }],
    ["a square fitted in a wide box is centred whole", { fit: "meet" }, [200, 200], { from: [25, 0], to: [75, 50], uv: [0, 0, 1, 1] }],
    ["a crop window wider than the box is cut to it", { at: { x: -40, y: 0, w: 140, h: 50 }, fit: "slice", clipped: true }, [140, 50], { from: [0, 0], to: [100, 50], uv: [0.2857, 0, 1, 1] }],
    ["a mirrored crop shows the same part turned over", { at: { x: -40, y: 0, w: 140, h: 50 }, fit: "slice", clipped: true, mirror: true }, [140, 50], { from: [0, 0], to: [100, 50], uv: [1, 0, 0.2857, 1] }],
  ])("%s", (_what, over, [w, h], want) => {
    expect(ends(place(over), w, h)).toEqual(want);
  });

  it("takes texture coordinates back into the box, mirrored too, for the rounded corners", () => {
    const at = { x: -40, y: 0, w: 140, h: 50 };
    for (const mirror of [false, true]) {
      const q = pictureQuad(place({ at, fit: "slice", clipped: true, radius: 80, mirror }), 140, 50);
      expect(q.corner).toEqual([100, 50, 25]);
      // Each corner's texture coordinates lead back to where it lies in the box.
      for (let i = 0; i < q.pos.length / 2; i++) {
        const [u, v] = [q.uv[2 * i]!, q.uv[2 * i + 1]!];
        expect(q.toBox[0] + u * q.toBox[2]).toBeCloseTo(q.pos[2 * i]!, 4);
        expect(q.toBox[1] + v * q.toBox[3]).toBeCloseTo(q.pos[2 * i + 1]!, 4);
      }
    }
    expect(pictureQuad(place({ radius: 0 }), 10, 10).corner[2]).toBe(0);
  });
});

const DEPTH_TEXT = "Глубина 16 и 32 бита пишется только движком Холста: он сейчас не поднят или не может нарисовать этот слой.";

describe("raster pictures through the engine", () => {
  const setEngine = (on: boolean) => {
    const data = normalizeDocument({});
    appStore.setState({ data: { ...data, settings: { ...data.settings, features: { gpuEngine: { enabled: on, render: on, canvas: on } } } } as never });
  };
  const items = [frame(), rect()];
  const box = { x: 0, y: 0, w: 100, h: 50 };
  beforeEach(() => {
    engine.state = "ready";
    engine.read.mockReset();
    vi.mocked(machineApi.logCanvasDiag).mockClear();
  });

  it("offers the engine formats only while its switches are on", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:,");
    setEngine(false);
    expect(offeredFormats()).not.toContain("png16");
    setEngine(true);
    expect(offeredFormats()).toEqual(expect.arrayContaining(["png16", "exr"]));
  });

  it("asks the engine for the output size at the format's depth and writes what it read as the format's file", async () => {
    setEngine(true);
    engine.read.mockImplementation(async (req: { w: number; h: number }) => ({ w: req.w, h: req.h, data: new Float32Array(req.w * req.h * 4).fill(1) }));
    const png = await rasterBlob(items[0]!, items, box, { w: 200, h: 100 }, FORMATS.png16);
    expect(engine.read).toHaveBeenLastCalledWith(expect.objectContaining({ box, w: 200, h: 100, depth: 16 }));
    expect(decode(await bytesOf(png), "engine.png", "rgba64le").probe).toBe("png,200,100,rgba64be");
    const exr = await rasterBlob(items[0]!, items, box, { w: 20, h: 10 }, FORMATS.exr);
    expect(engine.read).toHaveBeenLastCalledWith(expect.objectContaining({ depth: 32 }));
    expect(decode(await bytesOf(exr), "engine.exr", "gbrapf32le").probe).toBe("exr,20,10,gbrapf32le");
  });

  it.each<[string, () => void]>([
    ["the engine is off", () => setEngine(false)],
    ["the engine is not ready", () => ((engine.state = "loading"), setEngine(true))],
    ["the engine cannot draw a layer", () => (setEngine(true), engine.read.mockResolvedValue({ reason: "no float targets" }))],
    ["the engine answers a picture of another size", () => (setEngine(true), engine.read.mockResolvedValue({ w: 1, h: 1, data: new Float32Array(4) }))],
  ])("fails a 16-bit picture with the depth text when %s, and logs the engine's reason", async (why, arrange) => {
    arrange();
    await expect(rasterBlob(items[0]!, items, box, { w: 100, h: 50 }, FORMATS.png16)).rejects.toThrow(DEPTH_TEXT);
    await expect(rasterBlob(items[0]!, items, box, { w: 100, h: 50 }, FORMATS.exr)).rejects.toThrow(DEPTH_TEXT);
    const logged = vi.mocked(machineApi.logCanvasDiag).mock.calls;
    expect(logged.every(([code]) => code === "export.engine")).toBe(true);
    expect(logged.length).toBe(why === "the engine is off" ? 0 : 2);
  });

  it("logs a layer the engine cannot draw without asking it", async () => {
    setEngine(true);
    const withShadow = [frame(), { id: "t", type: "text", parentId: "f", x: 0, y: 0, w: 10, h: 10, text: "a", effects: [{ type: "shadow", on: true }] } as CanvasItem];
    await expect(rasterBlob(withShadow[0]!, withShadow, box, { w: 100, h: 50 }, FORMATS.png16)).rejects.toThrow(DEPTH_TEXT);
    expect(engine.read).not.toHaveBeenCalled();
    expect(vi.mocked(machineApi.logCanvasDiag).mock.calls[0]?.[1]).toMatch(/text/);
  });
});
