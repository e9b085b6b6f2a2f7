import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { assistantSystem, chatMessages, gatherMedia, questionText, READY_ACTS, withEntry, type ChatEntry } from "./assistantModel";
import { applyIntake, intakeNote, intakeUserText, readProposal } from "./intakeModel";
import { applyPlan, plannerRequest, plannerUserText, planWindow, readPlan } from "./plannerModel";
import { reportNoteTitle, reportRecord, reportSystem, reportUserText } from "./reportModel";
import { answerLinesHtml } from "./answerHtml";

const page = (id: string, ownerId: string, content: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id, title: id, content, parentId: null, ownerKind: "task", ownerId, createdAt: null, updatedAt: null, ...fields,
});
const doc = (fields: Partial<KestrixDocument> = {}): KestrixDocument => ({ ...defaultDocument(), ...fields });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 2, 15, 12, 0)); // Sunday 15 March
});
afterEach(() => vi.useRealTimers());

describe("assistant", () => {
  const base = doc({
    projects: [{ id: "p", name: "Ролик" }],
    tasks: [{ id: "t", title: "Монтаж", projectId: "p" }, { id: "in", title: "Сценарий", status: "doing" }],
    notes: [{ id: "n", title: "Бриф" }],
    pages: [page("Главная", "t", "<p>план монтажа</p>"), page("Пустая", "t", ""), page("Текст", "in", "x".repeat(5000)), page("Нота", "n", "<p>бриф</p>", { ownerKind: "note" })],
  });
  const inputs = [
    { kind: "task" as const, id: "in", title: "Сценарий", status: "doing", tabs: [{ type: "canvas" }, { type: "files", content: '[{"id":"1","kind":"link","url":"https://a.ru","name":"исходники"}]' }] },
    { kind: "note" as const, id: "n", title: "Бриф", status: "", tabs: [] },
  ];

  it("writes the system text of the task with its inputs and pages", () => {
    const text = assistantSystem({ doc: base, title: "Монтаж", objectId: "t", projectName: "Ролик", inputs, visible: new Set(["in", "n"]), currentPageId: "Главная" });
    expect(text).toContain(`[Текст]\n${"x".repeat(3500)}\n(+ 1 холст`);
    expect(text).not.toContain("x".repeat(3501));
    expect(text.replace(/x{3500}/, "<3500 x>")).toMatchSnapshot();
  });

  it("sends no materials when every input is hidden", () => {
    const text = assistantSystem({ doc: base, title: "Монтаж", objectId: "t", projectName: "", inputs, visible: new Set(), currentPageId: null });
    expect(text).toContain("\n\nПодключённых материалов нет.\n\n");
    expect(text).not.toContain("ПРОЕКТ:");
  });

  it("keeps 200 entries and sends the last 16", () => {
    let chat: ChatEntry[] = Array.from({ length: 200 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `m${i}`, at: "" }));
    chat = withEntry(chat, "user", "новый");
    expect(chat).toHaveLength(200);
    expect(chat[0]!.content).toBe("m1");
    const sent = chatMessages(chat);
    expect(sent).toHaveLength(16);
    expect(sent.at(-1)).toEqual({ role: "user", text: "новый" });
    expect(sent[0]!.text).toBe("m185");
  });

  it.each([
    { act: READY_ACTS[1], draft: "", want: READY_ACTS[1] && "Предложи 5 разных вариантов решения этой задачи. Кратко: суть в одном-двух предложениях каждая." },
    { act: READY_ACTS[0], draft: " на 30 секунд ", want: "Напиши черновик по этой задаче, опираясь на входные материалы. Структурно, по делу, без воды.\n\nДополнительно: на 30 секунд" },
    { act: null, draft: "  ", want: "" },
  ])("the question of $act.id with draft '$draft'", ({ act, draft, want }) => expect(questionText(act ?? null, draft)).toBe(want));

  it("sends six of seven canvas pictures and every PDF, skipping what is not found", async () => {
    const items = Array.from({ length: 7 }, (_, i) => ({ id: `i${i}`, type: "img", src: `library://m${i}`, name: `p${i}.png` }));
    const files = { type: "files", content: JSON.stringify([{ id: "a", kind: "ref", mediaId: "pdf" }, { id: "b", kind: "ref", mediaId: "lost" }]) };
    const d = doc({ media: [{ id: "pdf", name: "brief.pdf", type: "application/pdf" }, { id: "lost", name: "x.pdf" }] });
    const out = await gatherMedia(d, [[{ type: "canvas", content: JSON.stringify({ items }) }, files]], {
      isManaged: (ref) => ref.startsWith("library://"),
      managedPath: async (ref) => `/media/${ref.slice(10)}`,
      rowPath: async (row) => (row.id === "lost" ? Promise.reject(new Error("нет")) : `/files/${String(row.name)}`),
    });
    expect(out.filter((f) => f.kind === "image")).toHaveLength(6);
    expect(out.filter((f) => f.kind === "pdf")).toEqual([{ name: "brief.pdf", kind: "pdf", path: "/files/brief.pdf" }]);
  });
});

