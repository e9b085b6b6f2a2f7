import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { listCatalogue } from "./catalogue";
import { removeInput } from "./edits";
import { newGenNode } from "./node";
import { renameTag, renumber, renumberMap } from "../../assistant";
import { renameReference, renumberBoard, textsOfModel, type TagOps } from "./renumber";

// The board renumbers with the assistant's tag language itself.
const tags: TagOps = { renumberMap, renumber, renameTag };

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

  it("names a reference through the model's prompts, renames it by its old name, and unnames it back to its number", () => {
    const t = (items: CanvasItem[], id: string) => items.find((i) => i.id === id)!.text;
    const named = renameReference(board, "m", "b", "Зонтик", cat, tags)!;
    expect([t(named, "p"), t(named, "e"), t(named, "q"), t(named, "m")]).toEqual([...Array(3).fill("@Image1, @Зонтик и @Image3"), ""]);
    expect(named.find((i) => i.id === "m")!.refNames).toEqual({ b: "Зонтик" });
    expect(t(named, "other")).toBe(text);
    const renamed = renameReference(named, "m", "b", "Кот", cat, tags)!;
    expect(t(renamed, "p")).toBe("@Image1, @Кот и @Image3");
    const unnamed = renameReference(renamed, "m", "b", "", cat, tags)!;
    expect(t(unnamed, "e")).toBe(text);
    expect("refNames" in unnamed.find((i) => i.id === "m")!).toBe(false);
    expect(renameReference(board, "m", "p", "Промпт", cat, tags)).toBeNull();
  });
});
