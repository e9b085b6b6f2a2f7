// The canvas's own drawing of one item into SVG and its bounds. The canvas
// area provides them when it loads; until then a frame block shows its
// caption over an empty picture area, never a picture of its own making.
import type { CanvasItem } from "./liveBlocks";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CanvasRender {
  renderItemSvg(args: { item: CanvasItem; items: readonly CanvasItem[]; box: Box }): Promise<string>;
  itemBounds(item: CanvasItem, items: readonly CanvasItem[]): Box;
}

let current: CanvasRender | null = null;

export function provideCanvasRender(render: CanvasRender | null): void {
  current = render;
}

export const canvasRender = (): CanvasRender | null => current;
