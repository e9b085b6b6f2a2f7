import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import type { Rec } from "../core/model/types";
import { appStore } from "../core/store";
import { disk } from "../core/units/testDisk";

vi.mock("../core/native/workFiles", async () => ({ workFileApi: (await import("../core/units/testDisk")).fakeWorkFileApi }));
// The document save goes nowhere here.
vi.mock("../core/native/storage", async () => ({ storageApi: { pathsExist: (await import("../core/units/testDisk")).fakePathsExist, writeKestrixJson: async () => undefined, writeKestrixJsonStream: async () => undefined } }));

const { canUndoPanelDelete, deletePanelItems, trashPaths, TRASH_DELAY_MS, undoPanelDelete, usesOf } = await import("./panelDelete");
const { resetHomeState } = await import("../core/units/homes");
const { normalizeUnit } = await import("../core/units/unitRule");

const unit = {
  id: "u",
  name: "Ролик",
  root: "/w/Ролик",
  items: [
    { id: "f", kind: "file", name: "a.png", rel: "Холст\\a.png", media: "m1" },
    { id: "l", kind: "file", name: "b.mp4", abs: "/far/b.mp4", link: true, media: "m2" },
    { id: "s", kind: "solid", name: "Фон" },
  ],
  placed: { f: "c1" },
  tabs: [{ id: "c1", type: "canvas", content: '{"items":[{"src":"library://m1"}]}' }],
};

