import { describe, expect, it } from "vitest";
import { emptyProject, newComposition, normalizeSource, type MontageProject, type TimelineClip } from "../../montage";
import { copyComposition, duplicateComposition, pasteComposition } from "./compBuffer";

function scene(): MontageProject {
  const inner = newComposition({ id: "in", name: "Сцена" });
  const outer = newComposition({ id: "out", name: "Сцена" });
  const v = outer.tracks.find((t) => t.kind === "video")!.id;
  const clips = [
    { id: "a", trackId: v, at: 0, in: 0, out: 1, sourceId: "m" },
    { id: "b", trackId: v, at: 1, in: 0, out: 1, sourceId: "n", parentId: "a", plink: { x: { compId: "out", clipId: "a", param: "x" }, y: { compId: "else", clipId: "z", param: "y" } } },
    { id: "c", trackId: v, at: 2, in: 0, out: 1, sourceId: "cs" },
  ] as TimelineClip[];
  return {
    ...emptyProject(),
    sources: [
      normalizeSource({ id: "m", kind: "media", mediaId: "row1", name: "a.mp4", duration: 5 }),
      normalizeSource({ id: "n", kind: "media", mediaId: "row2", name: "b.mp4", duration: 5 }),
      normalizeSource({ id: "cs", kind: "comp", compId: "in", name: "Сцена", duration: 1 }),
    ],
    timelines: [{ ...outer, clips }, inner, newComposition({ id: "x2", name: "Сцена (2)" })],
    openComps: ["out"],
    activeId: "out",
  };
}

describe("composition buffer", () => {
  it("pastes as Сцена (3) with its nested composition, fresh ids and rewritten references", () => {
    const p = scene();
    const buf = copyComposition(p, "out", { projectId: "P", name: "Задача" })!;
    expect(buf.comps.map((c) => c.id)).toEqual(["out", "in"]);
    expect(buf.sources.map((s) => s.id).sort()).toEqual(["cs", "m", "n"]);
    const out = pasteComposition(p, buf, (m) => m, true);
    const root = out.project.timelines.find((c) => c.id === out.rootId)!;
    expect(root.name).toBe("Сцена (3)");
    expect(out.project.activeId).toBe(root.id);
    const nested = out.project.timelines.filter((c) => c.name === "Сцена");
    expect(nested).toHaveLength(3);
    const [a, b, c] = root.clips;
    expect(a!.id).not.toBe("a");
    expect(b!.parentId).toBe(a!.id);
    expect(b!.plink).toEqual({ x: { compId: root.id, clipId: a!.id, param: "x" } });
    const compSrc = out.project.sources.find((s) => s.id === c!.sourceId)!;
    expect(compSrc.kind).toBe("comp");
    expect(compSrc.compId).not.toBe("in");
  });

  it("from another project keeps only clips whose media the project has, and counts the rest", () => {
    const p = scene();
    const buf = copyComposition(p, "out", { projectId: "P", name: "Задача" })!;
    const target = { ...emptyProject(), sources: [normalizeSource({ id: "own", kind: "media", mediaId: "mine", name: "x.mp4", duration: 5 })] };
    const out = pasteComposition(target, buf, (m) => (m === "row1" ? "mine" : null));
    const root = out.project.timelines.find((c) => c.id === out.rootId)!;
    expect(out.skipped).toBe(1);
    expect(root.clips.find((c) => c.sourceId === "own")).toBeTruthy();
    expect(root.name).toBe("Сцена");
  });

  it("duplicates within the project, every source mapping to itself", () => {
    const out = duplicateComposition(scene(), "out");
    const root = out.project.timelines.find((c) => c.id === out.rootId)!;
    expect(root.clips.slice(0, 2).map((c) => c.sourceId)).toEqual(["m", "n"]);
    expect(out.project.sources.filter((s) => s.kind === "media")).toHaveLength(2);
  });
});
