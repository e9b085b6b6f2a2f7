// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import type { Rec } from "../core/model/types";
import { DatePicker } from "../frame/pickers/DatePicker";
import { ManageSidebar, type ManageSidebarProps } from "./ManageSidebar";
import { DeleteProjectDialog, ProjectDialog, preselectedColor } from "./ProjectDialog";

const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());

describe("project dialog", () => {
  it.each([
    [["#5FB3A1", "#7A8FD4", "#B08BD9"], "#D98B6E"],
    [["#5FB3A1", "#7A8FD4", "#B08BD9", "#D98B6E", "#D4B45F", "#8FBF6E", "#D97A9B", "#6FA8C9"], "#5FB3A1"],
  ])("with %j in use preselects %s", (used, colour) => {
    expect(preselectedColor(null, used)).toBe(colour);
    view.render(<ProjectDialog initial={null} parentName={null} usedColors={used} inside={null} onCreate={vi.fn()} onClose={vi.fn()} />);
    expect($("[role=radio][aria-checked=true]")?.dataset.color).toBe(colour);
  });

  // The hint is a sentence of its own; the colour row names what is being coloured.
  it.each([
    ["a new direction", null, null, "Верхний уровень — клиент или сфера. Внутрь потом добавишь конкретные проекты.", "Цвет направления"],
    ["a direction edited", { id: "d", name: "Студия" }, null, null, "Цвет направления"],
    ["a new project in a direction", null, "Студия", "внутри направления «Студия»", "Цвет проекта"],
    ["a project edited", { id: "p", name: "Клип", parentId: "d" }, null, null, "Цвет проекта"],
  ])("for %s shows the hint %j and the row %j", (_, initial, parentName, hint, label) => {
    view.render(<ProjectDialog initial={initial} parentName={parentName} usedColors={[]} inside={null} onCreate={vi.fn()} onClose={vi.fn()} />);
    expect($(".qm-form__hint")?.textContent ?? null).toBe(hint);
    expect($("[data-project-color-label]")?.textContent).toBe(label);
    expect($("[role=radiogroup]")?.getAttribute("aria-label")).toBe(label);
  });

  it("keeps an edited project's colour and saves a trimmed name only", () => {
    expect(preselectedColor({ color: "#5FB3A1" }, ["#5FB3A1"])).toBe("#5FB3A1");
    const onCreate = vi.fn();
    view.render(<ProjectDialog initial={null} parentName="Студия" usedColors={[]} inside={null} onCreate={onCreate} onClose={vi.fn()} />);
    const save = $("[data-project-save]") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    const input = $("[data-project-name]") as HTMLInputElement;
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "  Клип  ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    click(save);
    expect(onCreate).toHaveBeenCalledWith("Клип", "#5FB3A1", "");
  });
});

describe("delete project dialog", () => {
  it("tells what is inside and offers the box when something is linked", () => {
    const onConfirm = vi.fn();
    view.render(<DeleteProjectDialog project={{ id: "d", name: "Студия" }} count={5} notesCount={0} subCount={2} onConfirm={onConfirm} onClose={vi.fn()} />);
    const text = $("[data-delete-project]")!.textContent!;
    expect(text).toContain("Внутри 2 проектов");
    expect(text).toContain("задач — 5, заметок — 0");
    click($("[data-delete-all]"));
    expect($("[data-project-delete]")!.textContent).toBe("Удалить всё");
    click($("[data-project-delete]"));
    expect(onConfirm).toHaveBeenCalledWith(true);
  });

  it("offers only the project when nothing is linked", () => {
    view.render(<DeleteProjectDialog project={{ id: "p", name: "Пусто" }} count={0} notesCount={0} subCount={0} onConfirm={vi.fn()} onClose={vi.fn()} />);
    expect($("[data-delete-project]")!.textContent).toContain("Задач и заметок не привязано.");
    expect($("[data-delete-all]")).toBeNull();
    expect($("[data-project-delete]")!.textContent).toBe("Удалить только проект");
  });
});

