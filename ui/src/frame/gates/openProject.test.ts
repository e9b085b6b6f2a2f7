import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { findKnownUnit, libraryNamesOf, normPath, openProjectPath, type LoadedUnit, type OpenProjectDeps, type UnitReadMode } from "./openProject";

const page = (id: string, ownerId: string, title = id): PageRecord => ({
  id,
  title,
  content: "",
  parentId: null,
  ownerKind: "unit",
  ownerId,
  createdAt: null,
  updatedAt: null,
});

function docWith(units: Rec[], extra: Partial<KestrixDocument> = {}): KestrixDocument {
  return { ...defaultDocument(), units, ...extra };
}

const unitAt = (id: string, root: string, file: string, more: Rec = {}): Rec => ({ id, name: id.toUpperCase(), root, file, projectId: null, tabs: [], ...more });

/** A work file on disk, read "same" or "copy" (the copy with a fresh id). */
function fileOf(unit: Rec, pages: PageRecord[] = [], reviews: Rec[] = [], media: Rec[] = []) {
  return (mode: UnitReadMode): LoadedUnit => {
    if (mode === "same") return { unit: { ...unit }, pages, reviews, media, elementSets: null };
    const id = `${String(unit.id)}-copy`;
    return {
      unit: { ...unit, id },
      pages: pages.map((p) => ({ ...p, id: `${p.id}-copy`, ownerId: id })),
      reviews: reviews.map((r) => ({ ...r, unitId: id })),
      media,
      elementSets: null,
    };
  };
}

function harness(doc: KestrixDocument, read: (mode: UnitReadMode) => LoadedUnit, more: Partial<OpenProjectDeps> = {}) {
  let current = doc;
  const reads: UnitReadMode[] = [];
  const fresh: string[] = [];
  const deps: OpenProjectDeps = {
    getDoc: () => current,
    persist: (next) => void (current = next),
    loadUnitFile: async (_file, mode) => (reads.push(mode), read(mode)),
    ownerOf: async () => null,
    noteHomeFresh: (_d, id) => void fresh.push(id),
    portableOn: () => false,
    ...more,
  };
  return { deps, reads, fresh, doc: () => current };
}

describe("known-unit matching", () => {
  const units = [
    unitAt("a", "C:\\Work\\Alpha", "C:\\Work\\Alpha\\alpha.qnd"),
    unitAt("b", "D:/Projects/Beta/", "D:/Projects/Beta/beta.qnd"),
    unitAt("c", "", "E:\\loose\\gamma.qnproject"),
    unitAt("d", "/w/k", "/w/k/k.qnd"),
  ];
  it.each([
    ["the same file", "C:\\Work\\Alpha\\alpha.qnd", "a"],
    ["other case and forward slashes", "c:/work/alpha/ALPHA.QND", "a"],
    ["another file directly in the root", "C:\\Work\\Alpha\\other.qnproject", "a"],
    ["a file one folder deeper", "C:\\Work\\Alpha\\Сохранения\\alpha.qnd", undefined],
    ["a root stored with a trailing slash", "d:\\projects\\beta\\x.qnd", "b"],
    ["a unit known only by its file", "e:/LOOSE/gamma.qnproject", "c"],
    ["a sibling folder with the same prefix", "C:\\Work\\Alpha2\\alpha.qnd", undefined],
    ["a POSIX work file", "/w/k/k.qnd", "d"],
    ["a POSIX path in another letter case", "/w/K/k.qnd", undefined],
  ])("%s", (_, path, id) => {
    expect(findKnownUnit(units, path)?.id).toBe(id);
  });

  it.each([
    ["C:\\Work\\", "c:\\work"],
    ["/home/me/Проект//", "/home/me/Проект"],
    ["D:/A/b.QND", "d:\\a\\b.qnd"],
  ])("normalises %s", (path, norm) => {
    expect(normPath(path)).toBe(norm);
  });
});

