import { describe, expect, it, vi } from "vitest";
import { clip } from "./fixture.test-util";
import { loadProject, workingTimeline } from "./project";
import { createSession, UNDO_LIMIT } from "./session";
import { moveClips } from "./ops/move";
import { splitClips, trimClipEdge } from "./ops/clips";
import { precompose } from "./ops/precompose";

const project = () =>
  loadProject({ v: 3, timelines: [{ id: "k", tracks: [{ id: "v1" }, { id: "v2" }, { id: "a1", kind: "audio" }], clips: [clip("a", "v1", 0, 2), clip("b", "v1", 2, 2)], transitions: [{ aId: "a", bId: "b", type: "black", trackId: "v1" }] }] }).project;

describe("edit session", () => {
  it.each([
    // A click on the new edge: a trim to where the edge already is.
    ["a click on the split's edge", (tl: ReturnType<typeof workingTimeline>) => trimClipEdge(tl, tl.clips.find((c) => c.id !== "a" && c.id !== "b" && c.trackId === "v1")!.id, "left", 1).tl],
    // A drag let go where it began, and a commit of the timeline as it is.
    ["a move by nothing", (tl: ReturnType<typeof workingTimeline>) => moveClips(tl, ["b"], { dt: 0, release: true }).tl],
    ["the timeline as it is, copied", (tl: ReturnType<typeof workingTimeline>) => structuredClone(tl)],
  ])("the first undo after a split undoes the split, whatever changed nothing in between: %s", (_, noop) => {
    const s = createSession(project());
    const start = s.timeline();
    s.commit(splitClips(s.timeline(), ["a"], 1).tl);
    expect(s.timeline().clips).toHaveLength(3);
    s.commit(noop(s.timeline()));
    expect(s.timeline().clips).toHaveLength(3);
    expect(s.undo()).toBe(true);
    expect(s.timeline().clips.map((c) => [c.id, c.at, c.out])).toEqual(start.clips.map((c) => [c.id, c.at, c.out]));
    expect(s.canUndo()).toBe(false);
  });

  it("a drag that comes back to where it began is no step, one that ends elsewhere is one", () => {
    const s = createSession(project());
    const base = s.timeline();
    s.commit(moveClips(base, ["b"], { dt: 1, release: false }).tl, { live: true });
    s.commit(moveClips(base, ["b"], { dt: 0, release: true }).tl);
    expect(s.canUndo()).toBe(false);
    s.commit(moveClips(base, ["b"], { dt: 1, release: false }).tl, { live: true });
    s.commit(moveClips(base, ["b"], { dt: 1, release: true }).tl);
    expect(s.canUndo()).toBe(true);
  });

  it("makes one undo step of a whole drag and restores the state before it", () => {
    const log = vi.fn();
    const changed = vi.fn();
    const s = createSession(project(), { log, changed });
    const start = s.project();
    const base = s.timeline();
    for (const dt of [0.4, 0.8, 1.2, 1.6, 2, 3]) s.commit(moveClips(base, ["b"], { dt, release: false }).tl, { live: true });
    expect(s.timeline().transitions).toHaveLength(0);
    s.commit(s.timeline());
    expect(log.mock.calls.filter((c) => c[0] === "cmd")).toEqual([["cmd", "edit.change", undefined]]);
    expect(changed).toHaveBeenCalledTimes(7);
    expect(s.undo()).toBe(true);
    expect(s.project()).toBe(start);
    expect(s.canUndo()).toBe(false);
    expect(s.redo()).toBe(true);
    expect(s.timeline().clips.find((c) => c.id === "b")!.at).toBe(5);
    expect(log).toHaveBeenCalledWith("undo", "edit.undo");
    expect(log).toHaveBeenCalledWith("redo", "edit.redo");
  });

  it("reports removed transitions and logs added clips", () => {
    const toast = vi.fn();
    const log = vi.fn();
    const s = createSession(project(), { toast, log });
    s.commit(moveClips(s.timeline(), ["b"], { dt: 1 }).tl);
    expect(toast).toHaveBeenCalledWith("Переход снят: клипы больше не смежны. Ctrl+Z вернёт");
    s.commit(splitClips(s.timeline(), ["a"], 1).tl);
    expect(log).toHaveBeenLastCalledWith("cmd", "clip.add", { n: 1 });
  });

  it("keeps at most 64 steps and drops redo on a new change", () => {
    const s = createSession(project());
    for (let i = 0; i < UNDO_LIMIT + 5; i++) s.commit(moveClips(s.timeline(), ["b"], { dt: 1 }).tl);
    let n = 0;
    while (s.undo()) n++;
    expect(n).toBe(UNDO_LIMIT);
    s.commit(moveClips(s.timeline(), ["b"], { dt: 1 }).tl);
    expect(s.canRedo()).toBe(false);
  });

  it("shares one step across a keyframe-drag token", () => {
    const s = createSession(project());
    s.commit(moveClips(s.timeline(), ["b"], { dt: 1 }).tl, { token: "k1" });
    s.commit(moveClips(s.timeline(), ["b"], { dt: 1 }).tl, { token: "k1" });
    expect(s.undo()).toBe(true);
    expect(s.canUndo()).toBe(false);
  });

  it("refuses every change of a read-only project with the warning", () => {
    const toast = vi.fn();
    const changed = vi.fn();
    const start = project();
    const s = createSession(start, { readOnly: true, toast, changed });
    expect(s.commit(workingTimeline(start))).toBe(false);
    expect(s.undo()).toBe(false);
    expect(toast).toHaveBeenCalledWith(expect.stringMatching(/^Этот проект сохранён более новой версией/));
    expect(changed).not.toHaveBeenCalled();
    expect(s.project()).toBe(start);
  });

  it("commits a precompose as one step that undo takes back", () => {
    const s = createSession(project());
    const start = s.project();
    expect(s.commitProject(precompose(s.project(), ["a"]).project)).toBe(true);
    expect(s.project().timelines).toHaveLength(2);
    expect(s.undo()).toBe(true);
    expect(s.project()).toBe(start);
  });
});
