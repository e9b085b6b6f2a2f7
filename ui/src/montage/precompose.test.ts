import { describe, expect, it } from "vitest";
import { clipEnd } from "./cliptime";
import { clip } from "./fixture.test-util";
import { decompose, precompose } from "./ops/precompose";
import { copyFromProject, pasteIntoProject } from "./ops/buffer";
import { loadProject, workingTimeline } from "./project";

const project = () =>
  loadProject({
    v: 3,
    sources: [{ id: "m", name: "Кадр", duration: 10, hasVideo: true }],
    timelines: [
      {
        id: "P",
        name: "Главная",
        fps: 30,
        tracks: [{ id: "v1" }, { id: "v2" }, { id: "v3" }, { id: "a1", kind: "audio" }],
        clips: [clip("a", "v1", 2, 3, { sourceId: "m" }), clip("b", "v3", 4, 2, { sourceId: "m" }), clip("x", "v2", 0, 1, { sourceId: "m" })],
      },
    ],
  }).project;

describe("precompose and decompose", () => {
  it("moves the clips into a new trimmed composition in the precomposition folder and puts one clip in their place", () => {
    const out = precompose(project(), ["a", "b"]);
    const comp = out.project.timelines[1]!;
    expect(comp).toMatchObject({ name: "Кадр Comp 1", fps: 30, precomp: true });
    expect(out.project.compFolders.find((f) => f.id === comp.folderId)!.name).toBe("Прекомпозиции");
    expect(comp.tracks.map((t) => t.name)).toEqual(["Видео 1", "Видео 2", "Аудио 1"]);
    expect(comp.clips.map((c) => [c.id, c.at])).toEqual([["a", 0], ["b", 2]]);
    const parent = workingTimeline(out.project);
    const nest = parent.clips.find((c) => c.id === out.selection![0])!;
    expect([nest.trackId, nest.at, clipEnd(nest)]).toEqual(["v3", 2, 6]);
    expect(parent.clips.map((c) => c.id).sort()).toEqual([nest.id, "x"].sort());
    expect(precompose(out.project, ["x"]).project.timelines[2]!.name).toBe("Кадр Comp 2");
  });

  it("decomposes back at the clip's start and deletes the composition nothing else uses", () => {
    const pre = precompose(project(), ["a", "b"]);
    const out = decompose(pre.project, pre.selection![0]!);
    expect(out.toast).toBe("Разобрано. Композиция удалена.");
    expect(out.project.timelines).toHaveLength(1);
    expect(out.project.sources.some((s) => s.kind === "comp")).toBe(false);
    const back = workingTimeline(out.project).clips.filter((c) => c.id !== "x").map((c) => [c.trackId, c.at]).sort();
    expect(back).toEqual([["v1", 2], ["v2", 4]]);
  });

  it("names what a decomposed clip loses", () => {
    const pre = precompose(project(), ["a"]);
    const id = pre.selection![0]!;
    const p = { ...pre.project, timelines: pre.project.timelines.map((c) => (c.id === "P" ? { ...c, clips: c.clips.map((k) => (k.id === id ? { ...k, opacity: 0.5, in: 0.5 } : k)) } : c)) };
    expect(decompose(p, id).toast).toBe("Разобрано. Композиция удалена. Отброшено у клипа-композиции: прозрачность, подрезка");
  });

  it("pastes a nested composition under a fresh id and name, with its comp source", () => {
    const pre = precompose(project(), ["a", "b"]);
    const buf = copyFromProject(pre.project, pre.selection!, { projectId: "o1", name: "Первая" })!;
    expect(buf.comps!.map((c) => c.name)).toEqual(["Кадр Comp 1"]);
    const out = pasteIntoProject(pre.project, buf, 20);
    const copy = out.project.timelines.find((c) => c.name === "Кадр Comp 1 (2)")!;
    expect(copy.id).not.toBe(pre.project.timelines[1]!.id);
    expect(copy.clips.map((c) => c.id).some((id) => id === "a" || id === "b")).toBe(false);
    const pasted = workingTimeline(out.project).clips.find((c) => c.id === out.ids[0])!;
    expect(out.project.sources.find((s) => s.id === pasted.sourceId)).toMatchObject({ kind: "comp", compId: copy.id });
    expect(pasted.at).toBe(20);
  });
});