describe("date picker", () => {
  it("opens on the value's month of another year and refuses a day before min", () => {
    const onChange = vi.fn();
    view.render(<DatePicker value="2024-02-10" min="2024-02-05" onChange={onChange} />);
    click($("[data-date-picker]"));
    expect($("[data-date-calendar]")!.dataset.calMonth).toBe("2024-02");
    click($('[data-cal-day="2024-02-04"]'));
    expect(onChange).not.toHaveBeenCalled();
    click($('[data-cal-day="2024-02-06"]'));
    expect(onChange).toHaveBeenCalledWith("2024-02-06");
  });

  it("clears only when there is a value", () => {
    view.render(<DatePicker value={null} onChange={vi.fn()} />);
    click($("[data-date-picker]"));
    expect($("[data-cal-clear]")).toBeNull();
  });
});

describe("manage sidebar", () => {
  const today = new Date();
  const pad = (n: number) => String(n).padStart(2, "0");
  const yesterday = (() => {
    const d = new Date(today);
    d.setDate(d.getDate() - 1);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  })();
  const projects: Rec[] = [
    { id: "d", name: "Студия", color: "#5FB3A1" },
    { id: "p", name: "Клип", parentId: "d", deadline: yesterday },
    { id: "old", name: "Архивный", parentId: "d", archived: true },
    { id: "e", name: "Пустое" },
  ];
  const tasks: Rec[] = [
    { id: "a", projectId: "d", done: true },
    { id: "b", projectId: "p", done: true },
  ];
  function mount(filter: string | null, onFilter = vi.fn()) {
    const props: ManageSidebarProps = {
      views: ["today"],
      allViews: [{ id: "today", on: true }],
      view: "today",
      onView: vi.fn(),
      viewLabel: (v) => v,
      counts: { today: 3, week: 0, inbox: 0 },
      onViewsSettings: vi.fn(),
      projects,
      tasks,
      filterProject: filter,
      onFilter,
      onProjectCtx: vi.fn(),
      onAddDir: vi.fn(),
      onAddProject: vi.fn(),
    };
    view.render(<ManageSidebar {...props} />);
    return props;
  }

  it("expands the direction of the selected project and steps the filter up on repeated taps", () => {
    const onFilter = vi.fn();
    mount(null, onFilter);
    expect($('[data-dir-row="p"]')).toBeNull();
    mount("p", onFilter);
    click($('[data-dir-row="p"]'));
    expect(onFilter).toHaveBeenLastCalledWith("d");
    mount("d", onFilter);
    click($('[data-dir-row="d"]'));
    expect(onFilter).toHaveBeenLastCalledWith(null);
  });

  it("shows an archived project only while selected", () => {
    mount("p");
    expect($('[data-dir-row="old"]')).toBeNull();
    mount("old");
    expect($('[data-dir-row="old"]')).not.toBeNull();
  });

  it("ticks a finished direction, not an empty one, and warns of a passed deadline", () => {
    mount("p");
    expect($('[data-dir-row="d"] [data-dir-done]')).not.toBeNull();
    expect($('[data-dir-row="d"]')!.title).toBe("Все задачи закрыты. Правый клик — отправить в архив");
    expect($('[data-dir-row="e"] [data-dir-done]')).toBeNull();
    expect($('[data-dir-row="p"] [data-dir-deadline]')!.className).toContain("qm-pill--warn");
    expect($('[data-side-view="today"]')!.textContent).toContain("3");
  });

  it("shows the rows of windows not built yet disabled, and opens an off view once from the picker", async () => {
    const props = mount("p");
    for (const marker of ["data-side-works", "data-side-stats", "data-side-people", "data-side-archive"]) {
      expect(($(`[${marker}]`) as HTMLButtonElement).disabled).toBe(true);
    }
    view.render(<ManageSidebar {...props} allViews={[{ id: "today", on: true }, { id: "week", on: false }]} />);
    click($("[data-side-more]"));
    await act(async () => undefined);
    expect($('[data-side-view="week"]')).toBeNull();
    click($('[data-view-go="week"]'));
    expect(props.onView).toHaveBeenCalledWith("week");
    expect($("[data-menu-popover]")).toBeNull();
  });
});
