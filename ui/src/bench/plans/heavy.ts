// The heavy point: ten filter rectangles of five passes each, panned and
// zoomed. The laptop, GPU baseline and engine plans share it.
import { sleep } from "../io";
import { measurePan, measureZoom } from "../measure/board";
import { itemsOnScreen } from "../measure/counters";
import { gpuStat, powerStat } from "../measure/probes";
import { filterItem, type Board } from "../scenes/boards";
import { applyScene } from "../scenes/open";

/** `count` filter rectangles of 200 × 150, four to a row at 240 × 190, ids `prefix` and the index. */
export function heavyBoard(prefix: string, count = 10, passes = 5): Board {
  const items = Array.from({ length: count }, (_, i) => filterItem(`${prefix}${i}`, { x: (i % 4) * 240, y: Math.floor(i / 4) * 190 }, { w: 200, h: 150 }, passes, false));
  return { v: 2, items };
}

export async function runHeavyPoint() {
  await applyScene(heavyBoard("p"), "Стенд тяжёлая точка");
  await sleep(1200);
  const pan = await measurePan();
  const zoom = await measureZoom();
  return { kind: "heavy", passes: 5, count: 10, panAvgMs: pan.avgMs, zoomAvgMs: zoom.avgMs, zoomWorstMs: zoom.worstMs, drawn: itemsOnScreen(), gpu: await gpuStat(), power: await powerStat() };
}
