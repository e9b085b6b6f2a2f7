import { describe, expect, it } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { KestrixDocument, PageRecord, Rec } from "../model/types";
import { packUnit, refuseNewerUnit, renewIds, unitFromEntries } from "./pack";
import { normalizeUnit } from "./unitRule";

const ROOT = "/home/u/Проекты/Лого";
const FILE = `${ROOT}/Лого.qnd`;

// A unit with something in every entry, as the document holds it awake.
function fixture(): { doc: KestrixDocument; unit: Rec } {
  const unit = normalizeUnit({
    id: "u1",
    name: "Лого",
    at: "2026-01-01T00:00:00.000Z",
    root: ROOT,
    file: FILE,
    layout: "type",
    areas: { notes: true, canvas: true, edit: true, three: false, review: true },
    tabs: [
      { id: "c1", name: "Холст 1", type: "canvas", content: '{"v":2,"items":[{"src":"library://m1"}]}' },
      { id: "e1", name: "Монтаж 1", type: "edit", content: '{"clips":[{"mediaId":"m2","note":"see c1"}]}' },
    ],
    items: [{ id: "i1", kind: "solid", name: "Фон" }],
    itemsV: 1,
  });
  const page: PageRecord = {
    id: "p1",
    title: "Бриф",
    content: '[{"type":"paragraph","content":"u1 и wordu1 и c1x"}]',
    parentId: null,
    ownerKind: "unit",
    ownerId: "u1",
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
  };
  const doc: KestrixDocument = {
    ...defaultDocument(),
    units: [unit],
    pages: [page, { ...page, id: "p9", ownerId: "other" }],
    reviews: [{ id: "r1", unitId: "u1", name: "Ревью", versions: [{ id: "v1", src: `${ROOT}/Фидбек/v1.mp4` }] }],
    media: [
      { id: "m1", name: "a.png", type: "image", extPath: `${ROOT}/Холст/a.png`, homeId: "u1", projectId: "u1" },
      { id: "m2", name: "b.mp4", type: "video", extPath: "/media/disk/b.mp4", copyTo: `${ROOT}/Монтаж/b.mp4` },
      { id: "m3", name: "other.png", extPath: "/x/other.png" },
    ],
    elementSets: [{ id: "es1", name: "Набор", projectId: "u1", items: [{ id: "ei1", ref: "c1" }] }],
  };
  return { doc, unit };
}

