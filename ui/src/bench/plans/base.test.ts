import { describe, expect, it } from "vitest";
import { droppedFrames, scenarios, seekStats, supportReport, systemName } from "./base";

const labels = (filter: string | null, media = "") => scenarios(filter, media).map((s) => s.label);

describe("base benchmark scenarios", () => {
  it("the filters pick the pain-point boards or the timelines only", () => {
    expect(labels("Точка боли")).toHaveLength(7);
    const edits = labels("Монтаж");
    expect(edits).toHaveLength(12);
    expect(edits.slice(-2)).toEqual(["Монтаж: 8000 клипов на 20 дорожках", "Монтаж: 8000 клипов на 50 дорожках"]);
    expect(labels("gpu09x")).toEqual([]);
  });

  it("seeks in the samples only when the stand names a media folder", () => {
    expect(labels(null).filter((l) => l.startsWith("Головка"))).toEqual([]);
    expect(labels(null, "/media").slice(-2)).toEqual(["Головка: 1080p", "Головка: 4K"]);
    expect(labels(null, "/media")).toHaveLength(15 + 12 + 2 + 2);
  });
});

describe("base benchmark figures", () => {
  it("seek statistics: the median, the 95th percentile clamped to the last, −1 without seeks", () => {
    expect(seekStats([])).toEqual({ medianMs: -1, p95Ms: -1, worstMs: -1 });
    expect(seekStats([30, 10, 20])).toEqual({ medianMs: 20, p95Ms: 30, worstMs: 30 });
  });

  it("dropped frames count against a 13.33 ms period and never go below 0", () => {
    expect(droppedFrames({ frames: 100, avgMs: 26.66 })).toBe(100);
    expect(droppedFrames({ frames: 100, avgMs: 8 })).toBe(0);
  });

  it("the support text is the network report, the graphics report and a line feed", async () => {
    const net = "отчёт о сети\nсистема: Debian GNU/Linux 12\nвремя: 0";
    expect(systemName(net)).toBe("Debian GNU/Linux 12");
    expect(systemName("system: Windows 11\n")).toBe("Windows 11");
    let asked = "";
    const text = await supportReport(async () => net, async (system) => {
      asked = system;
      return "Графика";
    });
    expect(asked).toBe("Debian GNU/Linux 12");
    expect(text).toBe(`${net}\nГрафика\n`);
    expect(await supportReport(async () => Promise.reject(new Error("нет сети")))).toBe("отчёт не собрался: нет сети");
  });
});
