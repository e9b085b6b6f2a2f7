import { beforeEach, describe, expect, it, vi } from "vitest";
import { createSession, emptyProject, normalizeSource } from "../../montage";
import type { EditorPage } from "../editorPages";
import { dismissFailedCards, jobCards, resetJobCardsForTests, startJobCard } from "./jobs";
import { interpretSource } from "./userJobs";

beforeEach(resetJobCardsForTests);

describe("job cards", () => {
  it("round progress, go when done or cancelled, and keep failures until removed", () => {
    const a = startJobCard("a.mp4");
    const b = startJobCard("b.mp4");
    const c = startJobCard("c.mp4");
    expect(jobCards().map((x) => [x.key, x.progress])).toEqual([["j1", -1], ["j2", -1], ["j3", -1]]);
    a.progress(0.4567);
    expect(jobCards()[0]!.progress).toBe(0.46);
    a.done();
    b.fail(new Error("x".repeat(200)));
    c.fail("probe: bad");
    expect(jobCards().map((x) => [x.key, x.error?.length, x.progress])).toEqual([["j2", 140, 0], ["j3", 10, 0]]);
    const d = startJobCard("d.mp4");
    d.fail("cancelled");
    expect(jobCards()).toHaveLength(2);
    dismissFailedCards();
    expect(jobCards()).toEqual([]);
  });
});

describe("re-interpretation job", () => {
  it("runs no encoder for the file's own values", async () => {
    const src = normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "a.mp4", duration: 3, fps: 25, hasVideo: true });
    const session = createSession({ ...emptyProject(), sources: [src] });
    const page = { key: "o:p", session, readOnly: false } as unknown as EditorPage;
    const run = vi.fn();
    expect(await interpretSource(page, "s", { fps: 25, alpha: "straight", loops: 1 }, run)).toBe(false);
    expect(run).not.toHaveBeenCalled();
    expect(session.canUndo()).toBe(false);
  });
});
