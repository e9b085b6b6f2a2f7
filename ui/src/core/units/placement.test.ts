import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { KestrixDocument, Rec } from "../model/types";
import { migrateOldPlace, PLACE_V, pointMovedUnit, restoreBinding } from "./placement";

const ALL = { notes: true, canvas: true, edit: true, three: true, review: true };

function doc(units: Rec[], placeV?: number): KestrixDocument {
  const base = defaultDocument();
  return {
    ...base,
    projects: [{ id: "p1" }, { id: "p2" }],
    units,
    settings: placeV === undefined ? base.settings : { ...base.settings, placeV },
  };
}

describe("project binding", () => {
  it.each<[string, Rec, string | null | Error, unknown]>([
    ["bound to the owning project", { id: "u", root: "/r" }, "p2", "p2"],
    ["an owner that is no project of the document", { id: "u", root: "/r" }, "gone", undefined],
    ["no owner", { id: "u", root: "/r" }, null, undefined],
    ["a failing question", { id: "u", root: "/r" }, new Error("missing"), undefined],
    ["a unit already bound is not asked", { id: "u", root: "/r", projectId: "p1" }, "p2", "p1"],
    ["a unit without a root is not asked", { id: "u", root: null }, "p2", undefined],
  ])("%s", async (_, unit, answer, projectId) => {
    const ownerOf = vi.fn(() => (answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer)));
    const before = doc([unit]);
    const after = await restoreBinding(before, "u", { ownerOf });
    expect(after.units[0]?.projectId).toBe(projectId);
    if (projectId === unit.projectId) expect(after).toBe(before);
  });
});

describe("place migration", () => {
  const units = [
    { id: "a", root: "/a", layout: "type", areas: { notes: true, canvas: false, edit: false, three: false, review: false } },
    { id: "b", root: "/b", layout: "areas", areas: { notes: true } },
  ];

  it("binds units, opens all areas of type-laid units and records the level, after a one-time copy", async () => {
    const tags: string[] = [];
    const { data, changed } = await migrateOldPlace(doc(units), {
      backupOnce: async (tag) => void tags.push(tag),
      ownerOf: async (root) => (root === "/b" ? "p1" : null),
    });
    expect(changed).toBe(true);
    expect(tags).toEqual(["92"]);
    expect(data.settings.placeV).toBe(PLACE_V);
    expect(data.units.map((u) => [u.id, u.areas, u.projectId])).toEqual([
      ["a", ALL, undefined],
      ["b", { notes: true }, "p1"],
    ]);
  });

  it.each([
    ["already at the level", 92, () => Promise.resolve(true)],
    ["above the level", 93, () => Promise.resolve(true)],
    ["the copy fails", 80, () => Promise.reject(new Error("disk full"))],
  ])("changes nothing when %s", async (_, level, backupOnce) => {
    const before = doc(units, level);
    const ownerOf = vi.fn(async () => "p1");
    expect(await migrateOldPlace(before, { backupOnce, ownerOf })).toEqual({ data: before, changed: false });
    expect(ownerOf).not.toHaveBeenCalled();
  });
});

describe("a unit whose folder was moved by hand", () => {
  const unit = { id: "u", root: "/old/Лого", file: "/old/Лого/Лого.qnd", name: "Лого" };
  const moved = "/new/Лого/Лого.qnd";

  it("is pointed at the new place when its own file is gone", async () => {
    const exists = vi.fn(async (paths: string[]) => paths.map(() => false));
    const after = await pointMovedUnit(doc([unit, { id: "v", root: "/v" }]), "u", moved, exists);
    expect(exists).toHaveBeenCalledWith(["/old/Лого/Лого.qnd"]);
    expect(after?.units).toEqual([{ ...unit, root: "/new/Лого", file: moved }, { id: "v", root: "/v" }]);
  });

  it("takes the unit folder above a saves folder", async () => {
    const after = await pointMovedUnit(doc([unit]), "u", "/new/Лого/Сохранения/Лого v2.qnd", async () => [false]);
    expect(after?.units[0]).toMatchObject({ root: "/new/Лого", file: "/new/Лого/Сохранения/Лого v2.qnd" });
  });

  it.each<[string, Rec[], string, (p: string[]) => Promise<boolean[]>]>([
    ["its file still exists (a copy was opened)", [unit], "u", async () => [true]],
    ["the question fails", [unit], "u", () => Promise.reject(new Error("no bridge"))],
    ["an answer without the path", [unit], "u", async () => []],
    ["no such unit", [unit], "x", async () => [false]],
    ["a unit without a file", [{ id: "u", root: null, file: null }], "u", async () => [false]],
  ])("stays where it was when %s", async (_, units, id, exists) => {
    expect(await pointMovedUnit(doc(units), id, moved, exists)).toBeNull();
  });
});
