// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument } from "../core/model/types";
import { appStore } from "../core/store/appStore";
import * as compMenu from "./comps/compMenu";
import { machineApi } from "../core/native/shell";
import { copyClips, cutClips, pastedFilePaths, pasteIntoPage } from "./clipBoard";
import { openEditorPage, resetEditorPagesForTests, setSelection, setTime } from "./editorPages";
import { setClipBuffer } from "../montage";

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

describe("pasting material of another project", () => {
  const withSource = JSON.stringify({
    v: 3,
    sources: [{ id: "s1", mediaId: "m1", duration: 10, hasAudio: false }],
    timelines: [{ id: "k", tracks: [{ id: "v1" }, { id: "a1", kind: "audio" }], clips: [{ id: "a", trackId: "v1", sourceId: "s1", at: 0, out: 2 }] }],
  });
  const useDocument = (media: KestrixDocument["media"]) => {
    const data = { ...defaultDocument(), projects: [{ id: "p" }, { id: "q" }], tasks: [{ id: "t", projectId: "p", title: "Т" }], media } as KestrixDocument;
    appStore.setState({ data, persist: (next: KestrixDocument) => appStore.setState({ data: next }) } as never);
  };
  afterEach(() => vi.restoreAllMocks());

  it("maps the media rows into this project, adding a fresh row once", async () => {
    vi.spyOn(compMenu, "bringOutsideFiles").mockResolvedValue(new Map());
    useDocument([{ id: "m1", projectId: "q", name: "a.mp4", extPath: "/disk/a.mp4" }]);
    const one = openEditorPage("o1:p1", withSource, () => undefined);
    const two = openEditorPage("t:p2", text(3), () => undefined);
    setSelection(one, ["a"]);
    await copyClips(one, { projectId: "q", name: "Другая" });
    expect(await pasteIntoPage(two)).toBe(true);
    const media = () => (appStore.getState().data as KestrixDocument).media;
    const fresh = media().find((r) => r.projectId === "p")!;
    expect(fresh).toMatchObject({ homeId: "t", extPath: "/disk/a.mp4" });
    expect(two.session.project().sources.map((s) => s.mediaId)).toEqual([fresh.id]);
    // A second paste finds the row made by the first.
    expect(await pasteIntoPage(two)).toBe(true);
    expect(media()).toHaveLength(2);
    expect(two.session.project().sources).toHaveLength(1);
  });

  it("leaves rows of the same project as they are, and a refused file dialog pastes nothing", async () => {
    const bring = vi.spyOn(compMenu, "bringOutsideFiles");
    useDocument([{ id: "m1", projectId: "p", name: "a.mp4" }]);
    const one = openEditorPage("o1:p1", withSource, () => undefined);
    const two = openEditorPage("t:p2", text(3), () => undefined);
    setSelection(one, ["a"]);
    await copyClips(one, { projectId: "p", name: "Своя" });
    expect(await pasteIntoPage(two)).toBe(true);
    expect(bring).not.toHaveBeenCalled();
    expect(two.session.project().sources.map((s) => s.mediaId)).toEqual(["m1"]);
    await copyClips(one, { projectId: "q", name: "Другая" });
    bring.mockResolvedValue(null);
    const before = two.session.timeline().clips.length;
    expect(await pasteIntoPage(two)).toBe(false);
    expect(two.session.timeline().clips).toHaveLength(before);
  });
});

describe("files on the system clipboard", () => {
  it("counts only media copied outside since the editor's own copy; the buffer paste still runs", async () => {
    let seq = 1;
    vi.spyOn(machineApi, "clipboardSeq").mockImplementation(async () => seq);
    vi.spyOn(machineApi, "readClipboardFilePaths").mockResolvedValue(["/x/a.mp4", "/x/notes.txt", "/x/b.WAV"]);
    const one = openEditorPage("o1:p1", text(3), () => undefined);
    setSelection(one, ["a"]);
    await copyClips(one, { projectId: "o1", name: "Первая" });
    expect(await pastedFilePaths()).toEqual([]);
    seq = 2;
    expect(await pastedFilePaths()).toEqual(["/x/a.mp4", "/x/b.WAV"]);
    expect(await pasteIntoPage(one)).toBe(true);
    expect(one.session.timeline().clips).toHaveLength(2);
    vi.restoreAllMocks();
  });
});
