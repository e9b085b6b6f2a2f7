// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { setStatusIn } from "../../core/model/taskEdits";
import { boardColumns, cardTops, cardWindow, type BoardScope } from "./kanbanModel";
import { KanbanBoard, type KanbanBoardProps } from "./KanbanBoard";

const view = mountRoot();
// Wednesday 1 April 2026; that week ends on Sunday the 5th.
const TODAY = "2026-04-01";
const workdays = () => 6;
const column = (tasks: Rec[], status: string, scope: BoardScope = "all") =>
  boardColumns(tasks, scope, TODAY, TODAY, workdays).find((c) => c.status === status)?.cards.map((x) => x.id);

describe("board columns", () => {
  it("has no column for a hidden status and shows its tasks nowhere", () => {
    const cols = boardColumns([{ id: "r", status: "review" }, { id: "n", noPlan: true }, { id: "a" }], "all", TODAY, TODAY, workdays);
    expect(cols.map((c) => c.status)).toEqual(["todo", "doing", "done"]);
    expect(cols.flatMap((c) => c.cards.map((x) => x.id))).toEqual(["a"]);
  });

  it("orders a column by call, importance and urgency, then by date with undated cards last", () => {
    const tasks: Rec[] = [
      { id: "nodate" },
      { id: "late", date: "2026-04-09" },
      { id: "early", date: "2026-04-02" },
      { id: "both", important: true, urgent: true, date: "2026-05-01" },
      { id: "call", meeting: true },
    ];
    expect(column(tasks, "todo")).toEqual(["call", "both", "early", "late", "nodate"]);
  });

  it.each<[BoardScope, string[]]>([
    ["all", ["undated", "today", "past", "thisweek", "nextweek", "running"]],
    ["today", ["undated", "today", "running"]],
    ["week", ["today", "thisweek", "running"]],
    ["nodate", ["undated"]],
  ])("the %s scope shows %j", (scope, ids) => {
    const tasks: Rec[] = [
      { id: "undated" },
      { id: "today", date: TODAY },
      { id: "past", date: "2026-03-30" },
      { id: "thisweek", date: "2026-04-05" },
      { id: "nextweek", date: "2026-04-06" },
      { id: "running", date: "2026-03-31", endDate: "2026-04-02" },
    ];
    expect(new Set(column(tasks, "todo", scope))).toEqual(new Set(ids));
  });
});

describe("card window", () => {
  // The drawn range walked card by card from the top: what the halving must find.
  const walked = (heights: number[], gap: number, from: number, to: number) => {
    let top = 0;
    const tops = heights.map((h) => (top += h + gap) - h - gap);
    let first = 0;
    while (first < heights.length - 1 && tops[first]! + heights[first]! < from) first += 1;
    let last = first;
    while (last < heights.length - 1 && tops[last + 1]! <= to) last += 1;
    return [first, last];
  };

  it("draws the cards a walk from the top finds, for views above, inside, across and below the column", () => {
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    for (const count of [1, 2, 3, 40, 500]) {
      const heights = Array.from({ length: count }, () => 30 + Math.floor(random() * 90));
      const top = cardTops(count, (i) => heights[i]!, 6);
      const total = top[count]!;
      const views = [[-900, -100], [0, 0], [-800, 700], [total - 50, total + 900], [total + 100, total + 900]];
      for (let i = 0; i < 30; i += 1) {
        const from = Math.floor(random() * total) - 400;
        views.push([from, from + Math.floor(random() * 1600)]);
      }
      // Edges exactly at a card's end and at the next card's start.
      if (count > 2) views.push([top[1]! - 6, top[2]!], [top[1]! - 5, top[2]! - 1]);
      for (const [from, to] of views) {
        const { runs, after } = cardWindow(top, 6, from!, to!);
        const [first, last] = walked(heights, 6, from!, to!);
        expect([runs[0]!.first, runs[0]!.last, runs.length], `${count} cards, ${from}..${to}`).toEqual([first, last, 1]);
        expect(runs[0]!.before + heights.slice(first, last! + 1).reduce((n, h) => n + h + 6, 0) + after).toBeCloseTo(total, 6);
      }
    }
  });
});