describe("packUnit and unitFromEntries", () => {
  it("writes every entry of the unit", () => {
    const { doc, unit } = fixture();
    const entries = packUnit(doc, unit);
    expect(Object.keys(entries).sort()).toEqual([
      "areas/canvas.json",
      "areas/edit.json",
      "areas/notes.json",
      "areas/review.json",
      "areas/three.json",
      "elements.json",
      "items.json",
      "manifest.json",
      "media.json",
    ]);
    expect(JSON.parse(entries["manifest.json"]!)).toMatchObject({ v: 2, kind: "qn-unit", id: "u1", root: ROOT, layout: "type" });
    expect(JSON.parse(entries["media.json"]!)).toEqual([
      { id: "m1", name: "a.png", type: "image", folderId: null, path: null, rel: "Холст/a.png" },
      { id: "m2", name: "b.mp4", type: "video", folderId: null, path: "/media/disk/b.mp4", rel: null, copyTo: null, copyRel: "Монтаж/b.mp4" },
    ]);
    expect(entries["areas/notes.json"]).toContain('\n  {\n    "id": "p1"');
    expect(() => packUnit(doc, { ...unit, asleep: true })).toThrow("Задача выгружена из памяти");
  });

  it("reads back what it packed", () => {
    const { doc, unit } = fixture();
    const back = unitFromEntries(packUnit(doc, unit), FILE, "same");
    expect(back.unit).toMatchObject({ id: "u1", name: "Лого", root: ROOT, file: FILE, layout: "type", itemsV: 1 });
    expect(back.unit.tabs).toEqual(unit.tabs);
    expect(back.unit.items).toEqual(unit.items);
    expect(back.pages).toEqual([doc.pages[0]]);
    expect(back.reviews).toEqual(doc.reviews);
    expect(back.media.map((m) => [m.id, m.extPath, m.copyTo, m.homeId])).toEqual([
      ["m1", `${ROOT}/Холст/a.png`, null, "u1"],
      ["m2", "/media/disk/b.mp4", `${ROOT}/Монтаж/b.mp4`, "u1"],
    ]);
    expect(back.elementSets).toEqual([{ id: "es1", name: "Набор", projectId: "u1", items: [{ id: "ei1", ref: "c1" }] }]);
  });

  // Older work files hold "\\" between the parts.
  it.each(["Холст/a.png", "Холст\\a.png"])("joins the stored relative path %s with the root's own separator", (rel) => {
    const entries = {
      "manifest.json": JSON.stringify({ kind: "qn-unit", id: "u" }),
      "media.json": JSON.stringify([{ id: "m", rel }]),
    };
    expect(unitFromEntries(entries, "/w/Лого/Лого.qnd").media[0]!.extPath).toBe("/w/Лого/Холст/a.png");
    expect(unitFromEntries(entries, "D:\\w\\Лого\\Лого.qnd").media[0]!.extPath).toBe("D:\\w\\Лого\\Холст\\a.png");
  });

  it("gives a copy fresh ids that every reference follows, leaving longer words alone", () => {
    const { doc, unit } = fixture();
    const copy = unitFromEntries(packUnit(doc, unit), FILE, "copy");
    const ids = [copy.unit.id, copy.pages[0]!.id, copy.reviews[0]!.id, ...(copy.unit.tabs as Rec[]).map((x) => x.id), copy.elementSets![0]!.id];
    for (const [i, old] of ["u1", "p1", "r1", "c1", "e1", "es1"].entries()) expect(ids[i]).not.toBe(old);
    const [canvas] = copy.unit.tabs as Rec[];
    expect(copy.pages[0]!.ownerId).toBe(copy.unit.id);
    expect(copy.reviews[0]!.unitId).toBe(copy.unit.id);
    expect(copy.elementSets![0]!.items).toEqual([{ id: expect.not.stringMatching(/^ei1$/), ref: canvas!.id }]);
    expect(copy.pages[0]!.content).toBe(`[{"type":"paragraph","content":"${copy.unit.id} и wordu1 и c1x"}]`);
    // Media rows keep their ids: they are shared by content, not by unit.
    expect(copy.media.map((m) => m.id)).toEqual(["m1", "m2"]);
  });

  it("replaces whole tokens only", () => {
    const { entries } = renewIds({ a: "ab ab1 xab ab-2 «ab»" }, ["ab"]);
    expect(entries.a).toMatch(/^(\w+) ab1 xab \1-2 «\1»$/);
  });

  it("refuses what is not a task file, and a file of a newer program", () => {
    expect(() => unitFromEntries({ "manifest.json": '{"kind":"other"}' }, FILE)).toThrow("это не файл задачи");
    expect(() => unitFromEntries({}, FILE)).toThrow("это не файл задачи");
    expect(() => refuseNewerUnit({ "manifest.json": '{"kind":"qn-unit","v":3}' })).toThrow("более новой версией");
    expect(() => refuseNewerUnit({ "manifest.json": '{"kind":"qn-unit"}' })).not.toThrow();
    expect(() => refuseNewerUnit({ "manifest.json": '{"kind":"qn-unit","v":2}' })).not.toThrow();
  });

  it("counts entries that do not parse as empty", () => {
    const back = unitFromEntries({ "manifest.json": '{"kind":"qn-unit","id":"u"}', "areas/notes.json": "{oops" }, "/w/Эскиз/Эскиз.qnd");
    expect(back.pages).toEqual([]);
    expect(back.unit.name).toBe("Эскиз");
    expect(back.elementSets).toBeNull();
  });
});