describe("opening one path", () => {
  it("a zip without a work file only tells so", async () => {
    const tell = vi.fn();
    const loadUnitFile = vi.fn();
    const h = harness(docWith([]), fileOf(unitAt("x", "/r", "/r/x.qnd")), {
      unzip: async () => ({ dir: "/d/pack", file: null }),
      tell,
      loadUnitFile,
    });
    expect(await openProjectPath("/d/pack.ZIP", h.deps)).toEqual({ unitId: null, note: null, keep: null });
    expect(tell).toHaveBeenCalledWith("В архиве нет файла работы (.qnd) — он распакован рядом, но открыть нечего.");
    expect(loadUnitFile).not.toHaveBeenCalled();
    expect(h.doc().units).toEqual([]);
  });

  it("a zip with a work file opens the file inside", async () => {
    const files: string[] = [];
    const h = harness(docWith([]), fileOf(unitAt("z", "/d/pack", "/d/pack/z.qnd")), {
      unzip: async () => ({ dir: "/d/pack", file: "/d/pack/z.qnd" }),
      loadUnitFile: async (file) => (files.push(file), fileOf(unitAt("z", "/d/pack", file))("same")),
    });
    const out = await openProjectPath("/d/pack.zip", h.deps);
    expect(files).toEqual(["/d/pack/z.qnd"]);
    expect(out.unitId).toBe("z");
  });

  it("a new unit joins the document, gets the active tab on its first page tab, is noted fresh and asked about", async () => {
    const unit = unitAt("n", "/w/new", "/w/new/n.qnd", { tabs: [{ id: "cv1", type: "canvas" }] });
    const h = harness(docWith([]), fileOf(unit, [page("p1", "n")], [{ id: "r1", unitId: "n" }], [{ id: "m1" }]));
    const out = await openProjectPath("/w/new/n.qnd", h.deps);
    expect(out).toEqual({ unitId: "n", note: null, keep: { unitId: "n", name: "N" } });
    const doc = h.doc();
    expect(doc.units.map((u) => u.id)).toEqual(["n"]);
    expect(doc.pages.map((p) => p.id)).toEqual(["p1"]);
    expect(doc.reviews.map((r) => r.id)).toEqual(["r1"]);
    expect(doc.media.map((m) => m.id)).toEqual(["m1"]);
    const active = doc.workspaces.docs.tabs.find((x) => x.id === doc.workspaces.docs.activeTabId);
    expect(active).toMatchObject({ kind: "unit", objectId: "n", pageTabId: "cv1" });
    expect(h.fresh).toEqual(["n"]);
  });

  it("a unit whose answer for `ask` is stored is not asked again", async () => {
    const h = harness(docWith([]), fileOf(unitAt("n", "/w/n", "/w/n/n.qnd", { ask: false })));
    expect((await openProjectPath("/w/n/n.qnd", h.deps)).keep).toBeNull();
  });

  it("an id clash with a unit at another path opens a copy, says so, and leaves the other unit alone", async () => {
    const other = unitAt("dup", "/old/place", "/old/place/dup.qnd", { projectId: "p9" });
    const before = docWith([other], { pages: [page("keep-me", "dup")], reviews: [{ id: "rv", unitId: "dup" }] });
    const h = harness(before, fileOf(unitAt("dup", "/new/place", "/new/place/dup.qnd"), [page("pg", "dup")]));
    const out = await openProjectPath("/new/place/dup.qnd", h.deps);
    expect(h.reads).toEqual(["same", "copy"]);
    expect(out.unitId).toBe("dup-copy");
    expect(out.note).toBe("«DUP» открыта копией: задача с тем же номером уже есть, и файл лежит по другому пути.");
    expect(out.keep).toEqual({ unitId: "dup-copy", name: "DUP" });
    const doc = h.doc();
    expect(doc.units.map((u) => [u.id, u.projectId])).toEqual([["dup", "p9"], ["dup-copy", null]]);
    expect(doc.pages.map((p) => p.id).sort()).toEqual(["keep-me", "pg-copy"]);
    expect(doc.reviews).toEqual([{ id: "rv", unitId: "dup" }]);
    expect(h.fresh).toEqual([]);
  });

  it("a unit whose own file is gone follows the file to its new folder: the same unit, no copy, its media from there", async () => {
    const asleep = unitAt("mv", "/old/Лого", "/old/Лого/Лого.qnd", { projectId: "p9", asleep: true });
    const before = docWith([asleep], { media: [{ id: "m", extPath: "/old/Лого/media/a.png", homeId: "mv" }] });
    const read = fileOf(unitAt("mv", "/new/Лого", "/new/Лого/Лого.qnd", { asleep: false }), [page("pg", "mv")], [], [
      { id: "m", extPath: "/new/Лого/media/a.png", homeId: "mv" },
    ]);
    const pointMoved = vi.fn(async (doc: KestrixDocument, id: string, file: string) => ({
      ...doc,
      units: doc.units.map((u) => (u.id === id ? { ...u, root: "/new/Лого", file } : u)),
    }));
    const h = harness(before, read, { pointMoved });
    const out = await openProjectPath("/new/Лого/Лого.qnd", h.deps);
    expect(pointMoved).toHaveBeenCalledWith(before, "mv", "/new/Лого/Лого.qnd");
    expect(h.reads).toEqual(["same", "same"]);
    expect(out).toEqual({ unitId: "mv", note: null, keep: null });
    const doc = h.doc();
    expect(doc.units.map((u) => [u.id, u.root, u.file, u.asleep, u.projectId])).toEqual([["mv", "/new/Лого", "/new/Лого/Лого.qnd", false, "p9"]]);
    expect(doc.media.map((m) => m.extPath)).toEqual(["/new/Лого/media/a.png"]);
    expect(h.fresh).toEqual([]);
  });

  it("a unit whose own file is still there gets a copy, as without the check", async () => {
    const other = unitAt("dup", "/old/place", "/old/place/dup.qnd");
    const h = harness(docWith([other]), fileOf(unitAt("dup", "/new/place", "/new/place/dup.qnd")), { pointMoved: async () => null });
    expect((await openProjectPath("/new/place/dup.qnd", h.deps)).unitId).toBe("dup-copy");
    expect(h.reads).toEqual(["same", "copy"]);
    expect(h.doc().units.map((u) => [u.id, u.root])).toEqual([["dup", "/old/place"], ["dup-copy", "/new/place"]]);
  });

  it("a known unit is replaced with its pages and reviews, keeps its project and existing tab, and asks nothing", async () => {
    const known = unitAt("k", "/w/k", "/w/k/k.qnd", { projectId: "p1", name: "Old" });
    const tab = { id: "t-k", kind: "unit" as const, objectId: "k", pageTabId: null };
    const base = defaultDocument();
    const before = docWith([known], {
      pages: [page("old1", "k"), { ...page("free", "x"), ownerKind: null, ownerId: null }],
      reviews: [{ id: "rold", unitId: "k" }, { id: "rother", unitId: "z" }],
      workspaces: { ...base.workspaces, docs: { ...base.workspaces.docs, tabs: [...base.workspaces.docs.tabs, tab] } },
    });
    const h = harness(before, fileOf(unitAt("k", "/w/k", "/w/k/k.qnd", { name: "New" }), [page("new1", "k")], [{ id: "rnew", unitId: "k" }]));
    const out = await openProjectPath("/w/k/k.qnd", h.deps);
    expect(out).toEqual({ unitId: "k", note: null, keep: null });
    const doc = h.doc();
    expect(doc.units).toHaveLength(1);
    expect(doc.units[0]).toMatchObject({ id: "k", name: "New", projectId: "p1" });
    expect(doc.pages.map((p) => p.id)).toEqual(["free", "new1"]);
    expect(doc.reviews.map((r) => r.id)).toEqual(["rother", "rnew"]);
    expect(doc.workspaces.docs.activeTabId).toBe("t-k");
    expect(doc.workspaces.docs.tabs.filter((x) => x.objectId === "k")).toHaveLength(1);
    expect(h.fresh).toEqual([]);
  });

  it("binds a new unit to the project owning its folder", async () => {
    const h = harness(docWith([], { projects: [{ id: "proj" }] }), fileOf(unitAt("u", "/p/u", "/p/u/u.qnd")), {
      ownerOf: async (root) => (root === "/p/u" ? "proj" : null),
    });
    await openProjectPath("/p/u/u.qnd", h.deps);
    expect(h.doc().units[0]?.projectId).toBe("proj");
  });

  it("with the portable flag, adopts the pictures it uses and reports the missing ones; a failing pool adopts nothing", async () => {
    const unit = unitAt("u", "/p/u", "/p/u/u.qnd", { tabs: [{ id: "c", content: '{"src":"library://a.png"}' }] });
    const adopted: Array<[string, string[]]> = [];
    const h = harness(docWith([]), fileOf(unit), {
      portableOn: () => true,
      poolAdopt: async (root, names) => (adopted.push([root, names]), { done: [], missing: names }),
    });
    const out = await openProjectPath("/p/u/u.qnd", h.deps);
    expect(adopted).toEqual([["/p/u", ["a.png"]]]);
    expect(out.note).toBe("Не все картинки проекта нашлись в его папке — не хватает: 1");

    const failing = harness(docWith([]), fileOf(unit), { portableOn: () => true, poolAdopt: () => Promise.reject(new Error("no")) });
    const quiet = await openProjectPath("/p/u/u.qnd", failing.deps);
    expect(quiet.note).toBeNull();
    expect(quiet.unitId).toBe("u");
  });

  it("any failure becomes the open-failed note with 90 characters of the message, and changes nothing", async () => {
    const persist = vi.fn();
    const h = harness(docWith([]), () => {
      throw new Error(`файл сохранён более новой версией ${"я".repeat(120)}`);
    }, { persist });
    const out = await openProjectPath("/x/y.qnd", h.deps);
    expect(out.unitId).toBeNull();
    expect(out.note).toBe(`Не открылось: ${`файл сохранён более новой версией ${"я".repeat(120)}`.slice(0, 90)}`);
    expect(persist).not.toHaveBeenCalled();
  });

  it("without a reader of work files says it cannot open them yet", async () => {
    const doc = docWith([]);
    const out = await openProjectPath("/x/y.qnd", { getDoc: () => doc, persist: vi.fn() });
    expect(out.note).toBe("Не открылось: Открывать файлы работ эта версия пока не умеет.");
  });

  it("finds library names in tabs, pages and reviews", () => {
    const loaded: LoadedUnit = {
      unit: { id: "u", tabs: [{ content: JSON.stringify({ a: "library://one.jpg", b: "library://one.jpg" }) }] },
      pages: [page("p", "u", "see library://two.png)")],
      reviews: [{ src: "library://three.webp" }],
      media: [],
      elementSets: null,
    };
    expect(libraryNamesOf(loaded).sort()).toEqual(["one.jpg", "three.webp", "two.png"]);
  });
});
