// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { getUiPrefs, patchUiPrefs, resetUiPrefsForTests } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { normalizeDocument } from "../../core/model/normalize";
import { updateTaskIn } from "../../core/model/taskEdits";
import { TableView, type TableViewProps } from "./TableView";

const view = mountRoot();
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.ownerDocument.querySelector<T>(sel);

const props = (tasks: Rec[], over: Partial<TableViewProps> = {}): TableViewProps => ({
  tasks,
  projects: [],
  people: [],
  filterProject: null,
  showAdd: true,
  onOpen: vi.fn(),
  onCtx: vi.fn(),
  onChange: vi.fn(),
  onSetStatus: vi.fn(),
  onAdd: vi.fn(),
  ...over,
});

const typeInto = (input: HTMLInputElement, text: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

const fire = (el: Element, type: string, clientX: number) =>
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX }));
  });

describe("table view", () => {
  afterEach(() => resetUiPrefsForTests());

  it("saves a title of blanks as empty, shows it untitled, and Escape keeps the old title", () => {
    const p = props([{ id: "t", title: "Клип" }]);
    view.render(<TableView {...p} />);
    const edit = (text: string, key: string) => {
      act(() => $(".qm-table__title")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
      const input = $<HTMLInputElement>("[data-table-title-edit]")!;
      typeInto(input, text);
      act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
    };
    edit("Другое", "Escape");
    expect(p.onChange).not.toHaveBeenCalled();
    edit("   ", "Enter");
    expect(p.onChange).toHaveBeenCalledWith("t", { title: "" });
    view.render(<TableView {...p} tasks={[{ id: "t", title: "" }]} />);
    expect($(".qm-table__title")!.textContent).toBe("Без названия");
  });

  it("clears the date of a multi-day timed task together with its end and times", () => {
    const task = { id: "t", title: "Съёмка", date: "2026-04-01", endDate: "2026-04-03", startMin: 600, endMin: 720 };
    const p = props([task]);
    view.render(<TableView {...p} />);
    expect($("[data-date-picker]")!.textContent).toBe("1 апреля");
    act(() => $("[data-date-picker]")!.click());
    act(() => view.host.ownerDocument.querySelector<HTMLElement>("[data-cal-clear]")!.click());
    const patch = vi.mocked(p.onChange).mock.calls[0]![1];
    const doc = updateTaskIn(normalizeDocument({ schemaVersion: 19, tasks: [task] }), "t", patch)!;
    const saved = doc.tasks[0]!;
    expect([saved.date ?? null, saved.endDate ?? null, saved.startMin ?? null, saved.endMin ?? null]).toEqual([null, null, null, null]);
    expect(saved.slots ?? []).toEqual([]);
  });

  it("stores a dragged width in the bounds and follows widths set elsewhere", () => {
    view.render(<TableView {...props([{ id: "t", title: "a" }])} />);
    const grip = $("[data-table-grip=title]")!;
    fire(grip, "pointerdown", 500);
    fire(grip, "pointermove", 100);
    expect($("[data-table-col=title]")!.dataset.tableWidth).toBe("70");
    fire(grip, "pointerup", 100);
    expect((getUiPrefs().tableCols as Rec).title).toBe(70);
    act(() => patchUiPrefs({ tableCols: { ...(getUiPrefs().tableCols as Rec), date: 900 } }));
    expect($("[data-table-col=date]")!.dataset.tableWidth).toBe("700");
  });

  it("sorts by a header click and marks the direction", () => {
    view.render(<TableView {...props([{ id: "1", title: "б" }, { id: "2", title: "а" }])} />);
    const sortBy = () => $("[data-table-col=title] button")!;
    act(() => sortBy().click());
    expect(sortBy().textContent).toBe("Название ↑");
    expect([...view.host.querySelectorAll("[data-task-id]")].map((r) => r.getAttribute("data-task-id"))).toEqual(["2", "1"]);
    act(() => sortBy().click());
    expect(sortBy().textContent).toBe("Название ↓");
    expect([...view.host.querySelectorAll("[data-task-id]")].map((r) => r.getAttribute("data-task-id"))).toEqual(["1", "2"]);
  });

  it("draws a screenful of 10,000 tasks, edits a row scrolled to, and saves an edit whose row scrolls out", () => {
    const tasks = Array.from({ length: 10000 }, (_, i) => ({ id: `t${i}`, title: `Задача ${String(i).padStart(5, "0")}` }));
    const p = props(tasks);
    view.render(<TableView {...p} />);
    act(() => $("[data-table-col=title] button")!.click());
    const drawn = () => [...view.host.querySelectorAll("[data-task-id]")].map((r) => r.getAttribute("data-task-id"));
    expect(drawn().length).toBeGreaterThan(10);
    expect(drawn().length).toBeLessThan(80);
    const list = $(".qm-table__scroll")!;
    const scrollTo = (top: number) =>
      act(() => {
        list.scrollTop = top;
        list.dispatchEvent(new Event("scroll"));
      });
    scrollTo(34 * 7000);
    expect(drawn()).toContain("t7000");
    expect(drawn()).not.toContain("t0");
    const title = () => $("[data-task-id=t7000] .qm-table__title")!;
    act(() => title().dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    typeInto($<HTMLInputElement>("[data-task-id=t7000] [data-table-title-edit]")!, "Переименована");
    scrollTo(0);
    expect(drawn()).not.toContain("t7000");
    expect(p.onChange).toHaveBeenCalledWith("t7000", { title: "Переименована" });
  });
});
