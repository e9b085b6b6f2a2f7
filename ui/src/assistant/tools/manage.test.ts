// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { createAreaOps } from "../../manage/areaOps";
import { assistantManageOps } from "../../manage/assistantOps";
import { fakeStore } from "../../testing/fakeStore";
import { runTool, type ToolDef } from "../tools";
import type { ToolContext } from "./context";
import { parseTime } from "./lookup";
import { manageTools } from "./manage";

function setUp(parts: Rec) {
  const store = fakeStore(normalizeDocument({ schemaVersion: 19, ...parts }));
  const ops = createAreaOps(store, { toast: vi.fn(), reward: vi.fn(), capacityOf: () => () => 6 });
  const ctx = (): ToolContext => ({ getData: () => store.getState().data, area: "manage", notes: null, manage: assistantManageOps(store, ops) });
  const tools = manageTools(ctx);
  const call = (name: string, args: Rec) => runTool(tools as ToolDef[], name, args, "нет");
  return { call, doc: () => store.getState().data as KestrixDocument };
}

const projects = [
  { id: "d1", name: "Клиенты", parentId: null },
  { id: "p1", name: "Ролик для Альфы", parentId: "d1" },
];

describe("the time of day", () => {
  it.each([
    ["", null],
    ["9", 540],
    ["9:05", 545],
    ["9.30", 570],
    ["09 30", 570],
    ["23:59", 1439],
    ["24:00", undefined],
    ["12:60", undefined],
    ["12:345", undefined],
    ["полдень", undefined],
  ])("%j reads as %j", (text, minutes) => {
    expect(parseTime(text)).toBe(minutes);
  });
});

describe("create_task", () => {
  it.each([
    [{ start: "9.30", hours: 1.5 }, { startMin: 570, endMin: 660, estimate: 1.5 }],
    [{ start: "23:59", hours: 2 }, { startMin: 1439, endMin: 1440 }],
    [{ start: "10:00", end: "10:20" }, { startMin: 600, endMin: 620, estimate: 1 }],
    [{}, { startMin: null, endMin: null, estimate: 1 }],
  ])("with %j stores %j", async (times, stored) => {
    const { call, doc } = setUp({ projects });
    const out = await call("create_task", { title: "Монтаж", project: "альфы", ...times });
    expect(out).toMatchObject({ ok: true, ref: { kind: "task", label: "Монтаж" } });
    expect(doc().tasks[0]).toMatchObject({ title: "Монтаж", projectId: "p1", ...stored });
  });

  it.each([
    [{ title: " ", project: "p1" }, "не задано название"],
    [{ title: "X", project: "Бета" }, "проекта «Бета» нет; сперва спросите структуру"],
    [{ title: "X", project: "p1", start: "24:00" }, "«24:00» не похоже на время; пишите ЧЧ:ММ"],
    [{ title: "X", project: "p1", status: "висит" }, /^статуса «висит» нет; есть: .*В работе, .*Готово$/],
  ])("refuses %j and writes nothing", async (args, error) => {
    const { call, doc } = setUp({ projects });
    expect(await call("create_task", args)).toEqual({ ok: false, error: expect.stringMatching(error) });
    expect(doc().tasks).toEqual([]);
  });

  it("takes a status by its label in any case", async () => {
    const { call, doc } = setUp({ projects });
    await call("create_task", { title: "X", project: "p1", status: "в РАБОТЕ" });
    expect(doc().tasks[0]!.status).toBe("doing");
  });
});

describe("update_task", () => {
  const task = { id: "t1", title: "Цвет", projectId: "p1", deadline: "2026-05-01", date: "2026-04-20", startMin: 840, endMin: 930, estimate: 1.5 };

  it.each([
    [{ start: "10:00" }, { startMin: 600, endMin: 690, deadline: "2026-05-01" }],
    [{ deadline: "" }, { deadline: null }],
    [{ title: "Цветокор" }, { title: "Цветокор", deadline: "2026-05-01" }],
    [{ project: "Клиенты" }, { projectId: "d1" }],
  ])("with %j the task holds %j", async (args, fields) => {
    const { call, doc } = setUp({ projects, tasks: [task] });
    const out = await call("update_task", { task: "цвет", ...args });
    expect(out.ok).toBe(true);
    expect(doc().tasks[0]).toMatchObject(fields);
  });

  it("gives a task without an end its start plus the estimate", async () => {
    const { call, doc } = setUp({ projects, tasks: [{ id: "t2", title: "Звук", projectId: "p1", date: "2026-04-20", estimate: 2 }] });
    await call("update_task", { task: "t2", start: "8:00" });
    expect(doc().tasks[0]).toMatchObject({ startMin: 480, endMin: 600 });
  });

  it.each([
    [{ task: "нет такой", title: "x" }, "задачи «нет такой» нет"],
    [{ task: "t1" }, "не сказано, что менять"],
    [{ task: "t1", done: "true" }, "не сказано, что менять"],
    [{ task: "t1", end: "25:00" }, "«25:00» не похоже на время; пишите ЧЧ:ММ"],
  ])("refuses %j", async (args, error) => {
    const { call } = setUp({ projects, tasks: [task] });
    expect(await call("update_task", args)).toEqual({ ok: false, error });
  });

  it("marks it done with the time it was closed", async () => {
    const { call, doc } = setUp({ projects, tasks: [task] });
    await call("update_task", { task: "t1", done: true });
    expect(doc().tasks[0]).toMatchObject({ done: true, doneAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT/) });
  });
});

