import { describe, expect, it, vi } from "vitest";
import { foldersAlive, weighFolder, type FolderDeps } from "./taskFolders";

function deps(over: Partial<FolderDeps> = {}): FolderDeps {
  return {
    alive: vi.fn(async () => false),
    exists: vi.fn(async (paths: string[]) => paths.map(() => true)),
    oldSize: vi.fn(async () => ({ doc_bytes: 10, media_bytes: 20, media_files: 2, cache_bytes: 5 })),
    filesWeigh: vi.fn(async () => ({ bytes: 1000 })),
    treeWeigh: vi.fn(async (dirs: string[]) => (dirs[0]!.endsWith("/cache") ? { files: 3, bytes: 300 } : { files: 10, bytes: 5000 })),
    ...over,
  };
}

const unit = { id: "u", root: "/w/Клип", file: "/w/Клип/Клип.qnproject" };

describe("task folder state", () => {
  it.each([
    ["the older marker", { alive: async () => true, exists: async () => [false] }, true],
    ["the work file", {}, true],
    ["neither", { exists: async () => [false] }, false],
    ["failing commands", { alive: () => Promise.reject(new Error("x")), exists: () => Promise.reject(new Error("y")) }, false],
  ])("alive by %s: %s", async (_, over, alive) => {
    expect((await foldersAlive([unit], deps(over as Partial<FolderDeps>))).get("u")).toBe(alive);
  });

  it("asks the work files in one call and the marker only where the file is gone", async () => {
    const d = deps({ exists: vi.fn(async (paths: string[]) => paths.map((p) => !p.includes("b"))) });
    const units = [unit, { id: "b", root: "/w/b", file: "/w/b/b.qnd" }, { id: "c", root: "/w/c" }];
    const states = await foldersAlive(units, d);
    expect([...states]).toEqual([["u", true], ["b", false], ["c", false]]);
    expect(d.exists).toHaveBeenCalledTimes(1);
    expect(d.alive).toHaveBeenCalledTimes(2);
  });
});

describe("weighing", () => {
  it("a current folder: the work file is the save, the rest less the cache is material", async () => {
    expect(await weighFolder(unit, deps())).toEqual({ save: 1000, media: 3700, files: 6, cache: 300 });
  });

  it("an older folder answers for itself", async () => {
    expect(await weighFolder(unit, deps({ alive: async () => true }))).toEqual({ save: 10, media: 20, files: 2, cache: 5 });
  });
});
