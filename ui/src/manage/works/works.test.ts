import { describe, expect, it } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { moveProjectToFolder, moveProjectToSharedStore, projectFolderName, type FolderCommands } from "./projectFolders";
import { bindUnit, worksTree } from "./worksModel";

const docOf = (over: Partial<Record<string, unknown>> = {}) =>
  ({ projects: [], tasks: [], notes: [], units: [], media: [], settings: {}, ...over }) as unknown as KestrixDocument;

function fakeCommands(existing: string[] = []) {
  const calls: string[] = [];
  const cmd: FolderCommands = {
    getFolderPath: async (id) => `/store/${id}`,
    ensureFolder: async (id, name) => (calls.push(`ensure ${id} ${name}`), `/store/${name}`),
    defaultFolders: async (root) => (calls.push(`defaults ${root}`), []),
    moveTree: async (src, dest) => (calls.push(`move ${src} -> ${dest}`), 3),
    rootsExist: async (roots) => roots.map((r) => existing.includes(r)),
  };
  return { cmd, calls };
}

describe("works tree", () => {
  const doc = (appMode: string) =>
    docOf({
      projects: [{ id: "d", name: "Студия" }, { id: "p", name: "Клип", parentId: "d" }],
      tasks: [{ id: "t", title: "Монтаж", projectId: "p", slots: [{ id: "s1", date: "2026-03-01" }, { id: "s2", date: "2026-03-03" }] }],
      units: [{ id: "u", name: "Сборка", projectId: "p", root: "/gone" }, { id: "x", name: "", root: "/here" }],
      settings: { appMode },
    });

  it("the manage mode shows work items, a lost root and the group without a direction; design mode hides them", () => {
    const rows = worksTree(doc("manage"), new Map([["/gone", false], ["/here", true]]));
    const clip = rows[0]!.children[0]!;
    expect(clip.children.map((r) => r.label)).toEqual(["Монтаж · 2 отрезка", "Сборка · связь потеряна"]);
    expect(rows.map((r) => r.label)).toEqual(["Студия", "Без направления"]);
    expect(rows[1]!.children.map((r) => r.label)).toEqual(["Задача"]);
    const design = worksTree(doc("design"), new Map());
    expect(design.map((r) => r.label)).toEqual(["Студия"]);
    expect(design[0]!.children[0]!.children.map((r) => r.kind)).toEqual(["task"]);
  });

  it("binding a work item to its own project changes nothing", () => {
    const d = doc("manage");
    expect(bindUnit(d, "u", "p")).toBeNull();
    expect(bindUnit(d, "gone", "p")).toBeNull();
    expect((bindUnit(d, "u", "d")!.units as Rec[])[0]!.projectId).toBe("d");
  });
});

describe("project folders", () => {
  it.each([
    ["../x", ".._x"],
    ["a/b\\c", "a_b_c"],
    ["..", "Проект"],
    [".", "Проект"],
    ["  ", "Проект"],
    ["Клип", "Клип"],
  ])("%j is kept in the folder as %j", (name, folder) => expect(projectFolderName(name)).toBe(folder));

  it("a project named ../x moves into the chosen folder and nowhere else", async () => {
    const { cmd, calls } = fakeCommands(["/store/p"]);
    const project = { id: "p", name: "../x" };
    const out = await moveProjectToFolder(docOf({ projects: [project] }), project, "/work/", cmd);
    expect(calls).toEqual(["defaults /work/", "move /store/p -> /work/.._x"]);
    expect(out.doc.projects[0]).toMatchObject({ storageMode: "folder", folderPath: "/work/" });
    expect(out.note).toBe("«../x» → /work/; перенесено файлов: 3");
  });

  it("no files are moved when the old folder does not exist", async () => {
    const { cmd, calls } = fakeCommands([]);
    const project = { id: "p", name: "Клип" };
    const out = await moveProjectToFolder(docOf({ projects: [project] }), project, "/work", cmd);
    expect([calls, out.note]).toEqual([["defaults /work"], "«Клип» → /work"]);
  });

  it("switching to the shared store when already there writes nothing", async () => {
    const { cmd, calls } = fakeCommands();
    const project = { id: "p", name: "Клип", storageMode: "shared" };
    const out = await moveProjectToSharedStore(docOf({ projects: [project] }), project, cmd);
    expect([calls, out.note]).toEqual([[], "«Клип» — общее хранилище"]);
  });

  it("from a dedicated folder the chain is made from the top and the files are moved; a failure keeps the mode change", async () => {
    const { cmd, calls } = fakeCommands();
    const projects = [{ id: "d", name: "Студия" }, { id: "p", name: "Клип", parentId: "d", storageMode: "folder", folderPath: "/work" }];
    const out = await moveProjectToSharedStore(docOf({ projects }), projects[1]!, cmd);
    expect(calls).toEqual(["ensure d Студия", "ensure p Клип", "move /work/Клип -> /store/Клип"]);
    expect([out.note, out.doc.projects[1]!.storageMode, out.doc.projects[1]!.folderPath]).toEqual(["«Клип» — общее хранилище, перенесено: 3", "shared", null]);
    const failing = { ...cmd, moveTree: async () => Promise.reject(new Error("диск полон")) };
    const bad = await moveProjectToSharedStore(docOf({ projects }), projects[1]!, failing);
    expect([bad.note, bad.doc.projects[1]!.storageMode]).toEqual(["Режим сменён, файлы остались на месте: диск полон", "shared"]);
  });
});
