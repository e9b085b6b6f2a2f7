// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { boardDoc } from "../graph/fixture.test-util";
import { ProjectListView } from "./ProjectListView";
import { SectionsView } from "./SectionsView";

const view = mountRoot();
const fire = (el: Element | Window, type: string, x = 0, y = 0) =>
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true }));
  });

describe("project list", () => {
  it("links a row by dragging its handle onto another row's handle", () => {
    const doc = boardDoc({ tasks: [{ id: "a", title: "Съёмка" }, { id: "b", title: "Монтаж" }] });
    const onUpdateTask = vi.fn();
    const none = () => null;
    view.render(
      <ProjectListView
        data={doc}
        filterProject="p"
        inHeader={false}
        onSetFilter={vi.fn()}
        onMode={vi.fn()}
        onOpenTask={vi.fn()}
        onOpenNote={vi.fn()}
        onCtx={vi.fn()}
        onUpdateTask={onUpdateTask}
        onUpdateNote={vi.fn()}
        onCreateTask={none}
        onCreateNote={none}
      />,
    );
    fire(view.host.querySelector('[data-whip="a"]')!, "mousedown");
    fire(window, "mousemove", 50, 50);
    fire(view.host.querySelector('[data-whip="b"]')!, "mouseover");
    expect(view.host.querySelector('[data-list-row="b"]')?.className).toContain("qg-lrow--target");
    fire(window, "mouseup");
    expect(onUpdateTask).toHaveBeenCalledWith("b", { deps: ["a"] });
  });
});

describe("sections", () => {
  it("shows a section from 3 to 5 March as 3 days with its tabs", () => {
    const tasks = [{ id: "s", title: "Съёмки", projectId: "p", date: "2026-03-03", endDate: "2026-03-05", estimate: 4, tabs: [{ id: "1" }, { id: "2", type: "canvas" }] }];
    view.render(<SectionsView projects={[{ id: "p", name: "Клип", color: "#5FB3A1" }]} filterProject={null} tasks={tasks} onOpenTask={vi.fn()} onTaskCtx={vi.fn()} />);
    const card = view.host.querySelector('[data-section="s"]')!;
    expect(card.querySelector("[data-section-days]")?.textContent).toBe("3 марта — 5 марта · 3 дн. · 4 ч/день");
    expect(card.textContent).toContain("2 вкладки · 🎨 1");
  });
});
