import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { normalizeSource, type MediaSource } from "../../montage";

let answer: (made: MediaSource[]) => void = () => undefined;
const sourcesForRows = vi.fn((_page: unknown, _rows: Rec[]) => new Promise<MediaSource[]>((done) => (answer = done)));
vi.mock("./importer", () => ({ sourcesForRows: (page: unknown, rows: Rec[]) => sourcesForRows(page, rows) }));

const { pickPanelItem } = await import("./pickItem");
const { pickedSource } = await import("../timeline/picked");
const { openEditorPage, resetEditorPagesForTests } = await import("../editorPages");

afterEach(() => {
  resetEditorPagesForTests();
  sourcesForRows.mockClear();
});

const CONTENT = JSON.stringify({ v: 3, timelines: [], sources: [{ id: "s1", kind: "media", mediaId: "m1", name: "a.mp4", duration: 3 }] });
const clip = (id: string, mediaId: string) => normalizeSource({ id, kind: "media", mediaId, name: `${mediaId}.mp4`, duration: 2, hasVideo: true });
const page = (readOnly = false) => Object.assign(openEditorPage(`u:p${readOnly ? "r" : ""}`, CONTENT, () => undefined), { readOnly });

describe("picking a panel item for the insert edits", () => {
  it("picks a known source at once and makes none", async () => {
    const p = page();
    expect(await pickPanelItem(p, "s1", { id: "m1", name: "a.mp4" })).toBe("s1");
    expect(sourcesForRows).not.toHaveBeenCalled();
    expect(pickedSource(p)).toBe("s1");
  });

  it("makes a row's source without an undo step and picks it", async () => {
    const p = page();
    const done = pickPanelItem(p, null, { id: "m2", name: "b.mp4" });
    expect(pickedSource(p)).toBeNull();
    answer([clip("s2", "m2")]);
    expect(await done).toBe("s2");
    expect(pickedSource(p)).toBe("s2");
    expect(p.session.project().sources.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(p.session.canUndo()).toBe(false);
  });

  it("keeps a later pick and a source made meanwhile by a second click", async () => {
    const p = page();
    const first = pickPanelItem(p, null, { id: "m2", name: "b.mp4" });
    const reply = answer;
    const second = pickPanelItem(p, null, { id: "m2", name: "b.mp4" });
    answer([clip("s2", "m2")]);
    await second;
    reply([clip("s3", "m2")]);
    expect(await first).toBeNull();
    expect(p.session.project().sources.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(pickedSource(p)).toBe("s2");
  });

  it.each([
    ["a read-only page", true, { id: "m2", name: "b.mp4" }],
    ["a file that is no picture or sound", false, { id: "m3", name: "model.glb" }],
  ])("makes nothing on %s", async (_what, readOnly, row) => {
    const p = page(readOnly);
    expect(await pickPanelItem(p, null, row)).toBeNull();
    expect(sourcesForRows).not.toHaveBeenCalled();
  });
});
