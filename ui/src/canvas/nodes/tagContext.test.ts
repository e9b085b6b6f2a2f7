import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { listCatalogue } from "./catalogue";
import { indexOf } from "./inputs";
import { newGenNode } from "./node";
import { elementsReach, modelOfText, modelTagContext } from "./tagContext";

const cat = listCatalogue([
  { id: "two", label: "Двойка", api: "agg", maxRefs: 2 },
  { id: "kling", label: "Kling", api: "vid", maxRefs: 2 },
]);
const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const pic = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 10, h: 10, src: `local-media://${id}.png`, ...extra });
const item = (id: string, mediaId: string, name: string) => ({ id, mediaId, name });
const doc = {
  elementSets: [
    { id: "s1", projectId: "p", name: "Звери", items: [item("i1", "m1", "Кот"), item("i2", "m2", "Пёс")] },
    { id: "s2", projectId: "p", name: "Ещё", items: [item("i3", "m3", "Зонтик")] },
  ],
};

describe("the tag context of a model node", () => {
  const board = [
    pic("a", { name: "Фон" }),
    pic("b", { mute: true }),
    node("p", "prompt", { text: "" }),
    node("q", "prompt", { text: "" }),
    node("e1", "elements", { sets: ["s1", "s2"], active: "s1" }),
    node("e2", "elements", { sets: ["s2"], active: null }),
    node("m", "model", { provider: "two", inputs: ["p", "a", "b", "e1", "e2"], refNames: { b: "Зонтик" } }),
  ];
  const index = indexOf(board);

  it("lists the references with their names and whether they go, and the elements the prompt's tags send", () => {
    const ctx = modelTagContext(index.get("m")!, index, cat, doc, "@Пёс и @Кот");
    expect(ctx.refs.map((r) => [r.name, r.off, r.label])).toEqual([
      [null, false, "Фон"],
      ["Зонтик", true, undefined],
    ]);
    // One reference goes, so one more picture fits: the first tagged element.
    expect(ctx.elements).toEqual([
      { name: "Кот", going: false, mediaId: "m1" },
      { name: "Пёс", going: true, mediaId: "m2" },
      { name: "Зонтик", going: false, mediaId: "m3" },
    ]);
    expect([ctx.style, ctx.label, ctx.frameMode]).toEqual(["phrase", "Двойка", false]);
  });

  it("finds the model a prompt speaks to", () => {
    expect(modelOfText("p", board, index)?.id).toBe("m");
    expect(modelOfText("q", board, index)).toBeNull();
  });

  it("tells an elements node what each model it feeds takes of its active set", () => {
    const fed = board.map((i) => (i.id === "p" ? { ...i, text: "@Пёс и @Кот" } : i));
    const withVideo = [...fed, node("v", "model", { provider: "kling", inputs: ["e1"] })];
    expect(elementsReach("e1", withVideo, indexOf(withVideo), cat, doc)).toEqual([
      { label: "Двойка", frameMode: false, going: ["Пёс"], overflow: ["Кот"] },
      { label: "Kling", frameMode: false, going: [], overflow: [] },
    ]);
    expect(elementsReach("e2", fed, indexOf(fed), cat, doc)).toEqual([{ label: "Двойка", frameMode: false, going: [], overflow: [] }]);
  });
});
