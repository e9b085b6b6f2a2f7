import { describe, expect, it } from "vitest";
import { listPlace } from "./floatingList";

const view = { width: 1600, height: 1000 };
const field = (top: number, left = 1260, width = 300) => ({ left, top, bottom: top + 24, width });

describe("a list dropped from a field stays in the window", () => {
  it.each([
    // Room below: it drops down, as tall as the room.
    ["near the top", field(200), 160, { top: 226, maxHeight: 768 }],
    // The field at the window's bottom (the inspector's last row): it opens upward.
    ["at the bottom edge", field(940), 160, { bottom: 62, maxHeight: 932 }],
    // Not enough room either way: the larger side, scrolling.
    ["too tall for below, more room below", field(300), 2000, { top: 326, maxHeight: 668 }],
    ["too tall for above, more room above", field(700), 2000, { bottom: 302, maxHeight: 692 }],
  ])("%s", (_, anchor, need, want) => {
    const p = listPlace(anchor, need, view);
    expect(p).toMatchObject(want);
    const top = p.top ?? view.height - p.bottom! - Math.min(need, p.maxHeight);
    expect(top).toBeGreaterThanOrEqual(0);
    expect(top + Math.min(need, p.maxHeight)).toBeLessThanOrEqual(view.height);
  });

  it("keeps a field wider than the window's right side inside it", () => {
    expect(listPlace(field(200, 1500, 300), 100, view)).toMatchObject({ left: 1294, width: 300 });
  });
});
