import { describe, expect, it } from "vitest";
import { loadProject } from "..";
import { DEFAULT_EXPORT_OPTIONS } from "./options";
import { freeName, normalizeExportOptions, normalizeRenderQueue, patchItem, queueComposition, type RenderItem } from "./renderQueue";

const comps = [
  { id: "c1", name: "Клип" },
  { id: "c2", name: "  " },
];

describe("the render queue normaliser", () => {
  it.each<[string, unknown, Partial<RenderItem>[]]>([
    ["not a list", { compId: "c1" }, []],
    ["items of unknown compositions and non-records dropped", [{ compId: "zz" }, 7, null, [], { compId: "c1", id: "a" }], [{ id: "a", compId: "c1" }]],
    ["the name taken from the composition, then «export»", [{ compId: "c1", id: "a" }, { compId: "c2", id: "b" }, { compId: "c1", id: "c", name: " Мой " }], [{ name: "Клип" }, { name: "export" }, { name: "Мой" }]],
    ["a render the program quit during waits again", [{ compId: "c1", id: "a", state: "rendering" }], [{ state: "queued" }]],
    ["a path kept only when done, an error only when failed", [
      { compId: "c1", id: "a", state: "done", path: "/x/a.mp4", error: "old" },
      { compId: "c1", id: "b", state: "queued", path: "/x/b.mp4" },
      { compId: "c1", id: "c", state: "failed" },
    ], [{ state: "done", path: "/x/a.mp4" }, { state: "queued" }, { state: "failed", error: "?" }]],
    ["the work area on unless stored off", [{ compId: "c1", id: "a" }, { compId: "c1", id: "b", workArea: false }], [{ workArea: true }, { workArea: false }]],
  ])("%s", (_what, raw, want) => {
    const out = normalizeRenderQueue(raw, comps);
    expect(out).toHaveLength(want.length);
    out.forEach((item, i) => expect(item).toMatchObject(want[i]!));
    for (const item of out) {
      if (item.state !== "done") expect(item).not.toHaveProperty("path");
      if (item.state !== "failed") expect(item).not.toHaveProperty("error");
    }
  });

  it("gives a missing or repeated id a fresh one and keeps fields it does not know", () => {
    const out = normalizeRenderQueue([{ compId: "c1", id: "a", note: 1 }, { compId: "c1", id: "a" }, { compId: "c1" }], comps);
    expect(new Set(out.map((i) => i.id)).size).toBe(3);
    expect(out[0]).toMatchObject({ id: "a", note: 1 });
    expect(out.slice(1).every((i) => i.id.length === 10)).toBe(true);
  });

  it("keeps each option of the right kind and takes the default for the others", () => {
    const o = normalizeExportOptions({ codec: "ProRes", quality: "best", mbps: Number.NaN, outW: 1280, audio: "yes", sizeMode: "custom", profile: "4444", extra: 1 });
    expect(o).toEqual({ ...DEFAULT_EXPORT_OPTIONS, codec: "prores", outW: 1280, sizeMode: "custom", profile: "4444" });
    expect(normalizeExportOptions({ codec: "divx" }).codec).toBe("h264");
    expect(normalizeExportOptions(null)).toEqual(DEFAULT_EXPORT_OPTIONS);
  });

  it("runs when a project loads: an item of a composition the project lacks goes away", () => {
    const content = JSON.stringify({ v: 3, timelines: [{ id: "c1", name: "A" }], renderQueue: [{ compId: "c1", id: "keep" }, { compId: "gone", id: "drop" }] });
    expect(loadProject(content).project.renderQueue.map((i) => i.id)).toEqual(["keep"]);
  });
});

describe("queue operations", () => {
  it("names a new item apart from every other one, so that no render overwrites another's file", () => {
    let queue: RenderItem[] = [];
    for (let i = 0; i < 3; i++) queue = queueComposition(queue, { id: "c1", name: "Клип" }, DEFAULT_EXPORT_OPTIONS).queue;
    expect(queue.map((i) => i.name)).toEqual(["Клип", "Клип 2", "Клип 3"]);
    expect(freeName("клип", ["КЛИП", "клип 2"])).toBe("клип 3");
  });

  it("queues with the work area when the composition has one and its own copy of the options", () => {
    const options = { ...DEFAULT_EXPORT_OPTIONS };
    const { item } = queueComposition([], { id: "c1", name: "A", range: { a: 0, b: 1 } }, options);
    options.codec = "gif";
    expect(item).toMatchObject({ compId: "c1", state: "queued", workArea: true, options: { codec: "h264" } });
    expect(queueComposition([], { id: "c1", name: "A", range: null }, options).item.workArea).toBe(false);
  });

  it("drops the path and the error an item no longer has when its state changes", () => {
    const [item] = normalizeRenderQueue([{ compId: "c1", id: "a", state: "done", path: "/x/a.mp4" }], comps);
    const failed = patchItem([item!], "a", { state: "failed", error: "disk" })[0]!;
    expect(failed).toMatchObject({ state: "failed", error: "disk" });
    expect(failed).not.toHaveProperty("path");
    expect(patchItem([failed], "a", { state: "queued" })[0]).not.toHaveProperty("error");
  });
});
