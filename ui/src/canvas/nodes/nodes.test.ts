import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { listCatalogue } from "./catalogue";
import { addInput, carryRefNames, followRefNames, insertIntoWire, makeRoom, moveReference, removeInput, replaceAt } from "./edits";
import { indexOf, inputOrder, inputSlots, referenceLimit, sentReferences, tagStyle } from "./inputs";
import { mergeResults, newGenNode, pickOf, previewHeight, scaleOf, type GenResult } from "./node";
import { refusalText, validateWire } from "./validate";
import { boardWires, wireSamples, wiresCut } from "./wires";

const cat = listCatalogue(
  [
    { id: "gpt", label: "GPT Image", api: "agg", maxRefs: 2 },
    { id: "flux", label: "Flux Text", api: "agg", maxRefs: 0 },
    { id: "whisper", label: "Whisper", takes: "audio", api: "aud", gives: "text" },
    { id: "tts", label: "Speech", api: "aud", gives: "audio" },
    { id: "kling", label: "Kling", api: "vid", gives: "video", maxRefs: 1 },
    { id: "nolabel", label: "", api: "agg", maxRefs: 0 },
  ],
  (_m, opts) => ((opts as { mode?: string } | null)?.mode === "frames" ? 2 : null),
);

const res = (id: string, extra: Partial<GenResult> = {}): GenResult => ({ id, src: `local-media://${id}.png`, ...extra });
const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const model = (id: string, provider: string, extra: Partial<CanvasItem> = {}): CanvasItem => node(id, "model", { provider, ...extra });
const pic = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 100, h: 100, src: `local-media://${id}.png`, ...extra });

const items: CanvasItem[] = [
  node("p1", "prompt"),
  node("p2", "prompt"),
  node("doc", "doc"),
  node("wl", "worldlabs"),
  node("el", "elements"),
  node("e1", "enhance", { inputs: ["p1"] }),
  node("e2", "enhance", { inputs: ["e1"] }),
  node("ups", "upscale"),
  model("m", "gpt", { inputs: ["p2"] }),
  model("m0", "flux"),
  model("mx", "nolabel"),
  model("mfull", "gpt", { inputs: ["a", "b"] }),
  model("fresh", "gpt"),
  model("done", "gpt", { results: [res("r1")] }),
  model("tx", "whisper"),
  model("tx1", "whisper", { inputs: ["snd1"] }),
  model("speech", "tts"),
  model("spoken", "tts", { results: [{ ...res("s"), kind: "audio" }] }),
  model("vid", "kling"),
  pic("a"),
  pic("b"),
  pic("c"),
  { id: "snd1", type: "audio", x: 0, y: 0, w: 300, h: 86, src: "local-media://one.wav" },
  { id: "snd2", type: "audio", x: 0, y: 0, w: 300, h: 86, src: "local-media://two.wav" },
];

