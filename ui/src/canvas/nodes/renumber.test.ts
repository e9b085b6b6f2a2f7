import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { listCatalogue } from "./catalogue";
import { removeInput } from "./edits";
import { newGenNode } from "./node";
import { renumberBoard, textsOfModel, type TagOps } from "./renumber";

// A stand-in for the tag language: number tags only, mapped by position.
const tags: TagOps = {
  renumberMap(a, b, isNew) {
    if (a.length === b.length && a.every((id, i) => id === b[i])) return null;
    const map = new Map<number, number>();
    a.forEach((id, p) => map.set(p + 1, b.includes(id) ? b.indexOf(id) + 1 : b[p] && isNew(b[p]!) ? p + 1 : 0));
    return [...map].some(([k, v]) => k !== v) ? map : null;
  },
  renumber: (t, map) => t.replace(/@Image(\d+)/g, (all, n: string) => (map.has(Number(n)) ? (map.get(Number(n)) ? `@Image${map.get(Number(n))}` : "@Image?") : all)),
};

const cat = listCatalogue([{ id: "gpt", label: "GPT", api: "agg", maxRefs: 4 }]);
const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const pic = (id: string): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 10, h: 10, src: `local-media://${id}.png` });

describe("renumbering on the board", () => {
  const text = "@Image1, @Image2 и @Image3";
  const board = [
    pic("a"),
    pic("b"),
    pic("c"),
    node("p", "prompt", { text }),
    node("e", "enhance", { inputs: ["q"], text }),
    node("q", "prompt", { text }),
    node("other", "prompt", { text }),
    node("m", "model", { provider: "gpt", inputs: ["p", "e", "a", "b", "c"] }),
    node("m2", "model", { provider: "gpt", inputs: ["other"] }),
  ];

  it("rewrites the model's upstream prompts, through enhancers, and not a prompt feeding another model", () => {
    const out = renumberBoard(board, removeInput(board, "m", "b"), cat, tags);
    const t = (id: string) => out.find((i) => i.id === id)!.text;
    expect([t("p"), t("e"), t("q")]).toEqual(Array(3).fill("@Image1, @Image? и @Image2"));
    expect(t("other")).toBe(text);
  });

  it("leaves a prompt that feeds two models alone", () => {
    const shared = board.map((i) => (i.id === "m2" ? { ...i, inputs: ["other", "p"] } : i));
    expect(textsOfModel("m", shared).sort()).toEqual(["e", "m", "q"]);
  });
});
