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

  it("stops with the folder's reason when the free name cannot be learnt, adding nothing", async () => {
    const persist = vi.fn();
    const create = vi.fn();
    const done = await addUnitHome(
      { name: "Ролик", dir: "/x" },
      { getDoc: doc, persist, create, home: async () => "/h", freeName: async () => Promise.reject(new Error("нет доступа")), write: vi.fn() },
    );
    expect(done).toEqual({ ok: false, error: "Не вышло завести папку задачи: нет доступа" });
    expect(create).not.toHaveBeenCalled();
    expect(persist).not.toHaveBeenCalled();
  });

  // The default place is made only when the project goes there; a folder the user chose is left as it is.
  it.each([
    ["the default place", "/home/u/Documents/QN Veduzade/", [false, true]],
    ["a chosen folder", "/mnt/disk/Проекты", [false]],
  ])("into %s asks to make it as %j", async (_, dir, asked) => {
    const home = vi.fn(async () => "/home/u/Documents/QN Veduzade");
    const done = await addUnitHome(
      { name: "Ролик", dir },
      { getDoc: doc, persist: vi.fn(), home, write: async () => "f", freeName: async (_p, n) => n, create: async (p, f, st) => ({ root: `${p}/${f}`, file: `${p}/${f}/${st}.qnd`, folders: [] }) },
    );
    expect(done.ok).toBe(true);
    expect(home.mock.calls.map((c) => (c as unknown[])[0])).toEqual(asked);
  });

  it("answers the reason the default place cannot be made and creates nothing", async () => {
    const create = vi.fn();
    const home = vi.fn(async (make?: boolean) => {
      if (make) throw new Error("Не вышло завести папку для новых проектов /h/QN Veduzade: Not a directory (os error 20)");
      return "/h/QN Veduzade";
    });
    const done = await addUnitHome({ name: "Ролик", dir: "/h/QN Veduzade" }, { getDoc: doc, persist: vi.fn(), home, create, write: vi.fn() });
    expect(done).toEqual({ ok: false, error: "Не вышло завести папку для новых проектов /h/QN Veduzade: Not a directory (os error 20)" });
    expect(create).not.toHaveBeenCalled();
  });

  it("cleans the work file's name as its folder's", async () => {
    const create = vi.fn(async (p: string, f: string, st: string) => ({ root: `${p}/${f}`, file: `${p}/${f}/${st}.qnd`, folders: [] }));
    await createUnitHome(doc(), { name: "Тизер: «Весна»/../*?", dir: "/d" }, { freeName: async () => "Тизер_ «Весна»_..___", create });
    expect(create.mock.calls[0]!.slice(1, 3)).toEqual(["Тизер_ «Весна»_..___", "Тизер_ «Весна»_..___"]);
  });

  it("adds the unit with an active tab, remembers the folder and writes the work file first", async () => {
    const persist = vi.fn();
    const write = vi.fn(async () => "f");
    const done = await addUnitHome(
      { name: "", dir: "/d", areas: ["canvas"] },
      { getDoc: doc, persist, write, home: async () => "/h", freeName: async (_p, n) => n, create: async (p, f, s) => ({ root: `${p}/${f}`, file: `${p}/${f}/${s}.qnd`, folders: [] }) },
    );
    const id = done.ok ? done.id : null;
    const next = persist.mock.calls[0]![0];
    const unit = next.units.find((u: { id: string }) => u.id === id);
    expect(unit).toMatchObject({ name: "Задача", file: "/d/Задача/Задача.qnd" });
    expect(next.settings.newProjectDir).toBe("/d");
    expect(next.workspaces.docs.tabs.at(-1)).toMatchObject({ kind: "unit", objectId: id, pageTabId: unit.tabs[0].id });
    expect(next.workspaces.docs.activeTabId).toBe(next.workspaces.docs.tabs.at(-1).id);
    expect(write).toHaveBeenCalledWith(next, unit);
  });
});
