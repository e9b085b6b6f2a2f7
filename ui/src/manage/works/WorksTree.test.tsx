import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { KestrixDocument } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import type { FolderCommands } from "./projectFolders";
import { WorksTree } from "./WorksTreeWindow";

const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const flush = () => act(async () => void (await Promise.resolve()));

const commands: FolderCommands = {
  getFolderPath: async () => null,
  ensureFolder: async () => "/store",
  defaultFolders: async () => [],
  moveTree: async () => 0,
  rootsExist: async (roots) => roots.map((r) => r !== "/gone"),
};

const doc = {
  projects: [{ id: "d", name: "Студия" }],
  tasks: [{ id: "t", title: "Монтаж", projectId: "d", slots: [{ id: "s1", date: "2026-03-01" }] }, { id: "r", title: "Планёрка", projectId: "d", repeat: { freq: "daily" } }],
  notes: [],
  units: [{ id: "u", name: "Сборка", projectId: "d", root: "/gone" }],
  media: [],
  settings: {},
} as unknown as KestrixDocument;

describe("works tree window", () => {
  it("a lost root reads 'связь потеряна'; dropping the only slot says none are left; a repeating task has no slot items", async () => {
    const onData = vi.fn();
    view.render(<WorksTree data={doc} onData={onData} commands={commands} />);
    await flush();
    act(() => $('[data-tree-toggle="d"]')!.click());
    expect($('[data-tree-row="u"]')?.textContent).toContain("Сборка · связь потеряна");
    const menuOf = (id: string) => act(() => void $(`[data-tree-row="${id}"]`)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 })));
    menuOf("r");
    expect($("[data-tree-menu]")?.textContent).not.toContain("отрезок");
    menuOf("t");
    const drop = [...view.host.ownerDocument.querySelectorAll<HTMLElement>(".qw-menu__item")].find((b) => b.textContent === "Убрать последний отрезок")!;
    act(() => drop.click());
    expect($("[data-tree-status]")?.textContent).toBe("Отрезков не осталось: задача ушла из календаря, но осталась в Древе");
    expect(onData.mock.calls[0]![0].tasks[0].slots).toEqual([]);
  });
});
