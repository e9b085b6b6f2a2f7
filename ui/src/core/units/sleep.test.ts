import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { KestrixDocument, Rec } from "../model/types";
import { disk, fakePathsExist } from "./testDisk";

vi.mock("../native/workFiles", async () => ({ workFileApi: (await import("./testDisk")).fakeWorkFileApi }));
vi.mock("../native/storage", async () => ({ storageApi: { pathsExist: (await import("./testDisk")).fakePathsExist } }));

const { diskView, forgetHome, isHomeFailed, noteHomeFresh, resetHomeState, saveHomes, writeHomeChecked, restoreKeepingUnits } = await import("./homes");
const { evictionOrder, overLimit, resetRecentlyUsed, sleepUnit, touchUnit, wakeActiveInto, wakeUnit } = await import("./sleep");
const { packUnit } = await import("./pack");
const { normalizeUnit } = await import("./unitRule");
const { wakeProgress } = await import("./wakeProgress");
const { setUnitEnv } = await import("./env");

const unit = (id: string, extra: Rec = {}): Rec =>
  normalizeUnit({ id, name: `Задача ${id}`, root: `/w/${id}`, file: `/w/${id}/${id}.qnd`, layout: "type", ...extra });

function docOf(units: Rec[], activeUnit: string | null = null): KestrixDocument {
  const d = defaultDocument();
  const tabs = units.map((u) => ({ id: `t-${String(u.id)}`, kind: "unit" as const, objectId: String(u.id), pageTabId: null }));
  return {
    ...d,
    units,
    workspaces: { ...d.workspaces, docs: { tabs, activeTabId: activeUnit ? `t-${activeUnit}` : null, recent: [] } },
  };
}

// The store as far as sleep and wake need it.
function holder(doc: KestrixDocument) {
  const box = { doc };
  return {
    box,
    getDoc: () => box.doc,
    persist: (next: KestrixDocument) => {
      box.doc = next;
    },
  };
}

let readOnly = false;
beforeEach(() => {
  disk.reset();
  resetHomeState();
  resetRecentlyUsed();
  readOnly = false;
  setUnitEnv({ readOnly: () => readOnly, settings: () => null });
  fakePathsExist.mockClear();
});

describe("the eviction rule", () => {
  it("sleeps the never-touched unit first when D opens with A, B, C awake", () => {
    const units = ["A", "B", "C"].map((id) => unit(id)).concat(unit("D", { asleep: true }));
    touchUnit("B");
    touchUnit("C");
    expect(overLimit(units, { maxActiveUnits: 3 }, "D")).toBe(1);
    expect(evictionOrder(units, "D").map((u) => u.id)).toEqual(["A", "B", "C"]);
    touchUnit("A");
    expect(evictionOrder(units, "D").map((u) => u.id)).toEqual(["B", "C", "A"]);
  });

  it.each([
    [0, 0],
    [-1, 2],
    [100, 0],
    [2, 3],
  ])("with maxActiveUnits %s, four awake units and a fifth opened, %s must sleep", (limit, n) => {
    const units = ["A", "B", "C", "D"].map((id) => unit(id)).concat(unit("E", { asleep: true }));
    expect(overLimit(units, { maxActiveUnits: limit }, "E")).toBe(n);
  });
});

