// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { isPauseGlyph, timelineDrawn, transportButton, transportPlaying } from "./counters";

describe("transport reading", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("reads the viewer's play button by its mark, whatever other buttons show", () => {
    document.body.innerHTML = `<button>▶</button><button data-play>❚❚</button>`;
    expect(transportButton()?.hasAttribute("data-play")).toBe(true);
    expect(transportPlaying()).toBe(true);
    document.querySelector("[data-play]")!.textContent = "▶";
    expect(transportPlaying()).toBe(false);
  });

  it("falls back to a glyph button and knows both pause glyphs", () => {
    document.body.innerHTML = `<button>Сохранить</button><button> ⏸ </button>`;
    expect(transportButton()?.textContent?.trim()).toBe("⏸");
    expect(transportPlaying()).toBe(true);
    expect([isPauseGlyph("❚❚"), isPauseGlyph("⏸"), isPauseGlyph("▶"), isPauseGlyph("нет кнопки")]).toEqual([true, true, false, false]);
    document.body.innerHTML = "";
    expect(transportPlaying()).toBe(false);
  });
});

describe("what the timeline draws", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it.each([
    ["cut mode: clip boxes on track lanes", `<div data-track-id="v1"><div data-clip-id="a"></div><div data-clip-id="b"></div></div><div data-track-id="v2"></div>`, { clips: 2, lanes: 2 }],
    [
      "effects view: a row per layer is its lane, its bar the clip; a group's row and bar are neither",
      `<div data-layer-row="a"></div><div data-layer-row="b"></div><div data-group-row="g"></div><div data-layer-bar="a"></div><div data-layer-bar="b"></div><div data-group-bar="g"></div>`,
      { clips: 2, lanes: 2 },
    ],
    ["nothing open", `<div></div>`, { clips: 0, lanes: 0 }],
  ])("%s", (_what, html, want) => {
    document.body.innerHTML = html;
    expect(timelineDrawn()).toEqual(want);
  });
});
