import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { appStore } from "../core/store";
import { deletePanelItems, TRASH_DELAY_MS, usesOf } from "./panelDelete";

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
    const trash = vi.fn(async () => undefined);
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
    const trash = vi.fn(async () => undefined);
    const notify = vi.fn();
    await deletePanelItems("u", ["f"], { trash, confirm: async () => true, notify });
    notify.mock.calls[0]![1].run();
    vi.advanceTimersByTime(TRASH_DELAY_MS * 2);
    expect(trash).not.toHaveBeenCalled();
    const doc = appStore.getState().data!;
    expect(doc.units[0]!.items).toHaveLength(3);
    expect(doc.media.map((r) => r.id).sort()).toEqual(["m1", "m2"]);
  });

  it("asks before deleting what is used and keeps it on a no", async () => {
    const confirm = vi.fn(async () => false);
    expect(await deletePanelItems("u", ["f"], { confirm, notify: vi.fn() })).toBe(false);
    expect(confirm).toHaveBeenCalledWith("Удалить используемое?", "Выбранное используется в 2 местах — там останутся пустые места. Удалить всё равно?");
    expect(appStore.getState().data!.units[0]!.items).toHaveLength(3);
  });
});