describe("call intake", () => {
  const base = doc({
    projects: [{ id: "dir", name: "Клиент" }, { id: "p", name: "Ролик", parentId: "dir" }],
    tasks: [
      { id: "a", title: "Монтаж", projectId: "p", date: "2026-03-16", slots: [{ id: "s1", date: "2026-03-16", endDate: null, startMin: null, endMin: null }, { id: "s2", date: "2026-03-18", endDate: null, startMin: null, endMin: null }] },
      { id: "b", title: "Цвет", projectId: "p", done: true, doneAt: "2026-03-10T10:00:00.000Z", status: "done" },
      { id: "c", title: "Чужая", projectId: "other" },
    ],
  });

  it("writes the user text with the project and open tasks, the text cut to 40,000", () => {
    const text = intakeUserText(base, "p", `  ${"я".repeat(50_000)}  `, "2026-03-15");
    expect(text).toContain(`"""\n${"я".repeat(40_000)}\n"""`);
    expect(text).not.toContain("я".repeat(40_001));
    expect(text.replace(/я{40000}/, "<40000>")).toMatchSnapshot();
    expect(intakeUserText(base, null, "текст", "2026-03-15")).toContain("СЕГОДНЯ: 2026-03-15\nПроект не выбран.\n");
  });

  it("reads a fenced answer with text around it", () => {
    const p = readProposal('Вот разбор:\n```json\n{"summary":"- договорились","tasks":[{"title":"Аниматик","estimate":3,"date":"2026-03-17","urgent":true}],"updates":[{"id":"a","date":"2026-03-20"}],"risks":""}\n```\nГотово.');
    expect(p.tasks).toEqual([{ title: "Аниматик", estimate: 3, date: "2026-03-17", deadline: null, important: false, urgent: true, note: "" }]);
    expect(p.updates).toEqual([{ id: "a", date: "2026-03-20", deadline: null, status: null }]);
    expect(() => readProposal("не JSON")).toThrow();
  });

  it("applies with every task unticked: the note and the updates, one slot on the new date", () => {
    const proposal = readProposal('{"summary":"- сдвинули\\n## Дальше\\n<b>x</b>","tasks":[],"updates":[{"id":"a","date":"2026-03-20"}],"risks":"сроки"}');
    const note = intakeNote(proposal, "p", "2026-03-15");
    expect(note.title).toBe("Созвон 15 марта");
    expect(note.html).toBe("<h3>Итоги встречи · 15 марта</h3><div>• сдвинули</div><h3>Дальше</h3><div>&lt;b&gt;x&lt;/b&gt;</div><div><br></div><h3>Открытые вопросы</h3><div>сроки</div>");
    const { data } = applyIntake(base, { note, tasks: [], updates: proposal.updates }, "p", ["a"]);
    expect(data.tasks).toHaveLength(3);
    expect(data.notes).toHaveLength(1);
    expect(data.notes[0]).toMatchObject({ title: "Созвон 15 марта", projectId: "p", tabs: [{ name: "Выжимка", content: note.html }] });
    const a = data.tasks.find((x) => x.id === "a")!;
    expect(a.slots).toEqual([expect.objectContaining({ date: "2026-03-20" })]);
  });

  it.each([
    { name: "done closes an open task with doneAt", id: "a", status: "done", want: { done: true, status: "done" }, doneAt: "set" },
    { name: "doing reopens a done task and clears doneAt", id: "b", status: "doing", want: { done: false, status: "doing" }, doneAt: null },
  ])("an update: $name", ({ id, status, want, doneAt }) => {
    const { data } = applyIntake(base, { note: null, tasks: [], updates: [{ id, date: null, deadline: null, status }] }, "p", ["a", "b"]);
    const task = data.tasks.find((x) => x.id === id)!;
    expect(task).toMatchObject(want);
    if (doneAt === null) expect(task.doneAt).toBeNull();
    else expect(typeof task.doneAt).toBe("string");
  });

  it("leaves a task that was not sent unchanged and lists it", () => {
    const out = applyIntake(base, { note: null, tasks: [], updates: [{ id: "c", date: "2026-04-01", deadline: null, status: "done" }, { id: "zzz", date: null, deadline: null, status: "done" }] }, "p", ["a", "b"]);
    expect(out.data.tasks.find((x) => x.id === "c")).toEqual(base.tasks[2]);
    expect(out.skipped).toEqual(["c"]);
  });

  it("creates a chosen task with its note in a text tab", () => {
    const { data } = applyIntake(base, { note: null, tasks: [{ title: "", estimate: null, date: null, deadline: null, important: true, urgent: false, note: "для <клиента>" }], updates: [] }, null, []);
    const made = data.tasks.at(-1)!;
    expect(made).toMatchObject({ title: "Задача", estimate: 1, important: true, urgent: false, projectId: null, done: false });
    expect((made.tabs as Rec[])[0]).toMatchObject({ type: "text", content: "<div>для &lt;клиента&gt;</div>" });
  });
});

