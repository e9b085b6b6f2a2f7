import { afterEach, describe, expect, it, vi } from "vitest";
import { openEditorPage, resetEditorPagesForTests, type EditorPage } from "../editorPages";
import { clipEnd, normalizeSource } from "../../montage";

const chosen = vi.hoisted(() => ({ path: null as string | null, imported: [] as string[] }));
vi.mock("../../core/native/projects", async (real) => ({
  ...(await real<typeof import("../../core/native/projects")>()),
  fileDialogApi: { pickOpenFile: async () => chosen.path },
}));
// The import adds a 10 s video source for the chosen file, as the project panel's import does.
vi.mock("../sources/importer", async (real) => ({
  ...(await real<typeof import("../sources/importer")>()),
  importPaths: async (page: EditorPage, paths: string[]) => {
    chosen.imported.push(...paths);
    const src = normalizeSource({ id: "fresh", kind: "media", name: "new.mp4", path: paths[0], duration: 10, hasVideo: true, hasAudio: false });
    const project = page.session.project();
    page.session.commitProject({ ...project, sources: [...project.sources, src] });
    return [src];
  },
}));

import { replaceClipMedia } from "./actions";

afterEach(() => (resetEditorPagesForTests(), (chosen.path = null), (chosen.imported.length = 0)));

const PROJECT = JSON.stringify({
  v: 3,
  timelines: [
    {
      id: "c",
      fps: 25,
      tracks: [{ id: "v1", kind: "video" }],
      clips: [{ id: "a", trackId: "v1", sourceId: "old", at: 2, in: 0, out: 4 }],
    },
  ],
  sources: [{ id: "old", kind: "media", name: "old.mp4", duration: 4, hasVideo: true }],
});

describe("replace media", () => {
  it("puts the chosen file in the clip's place, ending where it ended, and selects it", async () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    chosen.path = "/in/new.mp4";
    await replaceClipMedia(page, "a");
    const clips = page.session.timeline().clips;
    expect(clips.map((c) => [c.sourceId, c.trackId, c.at, clipEnd(c)])).toEqual([["fresh", "v1", 2, 6]]);
    expect(page.selection).toEqual([clips[0]!.id]);
  });

  it("changes nothing when the dialog is dismissed", async () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    await replaceClipMedia(page, "a");
    expect(chosen.imported).toEqual([]);
    expect(page.session.timeline().clips.map((c) => c.id)).toEqual(["a"]);
  });
});
