import { describe, expect, it } from "vitest";
import type { PageRecord } from "../../core/model/types";
import { searchCommands, type SearchDoc } from "./search";

const page = (id: string, title: string, content: string, ownerKind: PageRecord["ownerKind"] = null, ownerId: string | null = null): PageRecord =>
  ({ id, title, content, parentId: null, ownerKind, ownerId, createdAt: null, updatedAt: null });

const DOC: SearchDoc = {
  projects: [{ id: "p1", name: "Кино", color: "#f00" }, { id: "p2", name: "Недвижимость" }],
  tasks: [
    { id: "t1", title: "Монтаж трейлера", done: false, tabs: [{ content: "<p>цветокор  <b>финал</b></p>" }] },
    { id: "t2", title: "Монтаж клипа", done: true },
    { id: "t3", title: "Звук", done: false },
  ],
  notes: [{ id: "n1", title: "Идеи", tabs: [{ content: "финал сезона" }] }],
  pages: [page("g1", "Сценарий", "финал и титры", "task", "t3"), page("g2", "Черновик", "финал", "task", "gone"), page("g3", "Свободная", "финал")],
};

const ids = (items: { kind: string; id: string }[]): string[] => items.map((i) => `${i.kind}:${i.id}`);

describe("searchCommands", () => {
  it.each([
    ["нед", [], "view:view_week"],
    ["kanbna", [], "view:view_board"],
    ["недв", [], "project:p2"],
  ])("%s puts %s first", (text, history, first) => {
    expect(ids(searchCommands(text, DOC, history))[0]).toBe(first);
  });

  it("empty text lists the history first, then the catalogue, ten at most", () => {
    const out = ids(searchCommands("", DOC, ["open_report", "missing", "view_week"]));
    expect(out.slice(0, 3)).toEqual(["panel:open_report", "view:view_week", "view:view_today"]);
    expect(out).toHaveLength(10);
  });

  it("a history bonus lifts a command over an equal one", () => {
    expect(ids(searchCommands("ta", DOC, [])).slice(0, 2)).toEqual(["view:view_table", "view:view_notes"]);
    expect(ids(searchCommands("ta", DOC, ["view_notes"])).slice(0, 2)).toEqual(["view:view_notes", "view:view_table"]);
  });

  it("pomodoro trigger lists open tasks only, with their sub", () => {
    const out = searchCommands("помодоро монтаж", DOC, []);
    expect(ids(out)).toEqual(["pomodoro:t1"]);
    expect(out[0]?.sub).toBe("запустить помодоро");
    expect(searchCommands("timer ", DOC, [])).toEqual([]);
  });

  it("project trigger lists projects with their colour", () => {
    const out = searchCommands("открыть проект кино", DOC, []);
    expect(out).toEqual([{ kind: "project", id: "p1", label: "Кино", sub: "открыть проект", color: "#f00" }]);
  });

  it.each(["find финал", "найти финал", "поиск ФИНАЛ"])("%s searches tab contents, notes and pages", (text) => {
    const out = searchCommands(text, DOC, []);
    expect(ids(out)).toEqual(["task:t1", "task:t3", "note:n1", "page:g1", "page:g2", "page:g3"]);
    expect(out.slice(3).map((i) => i.sub)).toEqual(["страница · Звук", "страница · Этап", "страница · без проекта"]);
  });

  it("a trigger word without a blank after it is an ordinary query", () => {
    expect(ids(searchCommands("finder", DOC, []))).not.toContain("task:t1");
  });

  it("marks done tasks as closed", () => {
    const out = searchCommands("монтаж", DOC, []);
    expect(out.find((i) => i.id === "t2")?.sub).toBe("закрыта");
    expect(out.find((i) => i.id === "t1")?.sub).toBe("открыть задачу");
  });
});