describe("kanban board", () => {
  const props = (tasks: Rec[], over: Partial<KanbanBoardProps> = {}, pages: Rec[] = []): KanbanBoardProps => {
    const data = normalizeDocument({ schemaVersion: 19, tasks, pages });
    return {
      data,
      tasks: data.tasks,
      projects: [],
      filterProject: null,
      capacityOf: workdays,
      selectedId: null,
      openClicks: 2,
      onOpen: vi.fn(),
      onSelectTask: vi.fn(),
      onCtx: vi.fn(),
      onSetStatus: vi.fn(),
      onAdd: vi.fn(),
      onToggle: vi.fn(),
      onOpenRel: vi.fn(),
      onVisibleIds: vi.fn(),
      onAttachFiles: vi.fn(),
      ...over,
    };
  };

  const drag = (type: string, target: Element, id: string) => {
    const data = new Map([["taskid", id]]);
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { types: [...data.keys()], getData: (k: string) => data.get(k.toLowerCase()) ?? "" } });
    act(() => {
      target.dispatchEvent(event);
    });
  };

  it("sets the status of a card dropped on another column; a done task dropped on Готово stays done", () => {
    const p = props([{ id: "t", title: "Монтаж", done: true, doneAt: "2026-03-31T10:00:00Z" }]);
    view.render(<KanbanBoard {...p} />);
    const done = view.host.querySelector("[data-board-column=done]")!;
    expect(done.querySelector("[data-task-id=t]")).not.toBeNull();
    drag("dragover", done, "t");
    drag("drop", done, "t");
    expect(p.onSetStatus).toHaveBeenCalledWith("t", "done");
    const edit = setStatusIn(p.data, "t", "done")!;
    expect(edit.data.tasks[0]).toMatchObject({ done: true, status: "done", doneAt: "2026-03-31T10:00:00Z" });
    expect(edit.reward).toBe("none");
    drag("drop", view.host.querySelector("[data-board-column=doing]")!, "t");
    expect(p.onSetStatus).toHaveBeenLastCalledWith("t", "doing");
  });

  it("counts the shown cards in the scope button and hands the visible ids column by column", () => {
    const p = props([{ id: "a", title: "a", status: "doing" }, { id: "b", title: "b" }]);
    view.render(<KanbanBoard {...p} />);
    expect(view.host.querySelector("[data-board-scope-btn]")!.textContent).toBe("Показаны: все · 2 ▾");
    expect(p.onVisibleIds).toHaveBeenLastCalledWith(["b", "a"]);
  });

  it("peeks at the selected card: links in and out with progress, notes with their word count, ⤢ opening the task", () => {
    const tasks: Rec[] = [
      { id: "t", title: "Монтаж", deps: ["in"], tabs: [{ id: "cv", type: "canvas", name: "Раскадровка" }] },
      { id: "in", title: "Съёмка", done: true },
      { id: "out", title: "Сдача", deps: ["t"] },
      { id: "lone", title: "Отдельно" },
    ];
    const pages: Rec[] = [{ id: "pg", title: "Сценарий", ownerKind: "task", ownerId: "t", parentId: null, content: "слово ".repeat(1234) }];
    const p = props(tasks, { selectedId: "t" }, pages);
    view.render(<KanbanBoard {...p} />);
    const peek = view.host.querySelector("[data-task-peek=t]")!;
    expect([...peek.querySelectorAll("[data-peek-link]")].map((r) => r.textContent)).toEqual(["✓Съёмкадо начала", "Сдачаоткроет"]);
    expect(peek.querySelector("[data-peek-links] h4")!.textContent).toBe("Связи в Древе1 / 2");
    expect([...peek.querySelectorAll(".qm-peek__sub")].map((r) => r.textContent)).toEqual(["Холст", "Заметка · 1\u00a0234 слова"]);
    act(() => peek.querySelector<HTMLElement>("[data-peek-open]")!.click());
    expect(p.onOpen).toHaveBeenCalledWith("t");
    view.render(<KanbanBoard {...p} selectedId="lone" />);
    expect(view.host.querySelector("[data-task-peek=lone] [data-peek-links]")).toBeNull();
    expect(view.host.querySelector("[data-task-peek=lone] [data-peek-related]")).toBeNull();
  });

  it("draws only the cards near a column's view, keeping the room of the rest, and always the selected card; every id still counts", () => {
    // A laid-out column: 600 px of view, its list 30 px below the column's top, every card 64 px high.
    const VIEW = 600;
    const CARD = 64;
    const STEP = CARD + 6;
    vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
    const spies = [
      vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(VIEW),
      vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
        return this.dataset.taskId ? CARD : 0;
      }),
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
        const top = this.classList.contains("qm-kanban__cards") ? 30 - (this.parentElement?.scrollTop ?? 0) : 0;
        return new DOMRect(0, top, 200, 0);
      }),
    ];
    try {
      const count = 300;
      const tasks = Array.from({ length: count }, (_, i) => ({ id: `t${i}`, title: `t${i}`, date: `2026-04-${String(1 + (i % 28)).padStart(2, "0")}` }));
      const order = column(tasks, "todo")!.map(String);
      const p = props(tasks);
      const visible = vi.mocked(p.onVisibleIds);
      view.render(<KanbanBoard {...p} />);
      const col = view.host.querySelector<HTMLElement>("[data-board-column=todo] [data-board-scroll]")!;
      const list = col.querySelector<HTMLElement>(".qm-kanban__cards")!;
      const drawn = () => [...list.querySelectorAll<HTMLElement>("[data-task-id]")].map((x) => x.dataset.taskId);
      // The room and the drawn cards together are as tall as all the cards: the column never jumps.
      const height = () => {
        const parts = [...list.children] as HTMLElement[];
        const rooms = parts.filter((x) => x.classList.contains("qm-kanban__room")).reduce((n, x) => n + parseFloat(x.style.height), 0);
        return rooms + drawn().length * CARD + (parts.length - 1) * 6;
      };
      const scrollTo = (top: number) =>
        act(() => {
          col.scrollTop = top;
          col.dispatchEvent(new Event("scroll"));
          frames.splice(0).forEach((run) => run(0));
        });
      expect(visible.mock.lastCall![0]).toHaveLength(count);
      expect(drawn()).toEqual(order.slice(0, drawn().length));
      expect(drawn().length).toBeLessThan(Math.ceil((VIEW + 800) / STEP) + 2);
      expect(height()).toBe(count * STEP - 6);

      // Far down: the top cards go, those around the view come.
      scrollTo(100 * STEP);
      const middle = drawn();
      expect(middle).not.toContain(order[0]);
      expect(middle).toContain(order[100]);
      expect(middle).toContain(order[100 + Math.floor(VIEW / STEP)]);
      expect(middle.length).toBeLessThan(Math.ceil((VIEW + 1600) / STEP) + 3);
      expect(height()).toBe(count * STEP - 6);
      expect(parseFloat((list.firstElementChild as HTMLElement).style.height)).toBe(order.indexOf(middle[0]!) * STEP - 6);

      // The last card selected is drawn too, in its own place.
      const last = String(order.at(-1));
      view.render(<KanbanBoard {...p} selectedId={last} />);
      expect(drawn()).toEqual([...middle, last]);
      expect(view.host.querySelector(`[data-task-id=${last}].qm-kcard--sel`)).not.toBeNull();
      expect(height()).toBe(count * STEP - 6);
      scrollTo(0);
      expect(drawn()[0]).toBe(order[0]);
      expect(drawn().at(-1)).toBe(last);
    } finally {
      spies.forEach((s) => s.mockRestore());
      vi.unstubAllGlobals();
    }
  });
  it("reads the drawn cards' heights again only when the cards drawn or the column's width change", () => {
    const resized: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(on: () => void) {
          resized.push(on);
        }
        observe() {}
        disconnect() {}
      },
    );
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
    let width = 200;
    let reads = 0;
    const spies = [
      vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600),
      vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => width),
      vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
        if (!this.dataset.taskId) return 0;
        reads++;
        return 64;
      }),
    ];
    try {
      const tasks = Array.from({ length: 5 }, (_, i) => ({ id: `t${i}`, title: `t${i}` }));
      const p = props(tasks);
      view.render(<KanbanBoard {...p} />);
      const sinceLast = () => {
        const n = reads;
        reads = 0;
        return n;
      };
      expect(sinceLast()).toBeGreaterThanOrEqual(5);
      // Drawn again with the same cards: nothing is read.
      view.render(<KanbanBoard {...p} openClicks={1} />);
      view.render(<KanbanBoard {...p} onOpen={vi.fn()} />);
      expect(sinceLast()).toBe(0);
      // A card changed, or the column widened, is read again.
      const edited = normalizeDocument({ schemaVersion: 19, tasks: [{ ...tasks[0]!, title: "длинное название карточки" }, ...tasks.slice(1)] });
      view.render(<KanbanBoard {...p} data={edited} tasks={edited.tasks} />);
      expect(sinceLast()).toBeGreaterThanOrEqual(5);
      width = 320;
      act(() => {
        resized.forEach((on) => on());
        frames.splice(0).forEach((run) => run(0));
      });
      expect(sinceLast()).toBeGreaterThanOrEqual(5);
    } finally {
      spies.forEach((s) => s.mockRestore());
      vi.unstubAllGlobals();
    }
  });
});
