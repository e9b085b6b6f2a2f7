import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { areaCardFor } from "./AreaContent";

const unitTab: WorkspaceTab = { id: "w", kind: "unit", objectId: "u1", pageTabId: null };
const taskTab: WorkspaceTab = { id: "w", kind: "task", objectId: "t1", pageTabId: null };

function docWith(unit: Rec, task: Rec = { id: "t1", title: "Этап", tabs: [] }): KestrixDocument {
  return { ...defaultDocument(), units: [{ id: "u1", name: "Лого", ...unit }], tasks: [task] };
}

describe("area content", () => {
  it.each([
    ["no tab", "canvas", {}, null, null, "empty"],
    ["no tab in review", "review", {}, null, null, "review-task"],
    ["a sleeping unit", "canvas", { asleep: true }, unitTab, null, "opening"],
    ["a unit being woken", "canvas", { areas: { canvas: true } }, unitTab, "u1", "opening"],
    ["a unit without the area", "canvas", { areas: { notes: true } }, unitTab, null, "area-off"],
    ["a unit without a canvas page", "canvas", { areas: { canvas: true }, tabs: [] }, unitTab, null, "no-page"],
    ["a unit with a canvas page", "canvas", { areas: { canvas: true }, tabs: [{ id: "c", type: "canvas" }] }, unitTab, null, "will-appear"],
    ["a task without an edit page", "edit", {}, taskTab, null, "no-page"],
    ["a task in the notes area", "notes", {}, taskTab, null, "will-appear"],
    ["a task in review", "review", {}, taskTab, null, "review-task"],
  ] as const)("%s", (_name, area, unit, tab, waking, kind) => {
    expect(areaCardFor(area, docWith(unit), tab, waking).kind).toBe(kind);
  });

  it("names the document word of the missing page", () => {
    const card = areaCardFor("three", docWith({}), taskTab, null);
    expect(card).toMatchObject({ kind: "no-page", word: "Сцена", type: "three", title: "Этап" });
  });
});

describe("a unit whose wake failed", () => {
  it("shows why instead of waiting, until a wake runs again", () => {
    const doc = docWith({ asleep: true });
    expect(areaCardFor("canvas", doc, unitTab, null, false, { u1: "нет файла" })).toEqual({ kind: "not-opened", name: "Лого", why: "нет файла" });
    expect(areaCardFor("canvas", doc, unitTab, "u1", false, { u1: "нет файла" }).kind).toBe("opening");
  });
});
