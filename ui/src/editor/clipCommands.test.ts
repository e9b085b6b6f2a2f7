import { afterEach, describe, expect, it } from "vitest";
import { pendingConfirm } from "../frame/notices/confirm";
import { freezeClipAtPlayhead, reverseClip, timeRemapClip } from "./clipCommands";
import { openEditorPage, resetEditorPagesForTests } from "./editorPages";
import { storeReversedCopy } from "../montage";
import { clip, tl } from "../montage/fixture.test-util";

afterEach(() => resetEditorPagesForTests());

// A clip with speed keys converts only approximately; one without converts exactly.
const project = (speedKeys: boolean) =>
  JSON.stringify({
    v: 3,
    sources: [{ id: "m", duration: 20, hasVideo: true }],
    timelines: [
      {
        id: "k",
        tracks: [{ id: "v1" }],
        clips: [{ id: "a", trackId: "v1", sourceId: "m", at: 0, in: 0, out: 8, ...(speedKeys ? { kf: { speed: [{ t: 0, v: 1, ki: "lin", eo: [0.33, 0], ei: [0.33, 0] }, { t: 8, v: 3, ki: "lin", eo: [0.33, 0], ei: [0.33, 0] }] } } : {}) }],
      },
    ],
  });
const remapped = (page: ReturnType<typeof openEditorPage>) => page.session.timeline().clips[0]!.kf?.remap;

describe("time remap from an edit page", () => {
  it.each([
    ["the user agrees", true],
    ["the user declines", false],
  ])("an approximate conversion asks first: %s", async (_name, agree) => {
    const page = openEditorPage("o:p", project(true), () => undefined);
    const done = timeRemapClip(page, "a");
    await Promise.resolve();
    expect(remapped(page)).toBeUndefined();
    pendingConfirm()!.answer(agree);
    expect(await done).toBe(agree);
    expect(remapped(page) !== undefined).toBe(agree);
  });

  it("an exact conversion and the freeze at the playhead commit without asking", async () => {
    const page = openEditorPage("o:p", project(false), () => undefined);
    expect(await timeRemapClip(page, "a")).toBe(true);
    expect(pendingConfirm()).toBeNull();
    page.time = 2;
    expect(await freezeClipAtPlayhead(page, "a")).toBe(true);
    expect(remapped(page)).toEqual([expect.objectContaining({ v: 2, ki: "hold" })]);
  });
});

describe("reversed copies", () => {
  it("turning reverse on commits at once", async () => {
    const page = openEditorPage("o:p", project(false), () => undefined);
    expect(await reverseClip(page, "a")).toBe(true);
    expect(page.session.timeline().clips[0]!.reverse).toBe(true);
  });

  it("a ready copy lands only while the clip still plays that stretch backwards", () => {
    const t = tl({ clips: [clip("a", "v1", 0, 4, { reverse: true, in: 1, out: 5 })] });
    const copy = { path: "/r.mp4", in: 1, out: 5 };
    expect(storeReversedCopy(t, "a", copy).tl.clips[0]!.revProxy).toEqual(copy);
    expect(storeReversedCopy(t, "a", { ...copy, out: 4 }).tl).toBe(t);
    const forward = tl({ clips: [clip("a", "v1", 0, 4, { in: 1, out: 5 })] });
    expect(storeReversedCopy(forward, "a", copy).tl).toBe(forward);
  });
});
