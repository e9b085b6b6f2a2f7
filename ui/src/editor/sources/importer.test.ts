import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { normalizeSource, type MediaSource } from "../../montage";

let answer: (made: MediaSource | null) => void = () => undefined;
const makeSource = vi.fn((_row: Rec) => new Promise<MediaSource | null>((done) => (answer = done)));
vi.mock("./sourceOf", () => ({ existingSource: () => undefined, importableKind: () => false, makeSource: (row: Rec) => makeSource(row), rehomeRow: () => undefined }));
vi.mock("./jobs", () => ({ withJobCard: async (_name: string, work: () => Promise<unknown>) => work(), startJobCard: () => null }));

const { sourcesForRows } = await import("./importer");
const { openEditorPage, resetEditorPagesForTests } = await import("../editorPages");

afterEach(() => {
  resetEditorPagesForTests();
  makeSource.mockClear();
});

const made = normalizeSource({ id: "s9", kind: "media", mediaId: "m1", name: "a.mp4", duration: 2, hasVideo: true });
const page = (key: string) => openEditorPage(key, JSON.stringify({ v: 3, timelines: [], sources: [] }), () => undefined);

describe("the sources of media rows", () => {
  it("gives a row asked for again while its source is being made that same source, and makes the next ask anew", async () => {
    const p = page("u:p1");
    const first = sourcesForRows(p, [{ id: "m1", name: "a.mp4" }]);
    const second = sourcesForRows(p, [{ id: "m1", name: "a.mp4" }]);
    await Promise.resolve();
    answer(made);
    expect([await first, await second]).toEqual([[made], [made]]);
    expect(makeSource).toHaveBeenCalledTimes(1);
    const third = sourcesForRows(p, [{ id: "m1", name: "a.mp4" }]);
    await Promise.resolve();
    answer(null);
    expect(await third).toEqual([]);
    expect(makeSource).toHaveBeenCalledTimes(2);
  });

  it("makes a source of its own for the same row on another page", async () => {
    const a = sourcesForRows(page("u:p1"), [{ id: "m1" }]);
    await Promise.resolve();
    const done = answer;
    const b = sourcesForRows(page("u:p2"), [{ id: "m1" }]);
    await Promise.resolve();
    answer(made);
    done(made);
    await Promise.all([a, b]);
    expect(makeSource).toHaveBeenCalledTimes(2);
  });
});
