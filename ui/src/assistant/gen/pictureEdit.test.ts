import { describe, expect, it } from "vitest";
import { EditMemo, editParams, panelQuality, readNeuro, withMaskInstruction, writeNeuro } from "./pictureEdit";

describe("edit parameters from the picture", () => {
  it.each([
    [3000, 2000, "high", { shape: "3:2", size: "2K", quality: "high", label: "2K · 3:2 · Выс." }],
    [800, 800, null, { shape: "1:1", size: "1K", quality: "medium", label: "1K · 1:1 · Сред." }],
    [1080, 1920, "low", { shape: "9:16", size: "2K", quality: "low" }],
    [2600, 1000, null, { shape: "21:9", size: "2K" }],
    // Nearer 1024 than 2048.
    [1500, 1500, null, { shape: "1:1", size: "1K" }],
    [0, 500, null, { shape: "1:1", size: "2K" }],
  ])("%i × %i", (w, h, q, want) => {
    expect(editParams(w, h, q)).toMatchObject({ variant: "gpt-image-25-sunburst", ...want });
  });
});

describe("what is remembered", () => {
  it("keeps the newest 50 entries, a set entry moving to the newest place", () => {
    const memo = new EditMemo<string>();
    for (let i = 0; i < 50; i += 1) memo.set(`p${i}`, `text ${i}`);
    memo.set("p0", "again");
    memo.set("p50", "new");
    expect([memo.get("p0"), memo.get("p1"), memo.get("p2"), memo.get("p50")]).toEqual(["again", undefined, "text 2", "new"]);
  });

  it("takes the quality remembered, else stored on the item, else the canvas's last", () => {
    expect(panelQuality("fresh", { quality: "high" }, "low")).toBe("high");
    expect(panelQuality("fresh", { quality: "bogus" }, "low")).toBe("low");
    expect(panelQuality("fresh", undefined, undefined)).toBe("medium");
  });

  it("stores a trimmed prompt of at most 2000 characters, and nothing for an empty one", () => {
    expect(writeNeuro("   ", "high")).toBeUndefined();
    expect(writeNeuro(`  ${"я".repeat(2100)} `, "high")).toEqual({ prompt: "я".repeat(2000), quality: "high" });
    expect(writeNeuro("кот", "weird")).toEqual({ prompt: "кот", quality: "medium" });
    expect([readNeuro(undefined), readNeuro({ prompt: 5, quality: "max" })]).toEqual([
      { prompt: "", quality: "medium" },
      { prompt: "", quality: "max" },
    ]);
  });
});

it("tells the model to keep inside the outline after a blank line", () => {
  expect(withMaskInstruction("  сделай небо синим \n")).toBe(
    "сделай небо синим\n\nРаботай только внутри области, обведённой контуром. Остальное изображение оставь без изменений. Контур — служебная разметка, не рисуй его в ответе.",
  );
});