describe("wire validation", () => {
  it.each([
    ["missing source", "ghost", "m", "cv.node.nothing_to_wire"],
    ["self", "m", "m", "cv.node.self_wire"],
    ["into a picture", "p1", "a", "cv.node.wire_direction"],
    ["into a prompt", "a", "p1", "cv.node.prompt_no_in"],
    ["into a document", "a", "doc", "cv.node.doc_no_in"],
    ["into world labs", "a", "wl", "cv.node.wl_no_in"],
    ["into elements", "a", "el", "el.no_in"],
    ["twice", "p2", "m", "cv.node.already_wired"],
    ["elements into an enhancer", "el", "e1", "el.only_models"],
    ["elements into transcription", "el", "tx", "el.only_models"],
    ["elements into a sound model", "el", "speech", "el.only_models"],
    ["elements into a text-only model", "el", "m0", "cv.node.text_only"],
    ["a picture into an enhancer", "a", "e1", "cv.node.enh_needs_text"],
    ["a loop through enhancers", "e2", "e1", "cv.node.cycle"],
    ["text into an upscaler", "p1", "ups", "cv.node.ups_needs_pic"],
    ["sound into an upscaler", "spoken", "ups", "cv.node.need_image"],
    ["an empty model into an upscaler", "fresh", "ups", "cv.node.nothing_yet"],
    ["text into transcription", "p1", "tx", "cv.node.need_audio"],
    ["a picture node into transcription", "done", "tx", "cv.node.need_audio"],
    ["a picture into transcription", "a", "tx", "cv.node.need_audio"],
    ["a sound model without a result", "speech", "tx", "cv.node.nothing_yet"],
    ["a second recording", "snd2", "tx1", "cv.node.one_audio"],
    ["a sound node into a picture model", "spoken", "m", "cv.node.need_prompt"],
    ["an empty model as a reference", "fresh", "m", "cv.node.nothing_yet"],
    ["a picture into a text-only model", "a", "m0", "cv.node.text_only"],
    ["a third picture", "c", "mfull", "cv.node.max_refs_named"],
  ])("%s is refused", (_name, s, t, key) => {
    expect(validateWire(s, t, items, cat)?.key).toBe(key);
  });

  it.each([
    ["a prompt into a text-only model", "p1", "m0"],
    ["a prompt into an enhancer", "p2", "e1"],
    ["elements into a picture model", "el", "m"],
    ["elements into a video model", "el", "vid"],
    ["a picture into an upscaler", "a", "ups"],
    ["a model with a result into an upscaler", "done", "ups"],
    ["a recording into transcription", "snd1", "tx"],
    ["a spoken result into transcription", "spoken", "tx"],
    ["a picture as a reference", "a", "m"],
    ["a result as a reference", "done", "m"],
  ])("%s is allowed", (_name, s, t) => {
    expect(validateWire(s, t, items, cat)).toBeNull();
  });

  it("names the model, or stands in for a model without a label", () => {
    expect(refusalText(validateWire("a", "m0", items, cat)!)).toBe("«Flux Text» рисует только по тексту — референсы она не принимает");
    expect(refusalText(validateWire("c", "mfull", items, cat)!)).toBe("«GPT Image» принимает не больше 2 картинок — отключите одну, чтобы подключить эту");
    expect(validateWire("a", "mx", items, cat)?.values).toEqual(["Эта модель"]);
  });

  it("refuses the loop a→b→c when c is wired into a", () => {
    const chain = [node("A", "enhance", { inputs: ["p"] }), node("B", "enhance", { inputs: ["A"] }), node("C", "enhance", { inputs: ["B"] }), node("p", "prompt")];
    expect(validateWire("C", "A", chain, cat)?.key).toBe("cv.node.cycle");
  });
});

describe("inputs", () => {
  it("reads text inputs first, then the rest, each in wiring order; slots follow it", () => {
    const list = [...items, model("mix", "gpt", { inputs: ["a", "p1", "gone", "el", "b", "e1"] })];
    const index = indexOf(list);
    const mix = index.get("mix")!;
    expect(inputOrder(mix, index)).toEqual(["p1", "e1", "a", "el", "b"]);
    expect(inputSlots(mix, index).map((s) => s.kind)).toEqual(["text", "text", "ref", "el", "ref", null]);
    expect(inputSlots(index.get("ups")!, index)).toEqual([{ id: null, kind: null }]);
    expect(inputSlots(index.get("p1")!, index)).toEqual([]);
  });

  it("sends the unmuted references with a picture, cut to the limit", () => {
    const list = [...items, pic("off", { mute: true }), pic("blank", { src: "" }), model("many", "gpt", { inputs: ["off", "blank", "a", "b", "c"] })];
    const index = indexOf(list);
    expect(sentReferences(index.get("many")!, index, cat)).toEqual(["a", "b"]);
  });

  it("takes the video mode's frame slots as limit and tag style", () => {
    const frames = model("v", "kling", { opts: { mode: "frames" } });
    expect([referenceLimit(frames, cat), tagStyle(frames, cat)]).toEqual([2, "none"]);
    const plain = model("v", "kling");
    expect([referenceLimit(plain, cat), tagStyle(plain, cat)]).toEqual([1, "tag"]);
    expect(tagStyle(model("g", "gpt"), cat)).toBe("phrase");
    expect(tagStyle(model("f", "flux"), cat)).toBe("none");
    expect(tagStyle(model("t", "whisper"), cat)).toBe("none");
  });
});

