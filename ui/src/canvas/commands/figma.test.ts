import { describe, expect, it } from "vitest";
import { convertSnapshot } from "./figmaSnapshot";

const ids = () => {
  let n = 0;
  return () => `n${++n}`;
};
const solid = (r: number, g: number, b: number, a = 1) => ({ type: "SOLID", visible: true, color: { r, g, b, a } });

describe("design-tool snapshot", () => {
  it("keeps the tree, boxes, turns, fills, strokes, texts and masks, and says what it could not carry", async () => {
    const saved: string[] = [];
    const r = await convertSnapshot(
      {
        nodes: [
          {
            id: "1",
            type: "FRAME",
            name: "Card",
            absoluteBoundingBox: { x: 0, y: 0, width: 200, height: 100 },
            fills: [solid(1, 1, 1), solid(1, 0, 0, 0.5)],
            cornerRadius: 7.6,
            children: [
              { id: "2", type: "RECTANGLE", name: "Mask", isMask: true, absoluteBoundingBox: { x: 10, y: 10, width: 50, height: 50 }, fills: [solid(0, 0, 0)] },
              { id: "3", type: "ELLIPSE", name: "Dot", blendMode: "LINEAR_DODGE", absoluteBoundingBox: { x: 20, y: 20, width: 30, height: 30 }, relativeTransform: [[0, -1, 0], [1, 0, 0]], strokes: [solid(0, 0, 1)], strokeWeight: 3, fills: [] },
              { id: "4", type: "TEXT", name: "Title", characters: "Hi", absoluteBoundingBox: { x: 100, y: 10, width: 80, height: 20 }, style: { fontFamily: "Inter", fontSize: 16, lineHeightPx: 20, textAlignHorizontal: "CENTER", textCase: "UPPER" }, fills: [solid(0, 0, 0)] },
              { id: "5", type: "RECTANGLE", name: "Pic", absoluteBoundingBox: { x: 0, y: 60, width: 40, height: 40 }, fills: [{ type: "IMAGE", imageRef: "abc", scaleMode: "FIT" }] },
              { id: "6", type: "SLICE", name: "Cut", absoluteBoundingBox: { x: 0, y: 0, width: 1, height: 1 } },
              { id: "7", type: "VECTOR", name: "Tick", absoluteBoundingBox: { x: 150, y: 50, width: 10, height: 10 }, fillGeometry: [{ path: "M0 0 L10 0 L10 10 Z M0 5" }], fills: [solid(0, 1, 0)] },
              { id: "8", type: "RECTANGLE", name: "Glow", blendMode: "WEIRD_MODE", absoluteBoundingBox: { x: 0, y: 0, width: 5, height: 5 }, effects: [{ type: "BACKGROUND_BLUR", radius: 4 }] },
            ],
          },
        ],
        images: { abc: "iVBORw0KGgo=" },
      },
      { newId: ids(), savePicture: async (b64) => (saved.push(b64), `local-media://${saved.length}.png`) },
    );
    const by = (name: string) => r.items.find((i) => i.name === name)!;
    expect(by("Card")).toMatchObject({ type: "frame", x: 0, y: 0, w: 200, h: 100, radius: 8, fill: { color: "#FF0000", opacity: 0.5 }, blend: "passthrough" });
    expect(by("Dot")).toMatchObject({ type: "ellipse", parentId: by("Card").id, rot: 90, blend: "plus-lighter", fill: { on: false }, stroke: { color: "#0000FF", width: 3 } });
    expect(by("Title")).toMatchObject({ type: "text", text: "Hi", size: 16, lh: 1.25, align: "center", tcase: "upper", font: "Inter", grow: "fixed" });
    expect(by("Pic").fill).toMatchObject({ type: "picture", src: "local-media://1.png", mode: "fit" });
    expect(by("Tick")).toMatchObject({ type: "path", x: 150, y: 50, w: 10, h: 10, closed: true });
    expect(by("Mask")).toMatchObject({ mask: true, maskIds: [] });
    expect(by("Dot").maskIds).toEqual([by("Mask").id]);
    // The mask goes directly above the last item it cuts.
    const order = r.items.map((i) => i.name);
    expect(order.indexOf("Mask")).toBe(order.indexOf("Glow") + 1);
    expect(r.fonts).toEqual(["Inter"]);
    expect(saved).toEqual(["iVBORw0KGgo="]);
    expect(r.warnings).toEqual([
      "«Card»: несколько заливок, взята верхняя",
      "«Cut»: тип SLICE не переносится",
      "«Glow»: режим наложения WEIRD_MODE здесь не поддерживается — слой встанет как Normal",
      "«Glow»: размытие фона перенесено как обычное",
    ]);
  });
});
