// Runners of the field plans for real content that other families share.
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { sleep } from "../io";
import { measurePan } from "../measure/board";
import { nodeCount } from "../measure/counters";
import { workset } from "../measure/probes";
import { makeEdit } from "../scenes/timelines";
import { openEditScene } from "../scenes/open";

const rowCount = (): number => document.querySelectorAll("[data-ae-row]").length;
const nextFrame = (): Promise<number> => new Promise((done) => requestAnimationFrame(done));

/** Frames until the row count stayed put for `still` frames in a row; −1 past the limit. */
export async function settleFrames(count: () => number, still: number, limitMs: number): Promise<number> {
  const start = performance.now();
  let last = count();
  let same = 0;
  while (performance.now() - start < limitMs) {
    await nextFrame();
    const now = count();
    same = now === last ? same + 1 : 0;
    last = now;
    if (same >= still) return Math.round(performance.now() - start);
  }
  return -1;
}

/** Ctrl+A over n clips on 40 tracks in the effects view, and how long the rows take to settle. */
export async function runSelectAll(n: number) {
  const mode = getUiPrefs().editTlMode;
  patchUiPrefs({ editTlMode: "fx" });
  try {
    await openEditScene(makeEdit(n, 40), `Стенд выделить всё ${n}`);
    await sleep(2500);
    const before = { rows: rowCount(), nodes: nodeCount() };
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a", code: "KeyA", ctrlKey: true, bubbles: true, cancelable: true }));
    const settleMs = await settleFrames(rowCount, 5, 30000);
    await sleep(400);
    const after = { rows: rowCount(), nodes: nodeCount() };
    const panAfter = await measurePan();
    return { kind: "selectall", n, before, after, settleMs, panAfter, ws: await workset() };
  } finally {
    patchUiPrefs({ editTlMode: mode });
    await sleep(600);
  }
}