describe("homes", () => {
  it("writes each changed awake unit once, and keeps a unit whose write failed inline", async () => {
    const doc = docOf([unit("A"), unit("B"), unit("C", { asleep: true })]);
    disk.refuse.set("/w/B/B.qnd", "Permission denied (os error 13)");
    expect(await saveHomes(doc)).toEqual(["B"]);
    expect(disk.writes).toEqual(["/w/A/A.qnd"]);
    expect(await saveHomes(doc)).toEqual(["B"]);
    expect(disk.writes).toEqual(["/w/A/A.qnd"]);
    const page = { id: "pb", title: "", content: "", parentId: null, ownerKind: "unit" as const, ownerId: "B", createdAt: null, updatedAt: null };
    const stored = diskView({ ...doc, pages: [page, { ...page, id: "pa", ownerId: "A" }] });
    expect(stored.units.map((u) => [u.id, u.asleep])).toEqual([["A", true], ["B", false], ["C", true]]);
    expect(stored.pages.map((p) => p.id)).toEqual(["pb"]);
    expect(isHomeFailed("B")).toBe(true);
  });

  it("writes nothing while the store is read-only", async () => {
    readOnly = true;
    expect(await saveHomes(docOf([unit("A")]))).toEqual([]);
    expect(disk.writes).toEqual([]);
  });

  it("checks a write by reading it back", async () => {
    const doc = docOf([unit("A")]);
    disk.tamper = (e) => ({ ...e, "media.json": "[]\n" });
    await expect(writeHomeChecked(doc, doc.units[0]!)).rejects.toThrow("прочитался не тем");
    expect(isHomeFailed("A")).toBe(true);
  });

  it("reads every sleeping home: a newer file is marked, a missing one listed, and usage spans the homes", async () => {
    const { liveRefsWithHomes, readSleepingHomes, isHomeNewer } = await import("./homes");
    const doc = docOf([{ ...unit("A"), asleep: true, tabs: [] }, { ...unit("B"), asleep: true, tabs: [] }, unit("C")]);
    disk.files.set("/w/A/A.qnd", {
      "manifest.json": JSON.stringify({ v: 3, kind: "qn-unit", id: "A" }),
      "areas/canvas.json": JSON.stringify([{ id: "c", content: JSON.stringify({ src: "local-media://m1" }) }]),
    });
    const first = await readSleepingHomes(doc);
    expect(first.homes.map((h) => h.unit.id)).toEqual(["A"]);
    expect(first.failed.map((f) => f.unit.id)).toEqual(["B"]);
    expect(isHomeNewer("A")).toBe(true);
    expect(await liveRefsWithHomes(doc)).toBeNull();
    disk.files.set("/w/B/B.qnd", { "manifest.json": JSON.stringify({ v: 2, kind: "qn-unit", id: "B" }) });
    const refs = await liveRefsWithHomes({ ...doc, media: [{ id: "m2", note: "local-media://m2" }] });
    expect([...refs!.media].sort()).toEqual(["m1", "m2"]);
  });

  it("leaves a document without units as it is", () => {
    const doc = defaultDocument();
    expect(diskView(doc)).toBe(doc);
  });

  it("restores a snapshot keeping the units made since", () => {
    const backup = { ...docOf([unit("A", { projectId: "p1" }), unit("Old")]), reviews: [{ id: "free" }, { id: "r", unitId: "A" }] };
    const current = { ...docOf([unit("A", { projectId: null }), unit("New")]), reviews: [{ id: "r2", unitId: "New" }] };
    const out = restoreKeepingUnits(backup, current);
    expect(out.units.map((u) => [u.id, u.projectId, u.asleep])).toEqual([["A", "p1", false], ["New", null, false], ["Old", null, true]]);
    expect(out.reviews.map((r) => r.id)).toEqual(["free", "r2"]);
  });
});