describe("planner", () => {
  const cap = (day: string) => (new Date(`${day}T12:00`).getDay() % 6 === 0 ? 0 : 6);

  it.each([
    { scope: "today" as const, today: "2026-03-11", to: "2026-03-11" },
    { scope: "week" as const, today: "2026-03-15", to: "2026-03-15" },
    { scope: "week" as const, today: "2026-03-11", to: "2026-03-15" },
    { scope: "month" as const, today: "2026-02-10", to: "2026-02-28" },
    { scope: "all" as const, today: "2026-03-15", to: "2026-05-14" },
  ])("the $scope window from $today ends on $to", ({ scope, today, to }) => expect(planWindow(scope, today)).toEqual({ from: today, to }));

  it("sends the day limits and only the plannable tasks", () => {
    const d = doc({
      tasks: [
        { id: "open", title: "Монтаж", date: null, estimate: 2 },
        { id: "rep", title: "Планёрка", repeat: { kind: "daily" } },
        { id: "done", title: "Готово", done: true },
        { id: "np", title: "Не трогать", noPlan: true },
        { id: "late", title: "Потом", date: "2026-03-30" },
      ],
    });
    d.settings = { ...d.settings, dayOverrides: { "2026-03-14": { hours: 3 } } };
    const req = plannerRequest(d, "week", "fire", cap, "2026-03-13");
    expect(req.capacityByDate).toEqual({ "2026-03-13": 10, "2026-03-14": 3, "2026-03-15": 0 });
    expect((req.tasks as Rec[]).map((x) => x.id)).toEqual(["open"]);
    expect(req).toMatchObject({ workdayFrom: "10:00", workdayTo: "20:00", planningWindow: { from: "2026-03-13", to: "2026-03-15" } });
    expect(plannerUserText(req, "")).toMatchSnapshot();
  });

  it("moves the one slot to 16:00–18:00 keeping the date, counts an empty plan, skips tasks not sent", () => {
    const d = doc({ tasks: [{ id: "a", title: "Монтаж", date: "2026-03-16", startMin: 600, endMin: 720, slots: [{ id: "s", date: "2026-03-16", endDate: null, startMin: 600, endMin: 720 }] }, { id: "r", title: "Повтор", repeat: { kind: "daily" } }] });
    const plan = readPlan('```json\n{"updates":[{"id":"a","startMin":960,"endMin":1080},{"id":"a","date":"2026-04-01"},{"id":"r","date":"2026-03-17"}],"creates":[{"title":"Рендер","date":"2026-03-17"}],"note":"ок"}\n```');
    const { data, skipped } = applyPlan(d, plan, ["a"]);
    expect(data.tasks[0]!.slots).toEqual([expect.objectContaining({ date: "2026-03-16", startMin: 960, endMin: 1080 })]);
    expect(data.tasks[1]).toEqual(d.tasks[1]);
    expect(skipped).toEqual(["r"]);
    expect(data.tasks[2]).toMatchObject({ title: "Рендер", date: "2026-03-17", estimate: 1 });
    expect(data.settings.planCount).toBe(1);
    expect(applyPlan(d, { updates: [], creates: [] }, []).data.settings.planCount).toBe(1);
  });
});

