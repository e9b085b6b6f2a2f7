import { afterEach, describe, expect, it, vi } from "vitest";

// The import answers the project's own source for a file it has already (and adds nothing).
vi.mock("../sources/importer", async (real) => ({
  ...(await real<typeof import("../sources/importer")>()),
  importPaths: async (page: import("../editorPages").EditorPage) => page.session.project().sources.filter((s) => s.id === "known"),
}));
import { TOAST_EVENT } from "../../frame/notices/toast";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { ADJUST_TYPE, DISK_PATH_TYPE, GENERATOR_TYPE, handleDrop, TRANSITION_TYPE, type DropTarget } from "./drops";

afterEach(() => resetEditorPagesForTests());

const PROJECT = JSON.stringify({
  fps: 25,
  tracks: [
    { id: "v1", kind: "video" },
    { id: "v2", kind: "video", locked: true },
    { id: "a1", kind: "audio" },
  ],
  clips: [
    { id: "c1", trackId: "v1", at: 1, out: 2 },
    { id: "c2", trackId: "v1", at: 3, out: 2 },
  ],
});

const data = (type: string, value: string) => ({ types: [type], getData: (t: string) => (t === type ? value : "") }) as unknown as DataTransfer;
const at = (t: number, over: Partial<DropTarget> = {}): DropTarget => ({ trackId: "v1", newTrack: null, adjustAbove: null, clipId: null, adjustId: null, t, ...over });

function toasts(run: () => void): string[] {
  const seen: string[] = [];
  const take = (e: Event) => seen.push(String((e as CustomEvent).detail?.msg ?? ""));
  window.addEventListener(TOAST_EVENT, take);
  try {
    run();
  } finally {
    window.removeEventListener(TOAST_EVENT, take);
  }
  return seen;
}

describe("drops onto the timeline", () => {
  it("puts a transition on the nearest junction, or a fade at the head with its message", () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    handleDrop(page, data(TRANSITION_TYPE, "black"), at(2.9));
    expect(page.session.timeline().transitions).toMatchObject([{ aId: "c1", bId: "c2", type: "black" }]);
    const said = toasts(() => handleDrop(page, data(TRANSITION_TYPE, "black"), at(0.2)));
    expect(page.session.timeline().clips.find((c) => c.id === "c1")!.fadeIn).toBe(1);
    expect(said.join(" ")).toContain("начало дорожки");
  });

  it("says a dropped cross-dissolve was shortened, and why the timeline hatches it", () => {
    // 0.3 s of material past the junction on either side: a 1 s dissolve gets 0.6 s.
    const page = openEditorPage("u:p", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], sources: [{ id: "s", kind: "media", name: "a.mp4", duration: 2.3, hasVideo: true }], clips: [{ id: "a", trackId: "v1", sourceId: "s", at: 0, in: 0, out: 2 }, { id: "b", trackId: "v1", sourceId: "s", at: 2, in: 0.3, out: 2 }] }), () => undefined);
    const said = toasts(() => handleDrop(page, data(TRANSITION_TYPE, "cross"), at(2)));
    expect(page.session.timeline().transitions).toMatchObject([{ aId: "a", bId: "b", type: "cross" }]);
    expect(said).toEqual(["Переход укорочен: запаса кадров хватило не на всю длину. Штриховка на таймлайне — его настоящая длина."]);
  });

  it("places a dropped file the project already has from its existing source", async () => {
    const page = openEditorPage("u:p", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], sources: [{ id: "known", kind: "media", name: "a.mp4", duration: 3, hasVideo: true }], clips: [] }), () => undefined);
    handleDrop(page, data(DISK_PATH_TYPE, "/in/a.mp4"), at(2));
    await vi.waitFor(() => expect(page.session.timeline().clips.map((c) => [c.sourceId, c.at])).toEqual([["known", 2]]));
  });

  it("refuses a locked track and makes a new track in the new-track zone", () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    const said = toasts(() => handleDrop(page, data(GENERATOR_TYPE, "solid"), at(0, { trackId: "v2" })));
    expect(said.join(" ")).toContain("заперта");
    expect(page.session.timeline().clips).toHaveLength(2);
    handleDrop(page, data(GENERATOR_TYPE, "solid"), at(6.01, { trackId: null, newTrack: "video" }));
    const tl = page.session.timeline();
    const made = tl.clips.find((c) => c.gen?.type === "solid")!;
    expect(tl.tracks.filter((t) => t.kind === "video")).toHaveLength(3);
    expect(made.trackId).toBe(tl.tracks.filter((t) => t.kind === "video")[2]!.id);
    expect(made.at).toBe(6);
  });

  it("adds an adjustment layer on an adjustment row at the drop time", () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    handleDrop(page, { types: [ADJUST_TYPE], getData: () => "" } as unknown as DataTransfer, at(2, { trackId: null, adjustAbove: "v1" }));
    expect(page.session.timeline().adjust).toMatchObject([{ above: "v1", at: 2 }]);
  });
});