describe("sleep and wake", () => {
  it("puts a unit to sleep with a checked write and wakes it back the same", async () => {
    const tabs = [{ id: "c1", name: "Холст 1", type: "canvas", content: '{"v":2,"items":[]}' }];
    const page = { id: "p1", title: "Бриф", content: "[]", parentId: null, ownerKind: "unit" as const, ownerId: "A", createdAt: null, updatedAt: null };
    const start = { ...docOf([unit("A", { tabs }), unit("B")], "B"), pages: [page] };
    const s = holder(start);
    const packed = packUnit(start, start.units[0]!);
    expect(await sleepUnit("A", s)).toEqual({ ok: true });
    expect(s.box.doc.units[0]).toMatchObject({ asleep: true, tabs: [] });
    expect(s.box.doc.pages).toEqual([]);
    const onDisk = disk.files.get("/w/A/A.qnd")!;
    expect({ ...onDisk, "manifest.json": "" }).toEqual({ ...packed, "manifest.json": "" });

    const stages: string[] = [];
    const off = wakeProgress.subscribe((next) => next.current && stages.push(next.current.stage));
    expect(await wakeUnit("A", s)).toEqual({ ok: true });
    off();
    expect(stages).toEqual(expect.arrayContaining(["sleep", "read", "parse", "apply", "draw"]));
    expect(wakeProgress.getState().current).toBeNull();
    expect(s.box.doc.units[0]).toMatchObject({ asleep: false, tabs });
    expect(s.box.doc.pages).toEqual([page]);
    // Just woken: nothing to write back.
    expect(await saveHomes(s.box.doc)).toEqual([]);
    expect(disk.writes.filter((f) => f.startsWith("/w/A/"))).toEqual(["/w/A/A.qnd"]);
  });

  it("keeps a unit awake when its write fails, and does not sleep the active one", async () => {
    const s = holder(docOf([unit("A"), unit("B")], "B"));
    disk.refuse.set("/w/A/A.qnd", "Read-only file system (os error 30)");
    expect(await sleepUnit("A", s)).toEqual({ ok: false, why: "Read-only file system (os error 30)" });
    expect(s.box.doc.units[0]!.asleep).toBe(false);
    expect(await sleepUnit("B", s)).toEqual({ ok: true, skipped: true });
    expect(await sleepUnit("Z", s)).toEqual({ ok: false, why: "задачи больше нет" });
  });

  it("reads back a write the save made before the unit may sleep", async () => {
    const s = holder(docOf([unit("A"), unit("B")], "B"));
    expect(await saveHomes(s.box.doc)).toEqual([]);
    disk.tamper = (e) => ({ ...e, "areas/canvas.json": "[1]" });
    expect(await sleepUnit("A", s)).toEqual({ ok: false, why: "файл задачи прочитался не тем, чем записан" });
    expect(s.box.doc.units[0]!.asleep).toBe(false);
    disk.tamper = null;
  });

  it("repairs the media paths of a folder moved by hand on wake", async () => {
    const a = unit("A", { root: "/new/A", file: "/new/A/A.qnd" });
    disk.files.set("/new/A/A.qnd", {
      "manifest.json": JSON.stringify({ v: 2, kind: "qn-unit", id: "A", name: "A" }),
      "media.json": JSON.stringify([{ id: "m1", rel: "media\\a.png", path: null }]),
    });
    disk.paths.add("/new/A/media/a.png");
    const start = { ...docOf([{ ...a, asleep: true, tabs: [] }], "A"), media: [{ id: "m1", extPath: "/old/A/media/a.png", homeId: "A", gone: true }] };
    const s = holder(start);
    expect(await wakeUnit("A", s)).toEqual({ ok: true });
    expect(s.box.doc.media[0]).toEqual({ id: "m1", extPath: "/new/A/media/a.png", homeId: "A" });
  });

  it("wakes the active unit at load, and leaves the document when its file is gone", async () => {
    const a = { ...unit("A"), asleep: true, tabs: [] };
    const doc = docOf([a], "A");
    expect(await wakeActiveInto(doc)).toBe(doc);
    disk.files.set("/w/A/A.qnd", packUnit(doc, { ...a, asleep: false, tabs: [{ id: "c", type: "canvas", name: "Х", content: "" }] }));
    const woken = await wakeActiveInto(doc);
    expect(woken.units[0]).toMatchObject({ asleep: false, tabs: [{ id: "c" }] });
    forgetHome("A");
    noteHomeFresh(woken, "A");
    expect(await saveHomes(woken)).toEqual([]);
  });
});

const { undoAcrossHomes } = await import("./sleepingOps");

describe("undo across homes", () => {
  const page = (title: string) => ({ id: "p1", title, content: "", parentId: null, ownerKind: "unit" as const, ownerId: "A", createdAt: null, updatedAt: null });

  it("writes the earlier state into the file of a unit asleep since, and keeps it asleep", async () => {
    const before = { ...docOf([unit("A"), unit("B")], "B"), pages: [page("было")] };
    const current = { ...docOf([{ ...unit("A"), asleep: true, tabs: [] }, unit("B")], "B"), pages: [] };
    disk.files.set("/w/A/A.qnd", packUnit({ ...before, pages: [page("стало")] }, before.units[0]!));
    const out = await undoAcrossHomes(current, before);
    expect(out.note).toBe("Отменено и в файлах задач: Задача A");
    expect(out.doc!.units[0]!.asleep).toBe(true);
    expect(out.doc!.pages).toEqual([]);
    expect(JSON.parse(disk.files.get("/w/A/A.qnd")!["areas/notes.json"]!)[0].title).toBe("было");
  });

  it("stops when a home cannot be read", async () => {
    const before = docOf([unit("A")]);
    const current = docOf([{ ...unit("A"), asleep: true, tabs: [] }]);
    const out = await undoAcrossHomes(current, before);
    expect(out).toEqual({ doc: null, note: "Файл задачи не читается — отмена не выполнена: Задача A" });
  });
});
