import { afterEach, describe, expect, it } from "vitest";
import { firstUpscaleModel, firstUsableModel, graphMenuModels, graphVariants, withVariant } from "../../assistant";
import { setInstalledForTest } from "../../assistant/gen/nodeModels";
import type { CanvasItem } from "../model/types";
import { referenceLimit } from "./inputs";
import { newGenNode } from "./node";
import { providerCatalogue as cat } from "./providerCatalogue";
import { validateWire } from "./validate";

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const model = (id: string, provider: string, extra: Partial<CanvasItem> = {}): CanvasItem => node(id, "model", { provider, ...extra });
const pic = (id: string): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 100, h: 100, src: `local-media://${id}.png` });

const items: CanvasItem[] = [
  node("p", "prompt"),
  node("el", "elements"),
  pic("a"),
  pic("b"),
  pic("c"),
  model("zimage", "z-image-turbo"),
  model("gpt", "cloud-gpt-image"),
  model("kling", "cloud-kling"),
  model("klingFull", "cloud-kling", { inputs: ["a", "b"] }),
  model("klingFirst", "cloud-kling", { opts: { frames: "first" }, inputs: ["a"] }),
  model("klingBoth", "cloud-kling", { opts: { frames: "both" }, inputs: ["a"] }),
  model("seedance", "cloud-seedance"),
  model("speech", "cloud-speech"),
  model("music", "cloud-music"),
  model("transcribe", "cloud-transcribe"),
  model("alias", "nano-banana-pro"),
  model("gone", "no-such-model"),
];

describe("wiring against the real provider catalogue", () => {
  it.each([
    ["a text-only local model refuses a picture", "a", "zimage", "cv.node.text_only", ["Z-Image"]],
    ["a cloud picture model takes one", "a", "gpt", null, []],
    ["an old id reaches its provider", "a", "alias", null, []],
    ["a video model with its references full", "c", "klingFull", "cv.node.max_refs_named", ["Kling", 2]],
    ["the first-frame mode holds one picture", "b", "klingFirst", "cv.node.max_refs_named", ["Kling", 1]],
    ["both frames hold two", "b", "klingBoth", null, []],
    ["elements into a picture model", "el", "gpt", null, []],
    ["elements into a video model", "el", "seedance", null, []],
    ["elements into a text-only picture model", "el", "zimage", "cv.node.text_only", ["Z-Image"]],
    ["elements into speech", "el", "speech", "el.only_models", []],
    ["elements into music", "el", "music", "el.only_models", []],
    ["elements into transcription", "el", "transcribe", "el.only_models", []],
    ["elements into a model that no longer exists", "el", "gone", "el.only_models", []],
    ["transcription wants a recording, not text", "p", "transcribe", "cv.node.need_audio", []],
    ["speech reads text", "p", "speech", null, []],
    ["speech takes no picture", "a", "speech", "cv.node.text_only", ["Озвучка"]],
  ])("%s", (_name, source, target, key, values) => {
    const r = validateWire(source, target, items, cat);
    expect(r ? [r.key, r.values] : null).toEqual(key ? [key, values] : null);
  });

  it("reads the limits of the families", () => {
    const limit = (id: string) => referenceLimit(items.find((i) => i.id === id)!, cat);
    expect(["gpt", "kling", "seedance", "zimage", "klingBoth", "gone"].map(limit)).toEqual([10, 2, 9, 0, 2, 0]);
  });
});

describe("models the graph offers", () => {
  afterEach(() => setInstalledForTest([]));

  it("lists ready, not retired models per group with cloud marked", () => {
    const list = graphMenuModels();
    const ids = (g: string) => list.filter((m) => m.group === g).map((m) => m.id);
    expect(ids("image")).toEqual(["z-image-turbo", "cloud-gpt-image", "cloud-nano-banana", "cloud-flux", "cloud-seedream", "cloud-krea", "cloud-recraft", "cloud-grok"]);
    expect(ids("video")).toEqual(["cloud-seedance", "cloud-kling", "cloud-veo"]);
    expect(ids("audio")).toEqual(["cloud-speech", "cloud-transcribe", "cloud-music"]);
    expect(list.find((m) => m.id === "z-image-turbo")?.cloud).toBe(false);
    expect(list.every((m) => m.note.length > 0)).toBe(true);
  });

  it("gives a bare model node a model that can run now and an upscaler only when one is installed", () => {
    const entry = (id: string, role: string, state: "ready" | "missing") => ({ id, label: id, purpose: "", note: "", role, install: "auto" as const, gated: false, license: "", manualUrl: "", holder: "", spdx: "", licenseUrl: "", commercial: "yes" as const, state, assets: [], dir: "" });
    expect([firstUsableModel(), firstUpscaleModel()]).toEqual(["cloud-gpt-image", ""]);
    setInstalledForTest([entry("z-image-turbo", "gen", "ready"), entry("esrgan-x4", "upscale", "missing"), entry("swinir", "upscale", "ready")]);
    expect([firstUsableModel(), firstUpscaleModel()]).toEqual(["z-image-turbo", "swinir"]);
  });
});

describe("variants in the inspector", () => {
  it("offers a family's variants, marks the reference-only ones and fits shape and size to the chosen one", () => {
    expect(graphVariants("cloud-recraft").filter((v) => v.needsRefs).map((v) => v.id)).toEqual(["recraft-styles", "recraft-styles-vector", "recraft-styles-pro-vector"]);
    expect(graphVariants("cloud-grok")).toEqual([]);
    expect(graphVariants("cloud-kling")).toEqual([]);
    expect(withVariant("cloud-recraft", { size: "2K", shape: "16:9", count: 3 }, "recraft-styles")).toEqual({ variant: "recraft-styles", size: "1K", shape: "16:9", count: 3 });
    expect(withVariant("cloud-nano-banana", { shape: "21:9" }, "nano-banana-pro").shape).not.toBe("21:9");
  });
});
