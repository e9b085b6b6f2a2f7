// Hands the notes' canvas-frame blocks the board's own SVG of an item and
// its bounds. The writer loads only when a block first asks for a picture.
import { provideCanvasRender } from "../../notes";
import { itemBounds } from "../model/tree";
import type { CanvasItem } from "../model/types";

export function provideNotesRender(): void {
  provideCanvasRender({
    itemBounds: (item, items) => itemBounds(item as CanvasItem, items as readonly CanvasItem[]),
    renderItemSvg: async ({ item, items }) => {
      const [{ itemSvg }, { pageSvgDeps }] = await Promise.all([import("./svgWriter"), import("./run")]);
      return itemSvg(item as CanvasItem, items as readonly CanvasItem[], pageSvgDeps);
    },
  });
}
