import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { addUnitHome, createUnitHome } from "./createUnitHome";

const doc = () => normalizeDocument({});

describe("createUnitHome", () => {
  it("makes a flat folder under the free name with a first document per area", async () => {
    const freeName = vi.fn(async () => "Ролик (2)");
    const create = vi.fn(async (parent: string, folder: string, stem: string) => ({ root: `${parent}/${folder}`, file: `${parent}/${folder}/${stem}.qnd`, folders: [] }));
    const { unit, pages, paths } = await createUnitHome(doc(), { name: "  Ролик ", dir: "/home/u/QN Veduzade" }, { freeName, create });
    expect(freeName).toHaveBeenCalledWith("/home/u/QN Veduzade", "Ролик");
    expect(create).toHaveBeenCalledWith("/home/u/QN Veduzade", "Ролик (2)", "Ролик", ["notes", "canvas", "edit", "three", "review"], true);
    expect(paths.root).toBe("/home/u/QN Veduzade/Ролик (2)");
    expect(unit).toMatchObject({ name: "Ролик", root: paths.root, file: paths.file, layout: "type", mediaMode: "originals" });
    expect((unit.tabs as { name: string; content: string }[]).map((x) => [x.name, x.content])).toEqual([
      ["Холст 1", '{"v":2,"items":[]}'],
      ["Монтаж 1", expect.stringContaining('"fps":25')],
      ["Сцена 1", '{"v":1,"objects":[],"activeId":null}'],
    ]);
    expect(pages.map((p) => [p.title, p.ownerKind, p.ownerId])).toEqual([["Ролик", "unit", unit.id]]);
  });

  it("stops with the folder alert when the free name cannot be learnt, adding nothing", async () => {
    const alert = vi.fn();
    const persist = vi.fn();
    const create = vi.fn();
    const id = await addUnitHome(
      { name: "Ролик", dir: "/x" },
      { getDoc: doc, persist, alert, create, freeName: async () => Promise.reject(new Error("нет доступа")), write: vi.fn() },
    );
    expect(id).toBeNull();
    expect(create).not.toHaveBeenCalled();
    expect(persist).not.toHaveBeenCalled();
    expect(alert).toHaveBeenCalledWith("Не вышло завести папку задачи: нет доступа");
  });

  it("adds the unit with an active tab, remembers the folder and writes the work file first", async () => {
    const persist = vi.fn();
    const write = vi.fn(async () => "f");
    const id = await addUnitHome(
      { name: "", dir: "/d", areas: ["canvas"] },
      { getDoc: doc, persist, write, freeName: async (_p, n) => n, create: async (p, f, s) => ({ root: `${p}/${f}`, file: `${p}/${f}/${s}.qnd`, folders: [] }) },
    );
    const next = persist.mock.calls[0]![0];
    const unit = next.units.find((u: { id: string }) => u.id === id);
    expect(unit).toMatchObject({ name: "Задача", file: "/d/Задача/Задача.qnd" });
    expect(next.settings.newProjectDir).toBe("/d");
    expect(next.workspaces.docs.tabs.at(-1)).toMatchObject({ kind: "unit", objectId: id, pageTabId: unit.tabs[0].id });
    expect(next.workspaces.docs.activeTabId).toBe(next.workspaces.docs.tabs.at(-1).id);
    expect(write).toHaveBeenCalledWith(next, unit);
  });
});
