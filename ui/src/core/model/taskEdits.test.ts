import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "./normalize";
import type { KestrixDocument, Rec } from "./types";
import { calendarAction } from "../../manage/calendarLink";
import { createInputIn, deleteNodesIn } from "../../manage/graphEdits";
import { deleteProjectIn, projectChainCounts } from "../../manage/projectEdits";
import { duplicateTaskIn, logTimeIn, setStatusIn, skipDayIn, toggleDoneIn } from "./taskEdits";

const MON = "2026-03-02";
const TUE = "2026-03-03";
const WED = "2026-03-04";

function docWith(parts: Partial<Record<keyof KestrixDocument, unknown>>): KestrixDocument {
  return normalizeDocument(parts);
}
const task = (doc: KestrixDocument, id = "t") => doc.tasks.find((x) => x.id === id)!;

describe("closing and reopening", () => {
  const threeDays = docWith({ tasks: [{ id: "t", title: "Монтаж", date: MON, endDate: WED, doneAt: "2026-01-01T10:00:00.000Z" }] });

  it("closes a three-day task only with its last open day", () => {
    const one = toggleDoneIn(threeDays, "t", MON)!;
    const two = toggleDoneIn(one.data, "t", TUE)!;
    expect([one.reward, two.reward, task(two.data).done]).toEqual(["praise", "praise", false]);
    expect(task(two.data).doneAt).toBe("2026-01-01T10:00:00.000Z");
    const three = toggleDoneIn(two.data, "t", WED)!;
    expect(three.reward).toBe("all");
    expect(task(three.data).done).toBe(true);
    expect(task(three.data).doneAt).not.toBe("2026-01-01T10:00:00.000Z");
    // Reopening a day reopens the task but keeps when it was closed.
    const reopened = toggleDoneIn(three.data, "t", TUE)!;
    expect([reopened.reward, task(reopened.data).done, task(reopened.data).doneAt]).toEqual(["none", false, task(three.data).doneAt]);
  });

  it("hides one day of a repeating task and leaves the task", () => {
    const doc = docWith({ tasks: [{ id: "t", date: MON, repeat: { freq: "daily" }, perDay: { [TUE]: { done: true } } }] });
    const next = skipDayIn(doc, "t", TUE)!;
    expect(task(next).perDay).toEqual({ [TUE]: { done: true, skip: true } });
    expect(next.tasks).toHaveLength(1);
  });

  it.each<[string, Rec, string, Rec, string]>([
    ["done on an open task closes it", { done: false }, "done", { done: true, status: "done" }, "praise"],
    ["done on a done task only writes the status", { done: true, doneAt: "x" }, "done", { done: true, doneAt: "x", status: "done" }, "none"],
    ["another status reopens", { done: true, doneAt: "x" }, "review", { done: false, doneAt: null, status: "review" }, "none"],
  ])("status: %s", (_name, fields, status, expected, reward) => {
    const out = setStatusIn(docWith({ tasks: [{ id: "t", ...fields }] }), "t", status)!;
    expect(task(out.data)).toMatchObject(expected);
    expect(out.reward).toBe(reward);
  });

  it("does nothing for a task that is gone", () => {
    expect(toggleDoneIn(threeDays, "zz", null)).toBeNull();
    expect(setStatusIn(threeDays, "zz", "done")).toBeNull();
  });
});

describe("time log", () => {
  const doc = docWith({ tasks: [{ id: "t" }] });
  it.each([
    ["1,5", " сведение ", [{ d: MON, h: 1.5, ch: null, note: "сведение" }]],
    ["2", "", [{ d: MON, h: 2, ch: null, note: null }]],
  ])("%j stores an entry", (hours, comment, log) => {
    expect(task(logTimeIn(doc, "t", hours, comment, MON)!).log).toMatchObject(log);
  });
  it.each(["0", "abc", "", "-1", "1,5,2"])("%j stores nothing", (hours) => {
    expect(logTimeIn(doc, "t", hours, "", MON)).toBeNull();
  });
});

describe("duplicate", () => {
  it("copies pages with new ids and rewritten links, without the calendar link", () => {
    const doc = docWith({
      tasks: [{ id: "t", title: "Бриф", gcalEventId: "ev1", gcalPushHash: "h", gcalImported: true, done: true, tabs: [{ id: "tab1", type: "text", pageId: "p1" }] }],
      pages: [
        { id: "p1", ownerKind: "task", ownerId: "t", title: "Главная", content: JSON.stringify([{ type: "pageLink", props: { pageId: "p2" } }]) },
        { id: "p2", ownerKind: "task", ownerId: "t", parentId: "p1", title: "Дочерняя", content: "" },
      ],
    });
    const out = duplicateTaskIn(doc, "t")!;
    const copy = task(out.data, out.id);
    expect(copy).toMatchObject({ title: "Бриф (копия)", done: false, doneAt: null, gcalEventId: null, gcalPushHash: null, gcalImported: false });
    const copied = out.data.pages.filter((p) => p.ownerId === out.id);
    expect(copied).toHaveLength(2);
    const [main, child] = [copied.find((p) => p.title === "Главная")!, copied.find((p) => p.title === "Дочерняя")!];
    expect([main.id, child.id]).not.toContain("p1");
    expect(child.parentId).toBe(main.id);
    expect(main.content).toContain(child.id);
    expect((copy.tabs as Rec[])[0]).toMatchObject({ pageId: main.id });
    expect((copy.tabs as Rec[])[0]!.id).not.toBe("tab1");
    expect(task(out.data).gcalEventId).toBe("ev1");
  });
});