describe("reports", () => {
  const d = doc({
    projects: [{ id: "dir", name: "Клиент" }, { id: "p", name: "Ролик", parentId: "dir" }],
    tasks: [
      { id: "d8", title: "Цвет", projectId: "p", done: true, doneAt: new Date(2026, 2, 8, 0, 30).toISOString() },
      { id: "d7", title: "Старое", projectId: "p", done: true, doneAt: new Date(2026, 2, 7, 23, 30).toISOString() },
      { id: "rev", title: "Ревью", projectId: "dir", status: "review" },
      { id: "fake", title: "Статус готово", projectId: "p", status: "done" },
      { id: "s0", title: "Сегодня", projectId: "p", deadline: "2026-03-15" },
      { id: "s10", title: "Через 10", projectId: "p", deadline: "2026-03-25" },
      { id: "s11", title: "Через 11", projectId: "p", deadline: "2026-03-26" },
      { id: "late", title: "Просрочено", projectId: "p", deadline: "2026-03-14" },
      { id: "long", title: "Трёхдневная", projectId: "p", date: "2026-03-16", endDate: "2026-03-18", estimate: 6 },
    ],
  });
  const ids = (list: unknown) => (list as Rec[]).map((x) => x.title);
  const rec = reportRecord(d, { mode: "self", projectId: "dir", period: 7, capacityOf: () => 6, today: "2026-03-15" });

  it("counts the local done day from 8 March for period 7 on 15 March", () => expect(ids(rec.done)).toEqual(["Цвет"]));
  it("sorts open tasks by status and deadline", () => {
    expect(ids(rec.inWork)).toEqual(["Ревью"]);
    expect(ids(rec.planned)).toContain("Статус готово");
    expect(ids(rec.soon)).toEqual(["Сегодня", "Через 10"]);
    expect(ids(rec.overdue)).toEqual(["Просрочено"]);
    expect(rec).toMatchObject({ period: "7 дней", project: "Клиент" });
  });
  it("loads a three-day task of 6 hours on each of its days", () => {
    const load = rec.loadNext14Days as Record<string, Rec>;
    expect(Object.keys(load)).toHaveLength(14);
    expect([load["2026-03-16"]!.busy, load["2026-03-18"]!.busy, load["2026-03-19"]!.busy]).toEqual([6, 6, 0]);
  });
  it("gives 40 planned of 55 open tasks and all projects without a choice", () => {
    const many = doc({ tasks: Array.from({ length: 55 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i}` })) });
    const all = reportRecord(many, { mode: "client", projectId: null, period: 7, capacityOf: () => 6, today: "2026-03-15" });
    expect(all.planned).toHaveLength(40);
    expect(all.project).toBe("все проекты");
    expect(all.loadNext14Days).toBeUndefined();
  });
  it("writes both instruction texts and the user text", () => {
    expect(reportSystem("client", "warm", true)).toMatchSnapshot();
    expect(reportSystem("client", "neutral", false)).toContain("- Тон: нейтрально-профессиональный.\n");
    expect(reportSystem("self", "formal", true)).toMatchSnapshot();
    expect(reportUserText({ today: "2026-03-15" })).toBe('ДАННЫЕ: {"today":"2026-03-15"}');
  });
  it.each([
    { line: "* пункт", html: "<div>• пункт</div>" },
    { line: "- пункт", html: "<div>• пункт</div>" },
    { line: "## Итоги", html: "<h3>Итоги</h3>" },
    { line: "##Итоги", html: "<div>##Итоги</div>" },
    { line: "", html: "<div><br></div>" },
  ])("saves the line '$line' as $html", ({ line, html }) => expect(answerLinesHtml(line)).toBe(html));
  it("titles the saved note by mode and day", () => {
    expect(reportNoteTitle("client", "2026-03-15")).toBe("Отчёт клиенту · 15 марта");
    expect(reportNoteTitle("self", "2026-03-15")).toBe("Разбор недели · 15 марта");
  });
});
