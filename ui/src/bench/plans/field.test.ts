import { describe, expect, it } from "vitest";
import { workingTimeline } from "./exports";
import { familyWords } from "../select";
import { filterGrid, filterMpx, filterVerdict, MPX_LIMIT, notesPages, picturesMb, realClipsDoc, SOAK_PARTS, soakSummary, type FilterRow } from "./field";

describe("real content plan", () => {
  it("prices a filter combination in megapixels and skips the ones past the limit", () => {
    expect(filterMpx(200, 150, 1, 1)).toBe(0.17);
    expect(filterMpx(1412, 957, 0, 1000)).toBe(0);
    expect(filterMpx(1412, 957, 1, 1000)).toBeGreaterThan(MPX_LIMIT);
    expect(filterMpx(200, 150, 3, 1000)).toBe(514.8);
    expect(filterMpx(200, 150, 5, 1000)).toBeGreaterThan(MPX_LIMIT);
  });

  it("lays the filter grid out in square columns with the gap", () => {
    const items = filterGrid(10, 200, 150, 2, false).items as { id: string; x: number; y: number; effects: unknown[] }[];
    expect(items.map((i) => [i.x, i.y]).slice(0, 5)).toEqual([[0, 0], [240, 0], [480, 0], [720, 0], [0, 190]]);
    expect(items[9]!.id).toBe("x9");
    expect(items.every((i) => i.effects.length === 2)).toBe(true);
  });

  it("finds the cheapest row on screen that broke 16 ms and the dearest that held", () => {
    const rows: FilterRow[] = [
      { mpx: 10, count: 10, drawn: 10, avgMs: 12, zoomAvgMs: 15 },
      { mpx: 40, count: 10, drawn: 5, avgMs: 14, zoomAvgMs: 20 },
      { mpx: 90, count: 10, drawn: 10, avgMs: 30, zoomAvgMs: 30 },
      { mpx: 900, count: 1000, skipped: "слишком велико для замера" },
      { mpx: 5, count: 10, error: "упало" },
    ];
    const { broke, held } = filterVerdict(rows);
    expect(rows.map((r) => r.mpxOnScreen)).toEqual([10, 20, 90, undefined, undefined]);
    expect(broke).toBe(rows[1]);
    expect(held).toBe(rows[0]);
    expect(filterVerdict([rows[3]!]).held).toBeNull();
  });

  it("sizes the picture memory at 16:9 in MiB", () => {
    expect([picturesMb(100, 1024), picturesMb(500, 3840)]).toEqual([225, 15820]);
  });

  it("puts each real clip on a track of its own at the start", () => {
    const tl = workingTimeline(realClipsDoc("bclip1", 3));
    expect(tl.clips.map((c) => [c.id, c.trackId, c.at, c.in, c.out, c.muted])).toEqual([
      ["c0", "t0", 0, 0, 6, true],
      ["c1", "t1", 0, 0, 6, true],
      ["c2", "t2", 0, 0, 6, true],
    ]);
  });

  it("shares the pictures between all notes pages, titled from one", () => {
    const pages = notesPages(2, ["media://a", "media://b"], "2026-01-01T00:00:00.000Z");
    expect(pages.map((p) => [p.id, p.title, p.ownerKind, p.parentId])).toEqual([["np0", "Нота 1", null, null], ["np1", "Нота 2", null, null]]);
    const blocks = JSON.parse(String(pages[0]!.content)) as { type: string; props: { url?: string; previewWidth?: number } }[];
    expect(blocks.filter((b) => b.type === "image").map((b) => [b.props.url, b.props.previewWidth])).toEqual([["media://a", 512], ["media://b", 512]]);
  });
});

describe("laptop plan", () => {
  it("runs the twenty-minute soaks only when named", () => {
    const all = familyWords("laptop", "laptop", SOAK_PARTS);
    expect([all("laptop:floor"), all("laptop:soak"), all("laptop:soakheavy")]).toEqual([true, false, false]);
    const named = familyWords("laptop:soak", "laptop", SOAK_PARTS);
    expect([named("laptop:floor"), named("laptop:soak"), named("laptop:soakheavy")]).toEqual([false, true, false]);
  });

  it("measures the soak's growth from its first row to its last", () => {
    const smi = (tempC: string) => ({ name: "gpu", usedMb: "", totalMb: "", tempC, clockMhz: "", clockMaxMhz: "", utilPct: "", powerW: "" });
    expect(soakSummary([{ minute: 0, avgMs: 16, smi: smi("50") }, { minute: 1, avgMs: 18, smi: null }, { minute: 2, avgMs: 20, smi: smi("71") }])).toEqual({ growPct: 25, tempFirst: "50", tempLast: "71" });
    expect(soakSummary([])).toEqual({ growPct: null, tempFirst: null, tempLast: null });
  });
});
