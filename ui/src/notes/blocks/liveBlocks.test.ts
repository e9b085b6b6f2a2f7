import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { canvasFrameGroups, filterFrameGroups, frameSource, taskCard } from "./liveBlocks";

const canvas = (id: string, name: string, items: unknown[]) => ({ id, name, type: "canvas", content: JSON.stringify({ items }) });
const frame = (id: string, name = "", parentId?: string) => ({ id, type: "frame", name, x: 0, y: 0, w: 10, h: 10, ...(parentId ? { parentId } : {}) });

function doc(): KestrixDocument {
  return {
    ...defaultDocument(),
    units: [{ id: "u1", name: "Ролик", tabs: [canvas("c1", "Раскадровка", [frame("f1", "Начало"), { id: "g", type: "group" }, frame("f2", "", "g")])] }],
    tasks: [
      { id: "t1", title: "Снять интервью", status: "doing", date: "2026-03-05", tabs: [canvas("c2", "", [frame("f3", "Свет")]), { id: "x", type: "text", content: "" }] },
      { id: "t2", title: "  ", done: true, tabs: [canvas("c3", "Пусто", [])] },
    ],
    notes: [{ id: "n1", title: "Идеи", tabs: [canvas("c4", "", [frame("f4")]), { id: "c5", type: "canvas", content: "не json" }] }],
  };
}

describe("task cards", () => {
  it.each([
    ["an open task with a status and a date", "t1", { title: "Снять интервью", status: "doing", date: "5 марта" }],
    ["a closed task without a title", "t2", { title: "Без названия", status: "done", date: "" }],
  ])("%s", (_l, id, want) => {
    const card = taskCard(doc(), id)!;
    expect({ title: card.title, status: card.status.id, date: card.date }).toEqual(want);
  });

  it("follow a rename and a close, and are gone with the task", () => {
    const d = doc();
    const renamed = { ...d, tasks: d.tasks.map((x) => (x.id === "t1" ? { ...x, title: "Интервью v2", done: true } : x)) };
    expect(taskCard(renamed, "t1")).toMatchObject({ title: "Интервью v2", status: { id: "done" } });
    expect(taskCard({ ...d, tasks: [] }, "t1")).toBeNull();
    expect(taskCard(d, "")).toBeNull();
  });
});

describe("frame picker groups", () => {
  it("offer top-level frames only, leave out canvases without frames, keep the kinds' order", () => {
    const groups = canvasFrameGroups(doc(), null);
    expect(groups.map((g) => [g.kind, g.tabId, g.title, g.tabName, g.frames.map((f) => `${f.id}:${f.name}`)])).toEqual([
      ["unit", "c1", "Ролик", "Раскадровка", ["f1:Начало"]],
      ["task", "c2", "Снять интервью", "", ["f3:Свет"]],
      ["note", "c4", "Идеи", "", ["f4:Фрейм"]],
    ]);
  });

  it("put the page owner's canvases first", () => {
    expect(canvasFrameGroups(doc(), { kind: "note", id: "n1" }).map((g) => [g.tabId, g.mine])).toEqual([
      ["c4", true],
      ["c1", false],
      ["c2", false],
    ]);
  });

  it("filter by the group title and the frame label together", () => {
    const groups = canvasFrameGroups(doc(), null);
    expect(filterFrameGroups(groups, " ролик НАЧ ").map((g) => g.tabId)).toEqual(["c1"]);
    expect(filterFrameGroups(groups, "фрейм").map((g) => g.frames.map((f) => f.id))).toEqual([["f4"]]);
  });
});

describe("frame sources", () => {
  it.each([
    ["a named frame on a named tab", { kind: "unit", objectId: "u1", tabId: "c1", frameId: "f1" }, { title: "Раскадровка", label: "Начало", frame: "f1" }],
    ["a tab without a name takes the object's title", { kind: "task", objectId: "t1", tabId: "c2", frameId: "f3" }, { title: "Снять интервью", label: "Свет", frame: "f3" }],
    ["a deleted frame", { kind: "unit", objectId: "u1", tabId: "c1", frameId: "gone" }, { title: "Раскадровка", label: "Фрейм", frame: null }],
  ])("%s", (_l, ref, want) => {
    const src = frameSource(doc(), ref)!;
    expect({ title: src.title, label: src.label, frame: src.frame?.id ?? null }).toEqual(want);
  });

  it.each([
    ["an unknown kind", { kind: "project", objectId: "u1", tabId: "c1", frameId: "f1" }],
    ["a tab that is not a canvas", { kind: "task", objectId: "t1", tabId: "x", frameId: "" }],
    ["a tab whose content is not a canvas", { kind: "note", objectId: "n1", tabId: "c5", frameId: "" }],
    ["a missing object", { kind: "note", objectId: "n9", tabId: "c4", frameId: "f4" }],
  ])("none for %s", (_l, ref) => {
    expect(frameSource(doc(), ref)).toBeNull();
  });
});
