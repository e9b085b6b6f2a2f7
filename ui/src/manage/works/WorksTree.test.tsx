// @vitest-environment jsdom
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
  units: [{ id: "u", name: "Сборка", projectId: "d", root: "/gone", file: "/gone/Сборка.qnd", areas: { canvas: true }, tabs: [{ id: "c1", type: "canvas" }] }],
  media: [{ id: "m", extPath: "/gone/Исходники/a.mp4" }],
  reviews: [],
  settings: {},
  workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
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

  it("a lost work item is located in a picked folder, and «Открыть задачу» opens it in its area", async () => {
    const onData = vi.fn();
    view.render(<WorksTree data={doc} onData={onData} commands={commands} pickFolder={async () => "/found/Сборка"} />);
    await flush();
    act(() => $('[data-tree-toggle="d"]')!.click());
    const choose = async (label: string) => {
      act(() => void $('[data-tree-row="u"]')!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 })));
      const button = [...view.host.ownerDocument.querySelectorAll<HTMLElement>(".qw-menu__item")].find((b) => b.textContent === label)!;
      await act(async () => button.click());
      await flush();
    };
    await choose("Указать расположение…");
    const relinked = onData.mock.calls[0]![0] as KestrixDocument;
    expect([relinked.units[0]!.root, relinked.units[0]!.file, relinked.media[0]!.extPath]).toEqual(["/found/Сборка", "/found/Сборка/Сборка.qnd", "/found/Сборка/Исходники/a.mp4"]);
    expect($("[data-tree-status]")?.textContent).toBe("«Сборка» — связь восстановлена: /found/Сборка");
    await choose("Открыть задачу");
    const opened = onData.mock.calls[1]![0] as KestrixDocument;
    expect(opened.workspaces.active).toBe("canvas");
    expect(opened.workspaces.docs.tabs).toMatchObject([{ kind: "unit", objectId: "u", pageTabId: "c1" }]);
  });
});
