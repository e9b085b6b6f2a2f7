import { describe, expect, it } from "vitest";
import { clipEnd } from "./cliptime";
import { clip, tl } from "./fixture.test-util";
import { rippleTrim, rollEdit, sourceEdit, trimPrevious } from "./ops/edits";

const spans = (t: ReturnType<typeof tl>, track: string) =>
  t.clips.filter((c) => c.trackId === track).sort((a, b) => a.at - b.at).map((c) => [+c.at.toFixed(3), +clipEnd(c).toFixed(3)]);
const SRC = [{ id: "m", duration: 2, hasVideo: true }, { id: "long", duration: 10, hasVideo: true }];

describe("source edits", () => {
  it("insert splits what crosses the playhead and shifts the rest by the source length", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 0, 4, { sourceId: "long" }), clip("b", "v2", 5, 1)] });
    const out = sourceEdit(t, "insert", "m", [], 1);
    expect(spans(out.tl, "v1")).toEqual([[0, 1], [1, 3], [3, 6]]);
    expect(spans(out.tl, "v2")).toEqual([[7, 8]]);
    expect(out.ids).toHaveLength(1);
  });

  it("overwrite cuts what lies under it; replace ends where the old clip ended", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 0, 4, { sourceId: "long" })] });
    expect(spans(sourceEdit(t, "overwrite", "m", [], 1).tl, "v1")).toEqual([[0, 1], [1, 3], [3, 4]]);
    const short = tl({ sources: SRC, clips: [clip("a", "v1", 1, 1.5, { sourceId: "m" })] });
    expect(spans(sourceEdit(short, "replace", "long", ["a"], 0).tl, "v1")).toEqual([[1, 2.5]]);
    expect(sourceEdit(short, "replace", "long", [], 0).toast).toBe("Выделите клип, который заменить, — на дорожке того же рода");
    expect(sourceEdit(short, "insert", null, [], 0).toast).toBe("Выберите файл в «Медиа»");
  });
});

describe("trim previous, ripple and roll", () => {
  it("trim previous cuts from the latest start under the playhead and closes the space", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 0, 2, { sourceId: "long" }), clip("b", "v1", 2, 4, { sourceId: "long" }), clip("c", "v1", 6, 1)] });
    const out = trimPrevious(t, [], 3);
    expect(out.playhead).toBe(2);
    expect(spans(out.tl, "v1")).toEqual([[0, 2], [2, 5], [5, 6]]);
    expect(trimPrevious(t, [], 2.01).toast).toBe("Под плейхедом нет клипа — срезать нечего");
  });

  it("ripple trim of a right edge moves what follows by the change", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 0, 4, { sourceId: "long" }), clip("b", "v1", 4, 1), clip("x", "v2", 6, 1)] });
    const out = rippleTrim(t, "a", "right", 3).tl;
    expect(spans(out, "v1")).toEqual([[0, 3], [3, 4]]);
    expect(spans(out, "v2")).toEqual([[5, 6]]);
    const left = rippleTrim(t, "a", "left", 1).tl;
    expect(spans(left, "v1")).toEqual([[0, 3], [3, 4]]);
  });

  it("roll moves the junction of two touching clips", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 0, 4, { sourceId: "long" }), clip("b", "v1", 4, 4, { in: 2, out: 6, sourceId: "long" })] });
    expect(spans(rollEdit(t, "a", 3).tl, "v1")).toEqual([[0, 3], [3, 8]]);
    expect(spans(rollEdit(t, "a", 5).tl, "v1")).toEqual([[0, 5], [5, 8]]);
  });
});
