// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { isPauseGlyph, transportButton, transportPlaying } from "./counters";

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
