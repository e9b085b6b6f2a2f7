// @vitest-environment node
import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { kindFolder } from "../../core/media/kinds";
import { collectedUnit, collectPlan, collectSummary } from "./collect";

describe("collectSummary", () => {
  it.each([
    [{ copied: 3, failed: [], renamed: 0 }, "Собрано файлов: 3"],
    [{ copied: 3, failed: [], renamed: 2 }, "Собрано файлов: 3 · под другим именем: 2"],
    [{ copied: 1, failed: [{ src: "/a/fifo", reason: "не файл" }], renamed: 1 }, "Собрано файлов: 1 · под другим именем: 1 · не скопировалось: 1"],
  ])("names what was packed, renamed and left out", (o, text) => {
    expect(collectSummary({ path: "/out.zip", cancelled: false, ...o } as never)).toBe(text);
  });
});

// A task whose files came in by import: rows of its library with no panel item naming them,
// one of them a source of its edit page, one lying outside its folder; and a row of another task.
function imported(root: string, join: (...parts: string[]) => string): { doc: KestrixDocument; task: Rec } {
  const task: Rec = {
    id: "u1",
    name: "Ролик",
    root,
    items: [{ id: "i1", kind: "solid", name: "Фон" }],
    tabs: [{ id: "e1", name: "Монтаж 1", type: "edit", content: JSON.stringify({ sources: [{ id: "s1", mediaId: "m1" }] }) }],
  };
  const row = (id: string, name: string, extPath: string, homeId = "u1"): Rec => ({ id, name, type: "", extPath, homeId, projectId: homeId });
  const media = [
    row("m1", "alpha.webm", join(root, "Исходники", "Видео", "alpha.webm")),
    row("m2", "voice.m4a", join(root, "Исходники", "Звук", "voice.m4a")),
    row("m3", "still.png", join("/elsewhere", "still.png")),
    row("m9", "other.mp4", join("/other", "other.mp4"), "u2"),
  ];
  return { doc: { ...defaultDocument(), units: [task], media } as KestrixDocument, task };
}

describe("collectPlan of imported files", () => {
  it.each([
    ["/w/Ролик", (...p: string[]) => p.join("/")],
    ["D:\\w\\Ролик", (...p: string[]) => p.join("\\")],
  ])("under %s takes the task's rows by scope, with «/» paths", (root, join) => {
    const { doc, task } = imported(root, join);
    const all = collectPlan(doc, task, { scope: "all" }, {});
    expect(all.files.map((f) => [f.id, f.rel, f.link])).toEqual([
      ["m1", "Исходники/Видео/alpha.webm", false],
      ["m2", "Исходники/Звук/voice.m4a", false],
      ["m3", `${kindFolder("still.png")}/still.png`, true],
    ]);
    expect(collectPlan(doc, task, { scope: "used" }, {}).files.map((f) => [f.id, f.rel])).toEqual([["m1", "Исходники/Видео/alpha.webm"]]);
  });

  it("leaves the task's rows not taken out of the collected work, and points the taken ones into it", () => {
    const { doc, task } = imported("/w/Ролик", (...p) => p.join("/"));
    const plan = collectPlan(doc, task, { scope: "used" }, {});
    const out = collectedUnit(doc, task, plan, "/out/Ролик", "Ролик");
    expect(out.doc.media.map((r) => [r.id, r.extPath])).toEqual([
      ["m1", "/out/Ролик/Исходники/Видео/alpha.webm"],
      ["m9", "/other/other.mp4"],
    ]);
    expect(out.unit.items).toEqual(task.items);
  });
});
