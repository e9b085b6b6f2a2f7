import { describe, expect, it } from "vitest";
import { needsReference } from "../../assistant";
import { translate } from "../../core/texts";
import type { CanvasItem } from "../model/types";
import { indexOf } from "./inputs";
import { newGenNode, type GenResult } from "./node";
import { providerCatalogue as cat } from "./providerCatalogue";
import { balanceAfter, historyPage, runBlock, type RunEnv } from "./runSection";

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const model = (id: string, provider: string, extra: Partial<CanvasItem> = {}): CanvasItem => node(id, "model", { provider, ...extra });
const items: CanvasItem[] = [
  node("p", "prompt", { text: "кот" }),
  { id: "pic", type: "img", x: 0, y: 0, w: 10, h: 10, src: "local-media://a.png" },
  { id: "snd", type: "audio", x: 0, y: 0, w: 300, h: 86, src: "local-media://a.wav" },
  model("none", ""),
  model("gone", "retired-long-ago"),
  model("local", "z-image-turbo", { inputs: ["p"] }),
  model("gpt", "cloud-gpt-image", { inputs: ["p"] }),
  model("styles", "cloud-recraft", { opts: { variant: "recraft-styles" }, inputs: ["p"] }),
  model("stylesRef", "cloud-recraft", { opts: { variant: "recraft-styles" }, inputs: ["p", "pic"] }),
  model("asr", "cloud-transcribe"),
  model("asrOk", "cloud-transcribe", { inputs: ["snd"] }),
  model("speech", "cloud-speech"),
  model("kling", "cloud-kling", { inputs: ["p"], job: { status: "processing" } }),
  model("klingDone", "cloud-kling", { inputs: ["p"], job: { status: "completed" } }),
];
const index = indexOf(items);
const env = (extra: Partial<RunEnv> = {}): RunEnv => ({ installed: (id) => id !== "z-image-turbo", needsReference, price: null, balance: null, ...extra });

describe("why a model node cannot run", () => {
  it.each([
    ["no model chosen", "none", {}, "cv.node.run.no_model"],
    ["a model that is gone", "gone", {}, "cv.node.run.unavailable"],
    ["a local model not installed", "local", {}, "cv.node.run.not_installed"],
    ["a reference-only variant without a picture", "styles", {}, "cv.node.run.needs_ref"],
    ["a reference-only variant with one", "stylesRef", {}, null],
    ["transcription without a recording", "asr", {}, "cv.node.run.need_record"],
    ["transcription with one", "asrOk", {}, null],
    ["speech without text", "speech", {}, "cv.node.run.need_text"],
    ["a video job still running", "kling", {}, "cv.node.run.job_running"],
    ["a finished video job", "klingDone", {}, null],
    ["a price above the balance", "gpt", { price: 5, balance: 4.5 }, "agg.err.credits"],
    ["a price within it", "gpt", { price: 5, balance: 5 }, null],
    ["an unknown balance", "gpt", { price: 5 }, null],
  ] as const)("%s", (_name, id, extra, key) => {
    expect(runBlock(index.get(id)!, index, cat, env(extra))).toBe(key ? translate(key) : null);
  });

  it("shows the balance after only when both figures are known, never below 0", () => {
    expect([balanceAfter(10, 3), balanceAfter(2, 3), balanceAfter(null, 3), balanceAfter(10, null)]).toEqual([7, 0, null, null]);
  });
});

describe("history pages", () => {
  const results: GenResult[] = Array.from({ length: 10 }, (_, i) => ({ id: `r${i}`, src: `local-media://r${i}.png` }));
  const n = model("h", "cloud-gpt-image", { results });

  it("shows ten results as nine newest, then the oldest, keeping their places in the list", () => {
    const first = historyPage(n, 0);
    expect([first.pages, first.rows.map((r) => r.at)]).toEqual([2, [9, 8, 7, 6, 5, 4, 3, 2, 1]]);
    expect(historyPage(n, 1).rows.map((r) => r.r.id)).toEqual(["r0"]);
    expect(historyPage(n, 7).page).toBe(1);
  });
});
