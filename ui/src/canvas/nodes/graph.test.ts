import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { dropIntoWire, itemAt, releaseWire } from "./gestures";
import { newGenNode } from "./node";
import { entryKind, palette, searchPalette } from "./palette";
import { boardWires, inPort, outPort } from "./wires";
import { NO_MODELS } from "./catalogue";
import { indexOf } from "./inputs";

const node = (id: string, kind: string, x: number, y: number, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x, y }), k: 1, w: 230, h: 132, ...extra });

describe("wire gestures on the board", () => {
  const items = [node("p", "prompt", 0, 0), node("q", "prompt", 0, 300), node("m", "model", 600, 0, { inputs: ["q"] })];
  const index = indexOf(items);

  it("wires a prompt dropped on a model, and replaces the input of the slot it lands on", () => {
    const onCard = releaseWire(items, { id: "p", side: "out", slot: 0 }, { x: 700, y: 80 });
    expect(onCard && "items" in onCard && onCard.items[2]!.inputs).toEqual(["q", "p"]);
    const onSlot = releaseWire(items, { id: "p", side: "out", slot: 0 }, inPort(items[2]!, 0, index));
    expect(onSlot && "items" in onSlot && onSlot.items[2]!.inputs).toEqual(["p"]);
  });

  it("takes the item under the pointer as source when drawn from an input", () => {
    const out = releaseWire(items, { id: "m", side: "in", slot: 1 }, { x: 100, y: 60 });
    expect(out && "items" in out && out.items[2]!.inputs).toEqual(["q", "p"]);
  });

  it("stores nothing for a refused wire or an empty spot", () => {
    expect(releaseWire(items, { id: "p", side: "out", slot: 0 }, outPort(items[0]!, index))).toEqual({ refused: "нода не подключается сама к себе" });
    expect(releaseWire(items, { id: "p", side: "out", slot: 0 }, { x: 2000, y: 2000 })).toBeNull();
    expect(itemAt(items, { x: 2000, y: 2000 })).toBeNull();
  });

  it("inserts a dropped enhancer into the wire under it and makes room, but not a prompt or a node with inputs", () => {
    const w = boardWires(items, NO_MODELS)[0]!;
    const mid = { x: (w.a.x + w.b.x) / 2, y: (w.a.y + w.b.y) / 2 };
    const at = (n: CanvasItem) => ({ ...n, x: mid.x - 115, y: mid.y - 66 });
    const e = at(node("e", "enhance", 0, 0));
    const done = dropIntoWire([...items, e], ["e"])!;
    const byId = indexOf(done.items);
    expect([byId.get("e")!.inputs, byId.get("m")!.inputs]).toEqual([["q"], ["e"]]);
    expect(byId.get("m")!.x as number).toBeGreaterThanOrEqual((byId.get("e")!.x as number) + 230 + 40);
    expect(dropIntoWire([...items, at(node("z", "prompt", 0, 0))], ["z"])).toBeNull();
    expect(dropIntoWire([...items, at(node("e", "enhance", 0, 0, { inputs: ["p"] }))], ["e"])).toBeNull();
  });
});

describe("add-node menu", () => {
  it("orders models cloud first, then the preferred ones, and finds entries by group and words", () => {
    const list = palette([
      { id: "local-sd", label: "SD", group: "image", cloud: false },
      { id: "cloud-flux", label: "Flux", group: "image", cloud: true },
      { id: "cloud-gpt-image", label: "GPT", group: "image", cloud: true },
      { id: "cloud-kling", label: "Kling", group: "video", cloud: true },
    ]);
    expect(list.filter((e) => e.group === "image").map((e) => e.id)).toEqual(["model:cloud-gpt-image", "model:cloud-flux", "model:local-sd"]);
    expect(searchPalette(list, "видео")[0]!.id).toBe("model:cloud-kling");
    expect(searchPalette(list, "промп")[0]!.id).toBe("prompt");
    expect(searchPalette(list, "добавить ноду").length).toBe(list.length);
    expect(entryKind("model:cloud-flux")).toEqual({ kind: "model", provider: "cloud-flux" });
  });
});