describe("list_tasks and list_structure", () => {
  const many = Array.from({ length: 61 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i}`, projectId: "p1", deadline: `2026-04-${String((i % 28) + 1).padStart(2, "0")}`, done: i % 2 === 0 }));

  it("counts all and lists the first 60", async () => {
    const { call } = setUp({ projects, tasks: many });
    const out = await call("list_tasks", {});
    expect(out).toMatchObject({ ok: true, total: 61 });
    expect((out.shown as Rec[]).map((x) => x.id)).toEqual(many.slice(0, 60).map((x) => x.id));
    expect((out.shown as Rec[])[0]).toMatchObject({ project: "Ролик для Альфы", start: null, done: true });
  });

  it.each([
    [{ done: false }, 30],
    [{ done: "false" }, 61],
    [{ from: "2026-04-27" }, 4],
    [{ from: "2026-04-02", to: "2026-04-02" }, 3],
  ])("with %j finds %i", async (args, total) => {
    const { call } = setUp({ projects, tasks: many });
    expect((await call("list_tasks", args)).total).toBe(total);
  });

  it("names an unknown project or status", async () => {
    const { call } = setUp({ projects });
    expect(await call("list_tasks", { project: "Гамма" })).toEqual({ ok: false, error: "проекта «Гамма» нет" });
    expect((await call("list_tasks", { status: "x" })).error).toMatch(/^статуса «x» нет; есть: /);
  });

  it("builds the tree from the directions down", async () => {
    const { call } = setUp({ projects, tasks: [{ id: "t", title: "Бриф", projectId: "d1" }] });
    const out = await call("list_structure", {});
    expect(out.tree).toEqual([
      expect.objectContaining({ id: "d1", kind: "направление", projects: [{ id: "p1", name: "Ролик для Альфы" }], tasks: [expect.objectContaining({ title: "Бриф" })] }),
    ]);
    expect((await call("list_structure", { project: "p1" })).tree).toEqual([expect.objectContaining({ id: "p1", kind: "проект" })]);
    expect(await call("list_structure", { project: "Омега" })).toEqual({ ok: false, error: "направления или проекта «Омега» нет" });
  });
});

describe("create_project", () => {
  it("returns a project that exists and creates nothing", async () => {
    const { call, doc } = setUp({ projects });
    const out = await call("create_project", { name: " ролик для альфы " });
    expect(out).toMatchObject({ ok: true, note: "проект с таким именем уже есть — беру его", ref: { kind: "project", id: "p1" } });
    expect(doc().projects).toHaveLength(2);
  });

  it("puts a project named under a project into that project's direction", async () => {
    const { call, doc } = setUp({ projects });
    const out = await call("create_project", { name: "Тизер", parent: "Ролик для Альфы", deadline: "2026-06-01" });
    expect(out).toMatchObject({ ok: true, project: { name: "Тизер", parent: "d1" } });
    expect(doc().projects.at(-1)).toMatchObject({ name: "Тизер", parentId: "d1", deadline: "2026-06-01" });
    expect(await call("create_project", { name: "Y", parent: "нет" })).toEqual({ ok: false, error: "направления «нет» нет" });
  });
});

describe("task_time", () => {
  it("sums the log and keeps its last 40 entries", async () => {
    const log = Array.from({ length: 45 }, (_, i) => ({ id: `l${i}`, d: `2026-03-${String((i % 28) + 1).padStart(2, "0")}`, h: 0.333, note: i === 44 ? "правки" : null }));
    const { call } = setUp({ projects, tasks: [{ id: "t", title: "Бриф", projectId: "p1", log, spentMinutes: 50, estimate: 3 }] });
    const out = await call("task_time", { task: "бриф" });
    expect(out).toMatchObject({ ok: true, task: "Бриф", loggedHours: 14.99, pomodoroMinutes: 50, estimateHours: 3 });
    expect(out.entries).toHaveLength(40);
    expect((out.entries as Rec[]).at(-1)).toEqual({ date: "2026-03-17", hours: 0.333, note: "правки" });
  });
});

describe("the tools' texts", () => {
  it("follow the interface's language once it is set", async () => {
    const { setLanguage } = await import("../../core/texts");
    const tool = manageTools(() => ({ getData: () => null, area: null, notes: null, manage: null })).find((x) => x.name === "create_task")!;
    expect(tool.title).toBe("Создаю задачу");
    try {
      await setLanguage("en");
      expect([tool.group, tool.title]).toEqual(["Management", "Creating a task"]);
      expect((tool.parameters as { properties: Rec }).properties.hours).toEqual({ type: "number", description: "Estimate in hours" });
    } finally {
      setLanguage("ru");
    }
  });
});