describe("projects", () => {
  const doc = docWith({
    projects: [{ id: "d" }, { id: "p1", parentId: "d" }, { id: "p2", parentId: "d" }, { id: "other" }],
    tasks: [{ id: "a", projectId: "d" }, { id: "b", projectId: "p1" }, { id: "c", projectId: "p2" }, { id: "x", projectId: "other" }],
    notes: [{ id: "n", projectId: "p2" }],
    spaces: [{ id: "s", projectId: "p1" }],
    people: [{ id: "who", projectId: "p1" }],
    pages: [{ id: "tp", ownerKind: "task", ownerId: "b" }, { id: "np", ownerKind: "note", ownerId: "n" }, { id: "pp", ownerKind: "project", ownerId: "d" }],
  });

  it("counts what a deletion takes", () => {
    expect(projectChainCounts(doc, "d")).toEqual({ tasks: 3, notes: 1, children: 2 });
  });

  it("with tasks removes the notes, spaces and pages of the child projects too", () => {
    const out = deleteProjectIn(doc, "d", true);
    expect(out.projects.map((p) => p.id)).toEqual(["other"]);
    expect(out.tasks.map((x) => x.id)).toEqual(["x"]);
    expect([out.notes, out.spaces, out.pages]).toEqual([[], [], []]);
    expect(out.people[0]).toMatchObject({ projectId: null });
  });

  it("without tasks keeps them without a project", () => {
    const out = deleteProjectIn(doc, "d", false);
    expect(out.tasks.map((x) => x.projectId)).toEqual([null, null, null, "other"]);
    expect(out.notes).toHaveLength(1);
    expect(out.pages.map((p) => p.id)).toEqual(["tp", "np"]);
  });
});

describe("calendar link", () => {
  const linked = { id: "t", title: "Созвон", date: MON, startMin: 600, endMin: 660, gcalEventId: "ev" };

  it("cuts a push failure to 120 characters", async () => {
    const api = { createEvent: vi.fn().mockRejectedValue("x".repeat(300)), deleteEvent: vi.fn() };
    const out = (await calendarAction(linked, "push", "cid", api))!;
    expect(out.patch).toBeNull();
    expect(out.message).toBe(`Не удалось отправить в Google Calendar: ${"x".repeat(120)}`);
  });

  it("links a pushed task to its event", async () => {
    const api = { createEvent: vi.fn().mockResolvedValue({ id: "new", updated: "u" }), deleteEvent: vi.fn() };
    const out = (await calendarAction(linked, "push", "cid", api))!;
    expect(out.patch).toEqual({ gcalEventId: "new", gcalImported: false, gcalUpdatedAt: "u", gcalPushHash: '["Созвон","2026-03-02",600,660]' });
    expect(api.createEvent.mock.calls[0]!.slice(1, 2)).toEqual(["Созвон"]);
    expect(await calendarAction({ ...linked, date: null }, "push", "cid", api)).toBeNull();
    expect(await calendarAction(linked, "push", "", api)).toBeNull();
  });

  it("clears the link even when the delete fails", async () => {
    const api = { createEvent: vi.fn(), deleteEvent: vi.fn().mockRejectedValue("offline") };
    const out = (await calendarAction(linked, "delete", "cid", api))!;
    expect(api.deleteEvent).toHaveBeenCalledWith("cid", "ev");
    expect(out).toMatchObject({ ok: true, message: "Удалено из Google Calendar", patch: { gcalEventId: null, gcalImported: false } });
  });
});

describe("graph nodes", () => {
  it("makes an input of a node and removes nodes from every deps list", () => {
    const doc = docWith({ tasks: [{ id: "a", deps: [] }], notes: [{ id: "n", deps: ["a"] }], ghosts: [{ id: "g", refId: "a" }] });
    const made = createInputIn(doc, "n", "task", { gx: 10, gy: 20 }, "p");
    expect(made.created).toBe("task");
    expect(made.data.notes[0]!.deps).toEqual(["a", made.id]);
    expect(task(made.data, made.id)).toMatchObject({ title: "Новый этап", gx: 10, gy: 20, projectId: "p", estimate: 1, slots: [] });
    const left = deleteNodesIn(made.data, ["a", made.id]);
    expect(left.tasks).toEqual([]);
    expect(left.notes[0]!.deps).toEqual([]);
    expect(left.ghosts).toEqual([]);
  });
});
