import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import type { KestrixDocument } from "../core/model/types";
import type { AppStore, UndoEntry } from "../core/store/appStore";
import { applyRecorded, removeCreated } from "../core/store/appStore";
import { createAreaOps } from "./areaOps";

function fakeStore(doc: KestrixDocument) {
  let data = doc;
  let undo: UndoEntry[] = [];
  const state = {
    get data() {
      return data;
    },
    persist: (next: KestrixDocument) => {
      data = next;
    },
    pushUndo: (label: string, d: KestrixDocument) => {
      undo = [...undo, { label, data: d }].slice(-40);
    },
    pushCreated: (label: string, ids: string[]) => {
      undo = [...undo, { label, created: ids }].slice(-40);
    },
    popUndo: () => {
      const last = undo.at(-1) ?? null;
      undo = undo.slice(0, -1);
      return last;
    },
    removeCreated,
    applyRecorded,
    deleteGcalEventIfLinked: vi.fn(),
  };
  return { store: { getState: () => state } as unknown as AppStore, state };
}

function setUp(parts: Record<string, unknown>) {
  const { store, state } = fakeStore(normalizeDocument({ schemaVersion: 19, ...parts }));
  const toast = vi.fn();
  const reward = vi.fn();
  const importRows = vi.fn(async () => [{ id: "m1", projectId: "p" }]);
  const ops = createAreaOps(store, { toast, reward, capacityOf: () => () => 6 }, importRows);
  return { ops, state, toast, reward, importRows };
}

describe("the manage root's operations", () => {
  it("deletes a task and brings it back on undo", () => {
    const { ops, state, toast } = setUp({ tasks: [{ id: "t", title: "Бриф", gcalEventId: "ev" }] });
    ops.deleteTask("t");
    expect(state.data.tasks).toEqual([]);
    expect(state.deleteGcalEventIfLinked).toHaveBeenCalledWith(expect.objectContaining({ id: "t" }));
    ops.undo();
    expect(state.data.tasks.map((x) => x.id)).toEqual(["t"]);
    expect(toast).toHaveBeenLastCalledWith("Отменено: удаление задачи");
    toast.mockClear();
    ops.undo();
    expect(toast).not.toHaveBeenCalled();
  });

  it("takes a created task back through its ids", () => {
    const { ops, state } = setUp({ tasks: [] });
    const id = ops.createTask({ title: "Новая", date: "2026-03-02" })!;
    expect(state.data.tasks[0]).toMatchObject({ id, slots: [expect.objectContaining({ date: "2026-03-02" })] });
    ops.undo();
    expect(state.data.tasks).toEqual([]);
  });

  it("rewards a close and says when no slot is left", () => {
    const { ops, reward, toast } = setUp({ tasks: [{ id: "t", date: "2026-03-02" }] });
    ops.toggleDone("t");
    expect(reward).toHaveBeenCalledWith("praise");
    ops.editSlots("t", { slots: [], date: null });
    expect(toast).toHaveBeenLastCalledWith("Отрезков не осталось: задача ушла из календаря, но осталась в Древе");
  });

  it("attaches files to the task's materials, or says there is no project", async () => {
    const { ops, state, toast, importRows } = setUp({ tasks: [{ id: "t", title: "Монтаж", projectId: "p" }, { id: "u", title: "Без" }] });
    await ops.attachFiles("u", [new File(["x"], "a.txt")]);
    expect(importRows).not.toHaveBeenCalled();
    expect(toast).toHaveBeenLastCalledWith("Задача без проекта — файлы некуда положить");
    await ops.attachFiles("t", [new File(["x"], "a.txt")]);
    const tab = (state.data.tasks[0]!.tabs as { type: string; content: string }[]).find((x) => x.type === "files")!;
    expect(JSON.parse(tab.content)).toEqual([expect.objectContaining({ kind: "ref", mediaId: "m1" })]);
    expect(state.data.media.map((m) => m.id)).toEqual(["m1"]);
    expect(toast).toHaveBeenLastCalledWith("Прикреплено к «Монтаж»: 1");
  });

  it("moves, reschedules and adds slots with their undo entries", () => {
    const { ops, state } = setUp({ tasks: [{ id: "t", slots: [{ id: "a", date: "2026-03-02", endDate: "2026-03-03" }] }] });
    ops.moveSlot("t", "2026-03-09", "2026-03-03");
    expect(state.data.tasks[0]).toMatchObject({ date: "2026-03-09", endDate: "2026-03-10" });
    ops.addSlotTo("t", "2026-03-12", 600, 690);
    expect((state.data.tasks[0]!.slots as unknown[]).length).toBe(2);
    ops.scheduleTask("t", "2026-03-20");
    expect(state.data.tasks[0]).toMatchObject({ date: "2026-03-20", endDate: null, slots: [expect.objectContaining({ date: "2026-03-20" })] });
    ops.undo();
    expect((state.data.tasks[0]!.slots as unknown[]).length).toBe(2);
    const id = ops.createTimed("2026-03-05", 600, 650, "p")!;
    expect(state.data.tasks.find((x) => x.id === id)).toMatchObject({ estimate: 0.8, startMin: 600, endMin: 650, projectId: "p" });
  });
});
