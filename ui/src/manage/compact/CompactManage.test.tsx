// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { CompactManage } from "./CompactManage";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
});
afterEach(() => vi.useRealTimers());
const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => [...view.host.ownerDocument.querySelectorAll<HTMLElement>(sel)];

const docOf = (tasks: Rec[], projects: Rec[] = []) => ({ tasks, projects, notes: [], archive: [], settings: {} }) as unknown as KestrixDocument;

function show(data: KestrixDocument, onAdd = vi.fn(), onDesktop = vi.fn()) {
  view.render(
    <CompactManage
      data={data}
      streak={3}
      pomoBadge={null}
      filterProject={null}
      setFilterProject={vi.fn()}
      capacityOf={() => 8}
      hoursByDay={{}}
      onToggle={vi.fn()}
      onOpen={vi.fn()}
      onAdd={onAdd}
      onDesktop={onDesktop}
      onSettings={vi.fn()}
    />,
  );
}

describe("compact layout", () => {
  it("today shows nine overdue as the count 9 with six rows; two days ahead the empty text", () => {
    show(docOf(Array.from({ length: 9 }, (_, i) => ({ id: `o${i}`, title: `o${i}`, date: "2026-03-01" }))));
    expect($("[data-compact-overdue]")?.getAttribute("data-compact-overdue")).toBe("9");
    expect($$("[data-task-id]")).toHaveLength(6);
    const next = $$(".qc-dayhead .qc-icon")[1]!;
    act(() => next.click());
    act(() => next.click());
    expect($("[data-compact-overdue]")).toBeNull();
    expect(view.host.textContent).toContain("На этот день ничего не запланировано.");
  });

  it("tapping the 1st of next month opens that day", () => {
    show(docOf([]));
    act(() => $('[data-compact-to="cal"]')!.click());
    act(() => $$(".qc-dayhead .qc-icon")[1]!.click());
    act(() => $('[data-heat-day="2026-04-01"]')!.click());
    expect([$("[data-compact-tab]")?.getAttribute("data-compact-tab"), $("[data-compact-day]")?.getAttribute("data-compact-day")]).toEqual(["today", "2026-04-01"]);
    expect($("[data-compact-title]")?.textContent).toBe("1 апреля");
  });

  it("the quick sheet adds a someday task and cannot add a blank one; 'Полная' asks for the full layout", () => {
    const onAdd = vi.fn();
    const onDesktop = vi.fn();
    show(docOf([]), onAdd, onDesktop);
    act(() => $("[data-compact-plus]")!.click());
    const add = $("[data-quick-add]") as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    const area = $("[data-quick-title]") as HTMLTextAreaElement;
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setter.call(area, "Купить плёнку");
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => $('[data-quick-when="someday"]')!.click());
    act(() => ($("[data-quick-add]") as HTMLButtonElement).click());
    expect(onAdd).toHaveBeenCalledWith({ title: "Купить плёнку", projectId: null, date: null, estimate: 1, important: false, noPlan: true });
    expect($("[data-quick-sheet]")).toBeNull();
    act(() => $("[data-compact-full]")!.click());
    expect(onDesktop).toHaveBeenCalled();
  });

  it("draws only the lines in view of a long list", () => {
    show(docOf(Array.from({ length: 2000 }, (_, i) => ({ id: `u${i}`, title: `u${i}` }))));
    act(() => $('[data-compact-to="list"]')!.click());
    expect($("[data-compact-lines]")?.getAttribute("data-compact-lines")).toBe("2000");
    const drawn = $$("[data-task-id]").length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(60);
  });
});