describe("wire edits", () => {
  const base = [node("p", "prompt"), node("q", "prompt"), pic("a"), pic("b"), pic("c"), model("m", "gpt", { inputs: ["a", "p", "b"] })];
  const inputs = (list: CanvasItem[], id = "m") => list.find((i) => i.id === id)!.inputs;

  it("adds once, removes, and replaces the input of a slot", () => {
    expect(inputs(addInput(addInput(base, "m", "c"), "m", "c"))).toEqual(["a", "p", "b", "c"]);
    expect(inputs(removeInput(base, "m", "p"))).toEqual(["a", "b"]);
    // Slots: p, a, b, free.
    expect(inputs(replaceAt(base, "m", "c", 2))).toEqual(["a", "p", "c"]);
    expect(inputs(replaceAt(base, "m", "c", 3))).toEqual(["a", "p", "b", "c"]);
    expect(inputs(replaceAt(base, "m", "b", 1))).toEqual(["b", "p"]);
  });

  it("moves a reference behind the other inputs, and leaves the list alone when it stays", () => {
    expect(inputs(moveReference(base, "m", "b", 0, cat))).toEqual(["p", "b", "a"]);
    expect(inputs(moveReference(base, "m", "a", 9, cat))).toEqual(["p", "b", "a"]);
    expect(moveReference(base, "m", "a", 0, cat)[5]).toBe(base[5]);
  });

  it("inserts an enhancer into a wire, but not a prompt node", () => {
    const list = [...base, node("e", "enhance")];
    const done = insertIntoWire(list, "e", "p", "m", cat) as CanvasItem[];
    expect(inputs(done, "e")).toEqual(["p"]);
    expect(inputs(done)).toEqual(["a", "e", "b"]);
    expect(insertIntoWire(list, "q", "a", "m", cat)).toMatchObject({ key: "cv.node.prompt_no_in" });
    expect(insertIntoWire(list, "m", "p", "m", cat)).toMatchObject({ key: "cv.node.nothing_to_wire" });
  });

  it("makes room only where cards overlap", () => {
    const far = [node("p", "prompt", { x: 0 }), node("e", "enhance", { x: 1000, inputs: ["p"] }), model("m", "gpt", { x: 2000, inputs: ["e"] })];
    const same = makeRoom(far, "e");
    expect(same.map((i) => i.x)).toEqual([0, 1000, 2000]);
    const near = [node("p", "prompt", { x: 800, w: 300 }), node("e", "enhance", { x: 1000, w: 300, inputs: ["p"] }), model("m", "gpt", { x: 1100, inputs: ["e"] }), model("z", "gpt", { x: 1500, inputs: ["m"] })];
    // Up: 800 + 300 + 40 - 1000 = 140; down: 1000 + 300 + 40 - 1100 = 240.
    expect(makeRoom(near, "e").map((i) => i.x)).toEqual([660, 1000, 1340, 1740]);
  });

  it("lets reference names follow their ids; a new picture in a removed one's place inherits it", () => {
    const before = [...base, pic("d")];
    const named = before.map((i) => (i.id === "m" ? { ...i, refNames: { a: "cat", b: "dog" } } : i));
    const swapped = replaceAt(named, "m", "d", 1);
    const bi = indexOf(named);
    const ai = indexOf(swapped);
    expect(carryRefNames(bi.get("m")!, ai.get("m")!, bi, ai, cat)).toEqual({ d: "cat", b: "dog" });
    expect(followRefNames(named, removeInput(named, "m", "a"), cat).find((i) => i.id === "m")!.refNames).toEqual({ b: "dog" });
  });
});

