// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { createTaskIn } from "../../core/model/taskEdits";
import { areaDocAccess } from "../rows/AreaDocButton";
import { capturedTask, deadlineLate, somedayItems } from "./somedayModel";
import { SomedayView, type SomedayViewProps } from "./SomedayView";

const view = mountRoot();
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.ownerDocument.querySelector<T>(sel);

function props(tasks: Rec[], over: Partial<SomedayViewProps> = {}): SomedayViewProps {
  const data = normalizeDocument({ schemaVersion: 19, tasks });
  return {
    data,
    tasks: data.tasks,
    projects: [],
    docAccess: areaDocAccess(data, () => data, vi.fn()),
    selectedId: null,
    openClicks: 2,
    onOpen: vi.fn(),
    onSelectTask: vi.fn(),
    onToggle: vi.fn(),
    onCtx: vi.fn(),
    onAdd: vi.fn(),
    onQuickAdd: vi.fn(),
    onTogglePlan: vi.fn(),
    onVisibleIds: vi.fn(),
    onAttachFiles: vi.fn(),
    ...over,
  };
}

const type = (text: string) => {
  const input = $<HTMLInputElement>("[data-someday-capture]")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
  return input;
};

describe("someday list", () => {
  it("lists undated tasks only, open ones as rows and finished ones folded", () => {
    const items = somedayItems([
      { id: "a", title: "лампочки" },
      { id: "b", title: "отчёт", date: "2026-04-01" },
      { id: "c", title: "мусор", done: true, date: "" },
    ]);
    expect(items.open.map((x) => x.id)).toEqual(["a"]);
    expect(items.done.map((x) => x.id)).toEqual(["c"]);
  });

  it("captures a trimmed line as an unplanned half-hour task and ignores a blank one", () => {
    const p = props([]);
    view.render(<SomedayView {...p} />);
    expect(type("   ").value).toBe("   ");
    expect(p.onQuickAdd).not.toHaveBeenCalled();
    expect(type("  купить лампочки ").value).toBe("");
    expect(p.onQuickAdd).toHaveBeenCalledWith("купить лампочки");
    expect(capturedTask("  ", null)).toBeNull();
    const made = createTaskIn(normalizeDocument({ schemaVersion: 19 }), capturedTask("купить лампочки", "p")!);
    expect(made.data.tasks[0]).toMatchObject({ title: "купить лампочки", projectId: "p", noPlan: true, estimate: 0.5 });
  });

  it("shows the plan switch of a captured item and flips it without opening the row", () => {
    const p = props([{ id: "a", title: "лампочки", noPlan: true }], { openClicks: 1 });
    view.render(<SomedayView {...p} />);
    const flip = $("[data-plan-switch]")!;
    expect(flip.textContent).toBe("не планировать");
    act(() => flip.click());
    expect(p.onTogglePlan).toHaveBeenCalledWith("a");
    expect(p.onOpen).not.toHaveBeenCalled();
    view.render(<SomedayView {...p} tasks={[{ id: "a", title: "лампочки", noPlan: false }]} />);
    expect($("[data-plan-switch]")!.textContent).toBe("✦ планировать");
    expect(p.onVisibleIds).toHaveBeenLastCalledWith(["a"]);
  });

  it("drops a task from the list once it has a date", () => {
    const p = props([{ id: "a", title: "лампочки" }]);
    view.render(<SomedayView {...p} />);
    expect($("[data-task-id=a]")).not.toBeNull();
    view.render(<SomedayView {...p} tasks={[{ id: "a", title: "лампочки", date: "2026-04-02" }]} />);
    expect($("[data-task-id=a]")).toBeNull();
    expect($(".qm-view__empty")!.textContent).toBe("Пусто. Пиши в поле выше или жми Ctrl+Пробел в любом месте.");
  });

  it("draws an overdue deadline in the danger colour only while the task is open", () => {
    expect(deadlineLate({ deadline: "2026-03-01" }, "2026-03-02")).toBe(true);
    expect(deadlineLate({ deadline: "2026-03-01", done: true }, "2026-03-02")).toBe(false);
    expect(deadlineLate({ deadline: "2026-03-02" }, "2026-03-02")).toBe(false);
    const p = props([{ id: "c", title: "мусор", done: true, deadline: "2020-01-01" }]);
    view.render(<SomedayView {...p} />);
    expect($("[data-someday-done] summary")!.textContent).toBe("Сделано · 1");
    const deadline = $("[data-card-deadline]")!;
    expect(deadline.textContent).toBe("⏱ 1 января");
    expect(deadline.classList.contains("qm-card__deadline--late")).toBe(false);
  });
});