describe("deleting from the project panel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    appStore.setState({ data: { ...normalizeDocument({}), units: [unit], media: [{ id: "m1", homeId: "u" }, { id: "m2", homeId: "u" }] } });
  });
  afterEach(() => vi.useRealTimers());

  it("counts the places that use the selection", () => {
    expect(usesOf(unit, ["f"])).toBe(2);
    expect(usesOf(unit, ["l", "s"])).toBe(0);
  });

  it("trashes the file 12 s later and a link never; the rows leave at once", async () => {
    const trash = vi.fn(async () => null);
    const done = await deletePanelItems("u", ["f", "l"], { trash, confirm: async () => true, notify: vi.fn() });
    expect(done).toBe(true);
    const doc = appStore.getState().data!;
    expect(doc.units[0]!.items).toEqual([unit.items[2]]);
    expect(doc.media).toEqual([]);
    vi.advanceTimersByTime(TRASH_DELAY_MS - 1);
    expect(trash).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(trash.mock.calls).toEqual([["/w/Ролик", "/w/Ролик/Холст/a.png"]]);
  });

  it("«Отменить» stops every pending move and brings the rows back", async () => {
    const trash = vi.fn(async () => null);
    const notify = vi.fn();
    await deletePanelItems("u", ["f"], { trash, confirm: async () => true, notify });
    notify.mock.calls[0]![1].run();
    await vi.advanceTimersByTimeAsync(TRASH_DELAY_MS * 2);
    expect(trash).not.toHaveBeenCalled();
    const doc = appStore.getState().data!;
    expect(doc.units[0]!.items).toHaveLength(3);
    expect(doc.media.map((r) => r.id).sort()).toEqual(["m1", "m2"]);
  });

  it("names a row shown without an item, and its undo after the move brings the file back from the trash", async () => {
    const doc = appStore.getState().data!;
    appStore.setState({ data: { ...doc, media: [...doc.media, { id: "r1", homeId: "u", name: "проба.mp4", extPath: "/w/Ролик/Исходники/Видео/проба.mp4" }] } });
    const trash = vi.fn(async () => "проба.mp4 (2)");
    const restore = vi.fn(async () => null);
    const notify = vi.fn();
    await deletePanelItems("u", ["r1"], { trash, restore, confirm: async () => true, notify });
    expect(notify.mock.calls[0]![0]).toBe("Удалено: «проба.mp4»");
    expect(appStore.getState().data!.media.map((r) => r.id)).not.toContain("r1");
    await vi.advanceTimersByTimeAsync(TRASH_DELAY_MS);
    expect(trash.mock.calls).toEqual([["/w/Ролик", "/w/Ролик/Исходники/Видео/проба.mp4"]]);
    expect(canUndoPanelDelete()).toBe(true);
    expect(await undoPanelDelete()).toBe(true);
    expect(restore.mock.calls).toEqual([["/w/Ролик", "проба.mp4 (2)", "/w/Ролик/Исходники/Видео/проба.mp4"]]);
    expect(appStore.getState().data!.media.map((r) => r.id)).toContain("r1");
    // Taken back once: the undo step is gone with it.
    expect(canUndoPanelDelete()).toBe(false);
    expect(appStore.getState().peekUndo()?.label).not.toBe("удаление «проба.mp4»");
  });

  it("asks before deleting what is used and keeps it on a no", async () => {
    const confirm = vi.fn(async () => false);
    expect(await deletePanelItems("u", ["f"], { confirm, notify: vi.fn() })).toBe(false);
    expect(confirm).toHaveBeenCalledWith("Удалить используемое?", "Выбранное используется в 2 местах — там останутся пустые места. Удалить всё равно?");
    expect(appStore.getState().data!.units[0]!.items).toHaveLength(3);
  });

  it("stops with «Удаление не выполнено» when another task's sleeping home cannot be read", async () => {
    const warn = vi.fn();
    const confirm = vi.fn(async () => true);
    const readHomes = vi.fn(async () => ({ homes: [], failed: [{ unit: { id: "z", name: "Спящая" }, why: "нет доступа" }] }));
    expect(await deletePanelItems("u", ["f"], { confirm, warn, readHomes, notify: vi.fn() })).toBe(false);
    expect(warn.mock.calls[0]![0]).toMatch(/^Удаление не выполнено: не удалось прочитать задачу «Спящая» \(нет доступа\)\./);
    expect(confirm).not.toHaveBeenCalled();
    expect(appStore.getState().data!.units[0]!.items).toHaveLength(3);
  });

  it("counts the uses in another task's sleeping home into the question", async () => {
    const other = { id: "z", name: "Другая", tabs: [{ id: "t", type: "canvas", content: '{"items":[{"src":"library://m2"}]}' }] };
    const doc = appStore.getState().data!;
    appStore.setState({ data: { ...doc, units: [...doc.units, other] } });
    const confirm = vi.fn(async () => false);
    // A sleeping home read back as the awake record.
    const readHomes = vi.fn(async () => ({ homes: [], failed: [] }));
    await deletePanelItems("u", ["l"], { confirm, readHomes, notify: vi.fn() });
    expect(confirm).toHaveBeenCalledWith("Удалить используемое?", "Выбранное используется в 1 местах — там останутся пустые места. Удалить всё равно?");
  });

  it("trashes a row shown without an item only when its file lies in the work's folder", () => {
    const media = [
      { id: "r1", homeId: "u", extPath: "/w/Ролик/Исходники/c.mov" },
      { id: "r2", homeId: "u", extPath: "/far/d.mov" },
    ];
    expect(trashPaths(unit, ["r1", "r2"], media)).toEqual(["/w/Ролик/Исходники/c.mov"]);
  });

  describe("with another task asleep in its work file that uses the row", () => {
    const HOME = "/w/Клип/Клип.qnd";
    const sceneUsing = (ids: string[]) => JSON.stringify([{ id: "th", type: "three", name: "Сцена 1", content: JSON.stringify({ v: 1, objects: ids.map((m) => ({ id: `o-${m}`, mediaId: m })), activeId: null }) }]);
    const homeScene = () => JSON.parse(JSON.parse(disk.files.get(HOME)!["areas/three.json"]!)[0].content).objects.map((o: Rec) => o.mediaId);
    beforeEach(() => {
      disk.reset();
      resetHomeState();
      disk.files.set(HOME, {
        "manifest.json": JSON.stringify({ v: 2, kind: "qn-unit", id: "z", name: "Клип", layout: "type" }),
        "areas/three.json": sceneUsing(["m1", "m9"]),
      });
      const sleeping = normalizeUnit({ id: "z", name: "Клип", root: "/w/Клип", file: HOME, layout: "type", asleep: true, tabs: [] });
      const doc = appStore.getState().data!;
      appStore.setState({ data: { ...doc, units: [...doc.units, sleeping] } });
    });

    it("takes the use out of that home and «Отменить» writes it back", async () => {
      const notify = vi.fn();
      const confirm = vi.fn(async () => true);
      expect(await deletePanelItems("u", ["f"], { trash: async () => null, confirm, notify })).toBe(true);
      // Two uses in the work and one in the sleeping task.
      expect(confirm).toHaveBeenCalledWith("Удалить используемое?", "Выбранное используется в 3 местах — там останутся пустые места. Удалить всё равно?");
      expect(homeScene()).toEqual(["m9"]);
      expect(appStore.getState().data!.media.map((r) => r.id)).toEqual(["m2"]);
      notify.mock.calls[0]![1].run();
      await vi.waitFor(() => expect(homeScene()).toEqual(["m1", "m9"]));
      const doc = appStore.getState().data!;
      expect(doc.media.map((r) => r.id).sort()).toEqual(["m1", "m2"]);
      expect(doc.units.find((u) => u.id === "z")!.asleep).toBe(true);
    });

    it("keeps a home that cannot be written open in memory without the use, and says so", async () => {
      disk.refuse.set(HOME, "Permission denied (os error 13)");
      const warn = vi.fn();
      expect(await deletePanelItems("u", ["f"], { trash: async () => null, confirm: async () => true, notify: vi.fn(), warn })).toBe(true);
      expect(warn.mock.calls[0]![0]).toMatch(/^Файл убран из медиатеки, но задачу «Клип» записать не удалось \(.*Permission denied.*\)\. Она осталась открытой в памяти/);
      const doc = appStore.getState().data!;
      const awake = doc.units.find((u) => u.id === "z")!;
      expect(awake.asleep).toBe(false);
      expect(JSON.stringify(awake.tabs)).not.toContain("m1");
      expect(doc.media.map((r) => r.id)).toEqual(["m2"]);
    });
  });
});
