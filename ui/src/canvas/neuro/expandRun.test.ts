import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { TestBoard } from "./testBoard";
import { runExpand, type ExpandDeps } from "./expandRun";


function deps(urls: string[]) {
  const seen = { asks: [] as unknown[], said: [] as string[], kept: [] as string[] };
  const d: ExpandDeps = {
    draw: async (item, _items, w, h) => `base:${item.id}:${w}x${h}`,
    maskPng: async (plan) => `mask:${plan.keep.x},${plan.keep.y},${plan.keep.w},${plan.keep.h}`,
    composite: async (base, gen, plan) => `${base}+${gen}@${plan.feather}`,
    generate: async (a) => {
      seen.asks.push(a);
      return { urls };
    },
    keep: async (url) => {
      seen.kept.push(url);
      return { ref: `library://${seen.kept.length}` };
    },
    abort: async () => undefined,
    say: (text) => void seen.said.push(text),
    addTime: () => undefined,
    now: () => 0,
    newId: () => "new",
  };
  return { d, seen };
}

const margins = { left: 100, top: 0, right: 0, bottom: 0 };

describe("a generative expand run", () => {
  it("gives a picture the composite as its source and clears its crop, fit and margins", async () => {
    const board = new TestBoard([{ id: "p", type: "img", name: "Лес", x: 0, y: 0, w: 400, h: 300, src: "local-media://p.png", crop: { x: 1 }, fit: "fill", genExpand: margins }]);
    const { d, seen } = deps(["gen1"]);
    await runExpand(board, d, { targetId: "p", providerId: "prov", prompt: "лес" });
    expect(seen.asks).toEqual([{ providerId: "prov", task: "expand", prompt: "лес", box: { w: 400, h: 300 }, basePng: "base:p:400x300", maskPng: "mask:100,0,300,300", job: "gen:p", count: 1 }]);
    expect(seen.kept).toEqual(["base:p:400x300+gen1@24"]);
    expect(board.commits).toBe(1);
    expect(board.list).toEqual([{ id: "p", type: "img", name: "Лес", x: 0, y: 0, w: 400, h: 300, src: "library://1" }]);
    expect(seen.said).toEqual(["Генеративное расширение…", "Кадр расширен"]);
  });

  it("adds a new picture after a frame, in its parent, with the frame's memo", async () => {
    const frame: CanvasItem = { id: "f", type: "frame", name: "Кадр", parentId: "g", x: 10, y: 20, w: 400, h: 300, genExpand: margins, neuro: { prompt: "x", quality: "medium" } };
    const board = new TestBoard([{ id: "g", type: "group" }, frame, { id: "top", type: "rect" }]);
    await runExpand(board, deps(["gen1"]).d, { targetId: "f", providerId: "prov", prompt: "" });
    expect(board.list.map((i) => i.id)).toEqual(["g", "f", "new", "top"]);
    expect(board.list[2]).toMatchObject({ type: "img", name: "Кадр — расширение", parentId: "g", x: 10, y: 20, w: 400, h: 300, src: "library://1", neuro: { prompt: "x" } });
    expect(board.list[1]).toBe(frame);
  });

  it("changes nothing on an empty answer", async () => {
    const board = new TestBoard([{ id: "p", type: "img", x: 0, y: 0, w: 40, h: 30, src: "s", genExpand: margins }]);
    await expect(runExpand(board, deps([]).d, { targetId: "p", providerId: "prov", prompt: "" })).rejects.toThrow("Сервис не вернул");
    expect(board.commits).toBe(0);
  });
});