describe("derived wires", () => {
  it("draws muted, over-limit and text-only references dead, and a muted prompt alive", () => {
    const list = [
      node("p", "prompt", { mute: true }),
      pic("a"),
      pic("b"),
      pic("c"),
      pic("off", { mute: true }),
      model("m", "gpt", { inputs: ["p", "a", "off", "b", "c"] }),
      model("t", "flux", { inputs: ["a"] }),
      node("el", "elements"),
      model("v", "kling", { opts: { mode: "frames" }, inputs: ["el"] }),
    ];
    const dead = Object.fromEntries(boardWires(list, cat).map((w) => [w.id, w.dead?.key ?? null]));
    expect(dead).toEqual({
      "p>m": null,
      "a>m": null,
      "off>m": "cv.node.src_off",
      "b>m": null,
      "c>m": "cv.node.ref_over",
      "a>t": "cv.node.ref_dropped",
      "el>v": "el.dead_frames",
    });
    expect(refusalText(boardWires(list, cat).find((w) => w.id === "off>m")!.dead!)).toBe("Источник выключен — в запрос он не уедет");
  });

  it("starts at the output port, ends at the slot's input port, rotated with its frame", () => {
    const p = node("p", "prompt", { x: 10, y: 20, k: 2, w: 600 });
    const m = model("m", "gpt", { x: 1000, y: 0, k: 1, inputs: ["p"] });
    const [w] = boardWires([p, m], cat);
    expect(w!.a).toEqual({ x: 10 + 300 * 2, y: 20 + 60 });
    expect(w!.b).toEqual({ x: 1000, y: 30 });
    const f = { id: "f", type: "frame", x: 0, y: 0, w: 200, h: 200, rot: 90 };
    const inFrame = boardWires([p, { ...m, x: 100, y: 100, parentId: "f" }, f], cat)[0]!;
    expect(inFrame.b.x).toBeCloseTo(70);
    expect(inFrame.b.y).toBeCloseTo(100);
  });

  it("cuts the wires a stroke crosses", () => {
    const list = [node("p", "prompt", { x: 0, y: 0, k: 1 }), pic("a", { x: 0, y: 400 }), model("m", "gpt", { x: 800, y: 0, k: 1, inputs: ["p", "a"] })];
    const wires = boardWires(list, cat);
    const mid = wireSamples(wires[0]!.a, wires[0]!.b)[6]!;
    expect(wiresCut(wires, [{ x: mid.x, y: mid.y - 20 }, { x: mid.x, y: mid.y + 20 }]).map((w) => w.id)).toEqual(["p>m"]);
    expect(wiresCut(wires, [{ x: 500, y: -500 }, { x: 500, y: 1000 }]).length).toBe(2);
    expect(wiresCut(wires, [{ x: -50, y: -50 }, { x: -50, y: 50 }])).toEqual([]);
  });
});

describe("node records", () => {
  it("creates nodes with the kind's defaults", () => {
    expect(newGenNode({ id: "n", kind: "model", x: 10.4, y: 5.6, provider: "gpt" })).toEqual({
      id: "n", type: "gen", kind: "model", x: 10, y: 6, k: 2.025, w: 230 * 2.025, h: 132 * 2.025, parentId: null, text: "", provider: "gpt", opts: null, inputs: [],
    });
    expect(newGenNode({ id: "n", kind: "prompt", x: 0, y: 0, provider: "gpt" }).provider).toBe("");
    expect(newGenNode({ id: "n", kind: "elements", x: 0, y: 0 })).toMatchObject({ sets: [], active: null });
    expect(newGenNode({ id: "n", kind: "worldlabs", x: 0, y: 0 })).toMatchObject({ quality: "medium", refs: [] });
  });

  it("reads scale, preview height and pick leniently", () => {
    expect([scaleOf({ id: "n", type: "gen", k: "abc" }), scaleOf({ id: "n", type: "gen", k: 20 })]).toEqual([1, 8]);
    expect([previewHeight({ id: "n", type: "gen", k: 2, th: 60 }), previewHeight({ id: "n", type: "gen", th: -1 })]).toEqual([52, null]);
    expect(pickOf({ id: "n", type: "gen", results: [res("1"), res("2")], pick: 9 })).toBe(1);
  });

  it("merges a batch: skips repeats and empty entries, drops data addresses, keeps the newest 60", () => {
    const old = Array.from({ length: 59 }, (_, i) => res(`o${i}`, { key: `k${i}`, url: i === 0 ? "data:image/png;base64,AA" : "https://x/y" }));
    const n = { id: "n", type: "gen", results: old };
    const merged = mergeResults(n, [res("dup", { key: "k3" }), { id: "e", src: "" } as GenResult, res("n1", { job: "j1" }), res("n2", { job: "j2" })])!;
    expect(merged.results!.length).toBe(60);
    expect(merged.results!.map((r) => r.id).slice(-2)).toEqual(["n1", "n2"]);
    expect(merged.results![0]!.id).toBe("o1");
    expect(merged.pick).toBe(58);
    expect(mergeResults({ id: "m", type: "gen", results: [res("a", { url: "data:x" })] }, [res("b")])!.results![0]).not.toHaveProperty("url");
    expect(mergeResults(n, [res("dup", { key: "k3" })])).toBeNull();
  });
});
