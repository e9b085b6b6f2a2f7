import { afterEach, describe, expect, it, vi } from "vitest";
import type { CanvasItem } from "../model/types";
import { listCatalogue } from "./catalogue";
import { indexOf } from "./inputs";
import { newGenNode } from "./node";
import { previewInput, previewRenderer, PREVIEW_DELAY_MS } from "./preview";
import { resizedCard, resizeStart } from "./resize";

const cat = listCatalogue([{ id: "gpt", label: "GPT", api: "agg", maxRefs: 4 }]);
const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const pic = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 10, h: 10, src: `local-media://${id}.png`, ...extra });

afterEach(() => vi.useRealTimers());

describe("the resize handle", () => {
  it.each([
    ["narrower than the card is held at 230 k", { k: 2 }, -5000, 0, { w: 460 }],
    ["wider than 4000 is held there", { k: 1 }, 9000, 0, { w: 4000 }],
    ["the preview height starts from the stored one", { k: 1, th: 200 }, 0, 50, { th: 250 }],
    ["without one, from a third of the node's height", { k: 1, h: 600 }, 0, 0, { th: 204 }],
    ["never below 52 k", { k: 2, th: 300 }, 0, -1000, { th: 104 }],
    ["never above 900 k", { k: 1, th: 300 }, 0, 5000, { th: 900 }],
  ])("%s", (_, fields, dx, dy, want) => {
    const item = node("m", "model", fields);
    expect(resizedCard(item, resizeStart(item), dx, dy)).toMatchObject(want);
  });
});

describe("the input preview", () => {
  it("shows the first input that gives a picture, drawn when the board changes it, and nothing once there is a result", () => {
    const board = [node("p", "prompt"), pic("a", { rot: 15 }), pic("b"), node("m", "model", { provider: "gpt", inputs: ["p", "a", "b"] })];
    const m = board[3]!;
    expect(previewInput(m, indexOf(board), cat)).toMatchObject({ item: { id: "a" }, drawn: true });
    const plain = [board[0]!, pic("a"), board[2]!, m];
    expect(previewInput(m, indexOf(plain), cat)).toMatchObject({ src: "local-media://a.png", drawn: false });
    expect(previewInput({ ...m, results: [{ src: "local-media://r.png" }] }, indexOf(board), cat)).toBeNull();
  });

  it("draws 500 ms after the last change, keeps the older drawing meanwhile, and holds at most 12", async () => {
    vi.useFakeTimers();
    const draw = vi.fn(async (item: CanvasItem) => `drawn:${item.id}:${String(item.rot)}`);
    const r = previewRenderer(draw);
    const ready = vi.fn();
    expect(r.get(pic("a", { rot: 1 }), [], ready)).toBeNull();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS - 1);
    expect(r.get(pic("a", { rot: 2 }), [], ready)).toBeNull();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS - 1);
    expect(draw).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(draw).toHaveBeenCalledTimes(1);
    expect(ready).toHaveBeenCalled();
    expect(r.get(pic("a", { rot: 2 }), [], ready)).toBe("drawn:a:2");
    expect(r.get(pic("a", { rot: 3 }), [], ready)).toBe("drawn:a:2");

    for (let i = 1; i < 12; i++) r.get(pic(`x${i}`), [], ready);
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS);
    expect(r.size()).toBe(12);
    r.get(pic("x12"), [], ready);
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS);
    expect(r.size()).toBe(1);
  });
});
