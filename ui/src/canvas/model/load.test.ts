import { describe, expect, it } from "vitest";
import { loadBoard } from "./load";
import type { CanvasItem } from "./types";

const text = (v: unknown) => JSON.stringify(v);
const ids = (items: readonly CanvasItem[]) => items.map((i) => i.id);
const counter = () => {
  let n = 0;
  return () => `new${++n}`;
};

describe("loadBoard", () => {
  it.each([
    ["an empty text", "", false, null],
    ["blanks", "  \n", false, null],
    ["no content at all", undefined, false, null],
    ["malformed text", '{"v":2,"items":[{"id":"a"', true, "damaged"],
    ["an object without items", text({ v: 2, frames: [] }), true, "damaged"],
    ["a list instead of a board", "[]", true, "damaged"],
    ["a newer version", text({ v: 3, items: [] }), true, "newer"],
    ["the current version", text({ v: 2, items: [] }), false, null],
  ])("%s: read-only %s (%s)", (_, content, readOnly, why) => {
    const loaded = loadBoard(content);
    expect([loaded.readOnly, loaded.why]).toEqual([readOnly, why]);
    expect(loaded.doc.items).toEqual([]);
    if (why === "newer") expect(loaded.warning).toBe("Этот проект сохранён более новой версией QN Veduzade. Чтобы не потерять данные, он открыт только для просмотра. Обновите программу.");
    if (why === "damaged") expect(loaded.warning).toMatch(/повреждён/);
    if (why === null) expect(loaded.warning).toBeNull();
  });

  it("tells why a damaged text could not be read", () => {
    expect(loadBoard("{oops").error).toMatch(/JSON|token|property/i);
    expect(loadBoard(text({ v: 2 })).error).toBe("no items");
  });

  it("restacks a version 1 board once by kind, stably, and marks it version 2", () => {
    const items = [
      { id: "t", type: "text" },
      { id: "r", type: "rect" },
      { id: "p1", type: "img" },
      { id: "s", type: "sticker" },
      { id: "st", type: "stroke" },
      { id: "p2", type: "img" },
      { id: "a", type: "audio" },
    ];
    const v1 = loadBoard(text({ items }));
    expect(v1.doc.v).toBe(2);
    expect(ids(v1.doc.items)).toEqual(["st", "p1", "p2", "a", "t", "s", "r"]);
    // Version 2 keeps the order it was saved in.
    expect(ids(loadBoard(text({ v: 2, items })).doc.items)).toEqual(ids(items));
  });

  it("turns a single maskId into maskIds, keeping ids already listed", () => {
    const loaded = loadBoard(text({ v: 2, items: [{ id: "a", type: "img", maskId: "m" }, { id: "b", type: "img", maskId: "m", maskIds: ["n"] }, { id: "c", type: "img", maskId: null }] }));
    expect(loaded.doc.items).toEqual([
      { id: "a", type: "img", maskIds: ["m"] },
      { id: "b", type: "img", maskIds: ["n", "m"] },
      { id: "c", type: "img", maskIds: [] },
    ]);
  });

  it("drops an inline data address only from results that have a stored picture", () => {
    const results = [
      { id: "1", src: "local-media://a.png", url: "data:image/png;base64,AAAA" },
      { id: "2", url: "data:image/png;base64,BBBB" },
      { id: "3", src: "local-media://c.png", url: "https://cdn.example/c.png" },
    ];
    const loaded = loadBoard(text({ v: 2, items: [{ id: "g", type: "gen", kind: "model", results }] }));
    expect(loaded.doc.items[0]!.results).toEqual([{ id: "1", src: "local-media://a.png" }, results[1], results[2]]);
  });

  it("gives a mask whose id was seen before a new one", () => {
    const mask = (id: string) => ({ id, kind: "rect", nodes: [], mode: "add" });
    const loaded = loadBoard(text({ v: 2, items: [{ id: "a", type: "img", masks: [mask("m1"), mask("m2")] }, { id: "b", type: "img", masks: [mask("m1"), mask("m3")] }] }), { newId: counter() });
    expect(loaded.doc.items.map((i) => i.masks!.map((m) => m.id))).toEqual([["m1", "m2"], ["new1", "m3"]]);
  });

  it("turns a legacy graph into items and wires the model's inputs", () => {
    const gen = {
      nodes: [
        { id: "n1", type: "prompt", x: 10.4, y: 20.6, text: "кот в шляпе" },
        { id: "n2", type: "model", x: 300, y: 20, provider: "cloud-flux", opts: { count: 2 } },
        { id: "n3", type: "reference", itemId: "pic", x: 0, y: 0 },
        { id: "n4", type: "reference", src: "local-media://ref.png", label: "Референс", x: 5, y: 6 },
      ],
      edges: [
        { source: "n1", target: "n2" },
        { source: "n3", target: "n2" },
        { source: "n4", target: "n2" },
        { source: "n1", target: "n2" },
      ],
    };
    const prefix = `g${JSON.stringify(gen).length}-`;
    const loaded = loadBoard(text({ v: 2, items: [{ id: "pic", type: "img", src: "x" }], gen }));
    expect("gen" in loaded.doc).toBe(false);
    const [pic, prompt, model, ref] = loaded.doc.items;
    expect(pic!.id).toBe("pic");
    expect(prompt).toMatchObject({ id: `${prefix}1`, type: "gen", kind: "prompt", x: 10, y: 21, w: 230, h: 132, text: "кот в шляпе", inputs: [] });
    expect(model).toMatchObject({ id: `${prefix}2`, type: "gen", kind: "model", w: 230, h: 132, provider: "cloud-flux", opts: { count: 2 } });
    expect(ref).toMatchObject({ id: `${prefix}3`, type: "img", src: "local-media://ref.png", w: 240, h: 240, flip: 1, rot: 0, name: "Референс" });
    expect(model!.inputs).toEqual([`${prefix}1`, "pic", `${prefix}3`]);
  });

  it("drops effects the board does not support and keeps the rest in order", () => {
    const effects = [
      { id: "e1", type: "shadow", on: true },
      { id: "e2", type: "wobble", on: true },
      { id: "e3", type: "glow", on: true },
      { id: "e4", on: true },
    ];
    const loaded = loadBoard(text({ v: 2, items: [{ id: "a", type: "img", effects }] }));
    expect(loaded.doc.items[0]!.effects!.map((e) => e.id)).toEqual(["e1", "e3"]);
  });

  it("keeps items of type board only where boards are allowed", () => {
    const content = text({ v: 2, items: [{ id: "a", type: "board", refKind: "task", refId: "t1" }, { id: "b", type: "rect" }] });
    expect(ids(loadBoard(content).doc.items)).toEqual(["b"]);
    expect(ids(loadBoard(content, { allowBoards: true }).doc.items)).toEqual(["a", "b"]);
  });

  it("carries fields it does not know on the board and on its items", () => {
    const stored = { v: 2, items: [{ id: "a", type: "rect", x: 1, y: 2, w: 3, h: 4, future: { deep: [1, 2] } }], guides: [{ id: "g", axis: "x", v: 10 }], theme: "paper" };
    expect(loadBoard(text(stored)).doc).toEqual(stored);
  });
});
