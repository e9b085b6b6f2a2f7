import { afterEach, describe, expect, it, vi } from "vitest";
import { copyClips, cutClips, pasteIntoPage } from "./clipBoard";
import { openEditorPage, resetEditorPagesForTests, setSelection, setTime } from "./editorPages";
import { setClipBuffer } from "./montage";

afterEach(() => {
  resetEditorPagesForTests();
  setClipBuffer(null);
});

const text = (v: number) =>
  JSON.stringify({ v, timelines: [{ id: "k", tracks: [{ id: "v1" }, { id: "a1", kind: "audio" }], clips: [{ id: "a", trackId: "v1", at: 1, out: 2 }] }] });

describe("clip buffer across edit pages", () => {
  it("copies on one page and pastes on another at its playhead; cut removes", async () => {
    const one = openEditorPage("o1:p1", text(3), () => undefined);
    const two = openEditorPage("o2:p2", text(3), () => undefined);
    setSelection(one, ["a"]);
    expect(await copyClips(one, { projectId: "o1", name: "Первая" })).toBe(true);
    setTime(two, 5);
    expect(await pasteIntoPage(two)).toBe(true);
    const pasted = two.session.timeline().clips.filter((c) => c.id !== "a");
    expect(pasted.map((c) => c.at)).toEqual([5]);
    expect(two.selection).toEqual(pasted.map((c) => c.id));
    expect(await cutClips(one, { projectId: "o1", name: "Первая" })).toBe(true);
    expect(one.session.timeline().clips).toHaveLength(0);
  });

  it("a read-only page refuses the paste", async () => {
    const toast = vi.fn();
    window.addEventListener("qn-toast", toast);
    const one = openEditorPage("o1:p1", text(3), () => undefined);
    const ro = openEditorPage("o3:p3", text(4), () => undefined);
    setSelection(one, ["a"]);
    await copyClips(one, { projectId: "o1", name: "Первая" });
    expect(await pasteIntoPage(ro)).toBe(false);
    expect(ro.session.timeline().clips).toHaveLength(1);
    window.removeEventListener("qn-toast", toast);
    expect(toast).toHaveBeenCalled();
  });
});
