import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import type { KestrixDocument } from "../core/model/types";
import { moveUnitFolder, rewriteUnitRoot } from "./moveUnitFolder";

function docAt(root: string, sep: string, other: string): KestrixDocument {
  const j = (...p: string[]) => p.join(sep);
  const doc = normalizeDocument({});
  return {
    ...doc,
    units: [{ id: "u", name: "Ролик", root, file: j(root, "Ролик.qnd"), saveVersion: { path: j(root, "Монтаж", "Сохранения", "v1.qnd") }, asleep: true }],
    media: [
      { id: "m1", extPath: j(root, "Холст", "a.png") },
      { id: "m2", extPath: j(other, "Холст", "b.png") },
      { id: "m3", extPath: j(`${root} 2`, "c.png") },
      { id: "m4", extPath: "" },
    ],
    reviews: [{ id: "r", versions: [{ src: j(root, "Фидбек", "v.mp4") }, { src: j(other, "Фидбек", "w.mp4") }] }],
  };
}

describe("rewriteUnitRoot", () => {
  it.each([
    {
      form: "a Windows root folds letter case",
      root: "D:\\Work\\Ролик",
      other: "d:\\work\\ролик",
      to: "E:\\Done\\Ролик",
      sep: "\\",
      follows: ["m1", "m2"],
    },
    { form: "a POSIX root keeps letter case", root: "/home/u/Work/Ролик", other: "/home/u/work/ролик", to: "/dev/shm/Ролик", sep: "/", follows: ["m1"] },
  ])("$form", ({ root, other, to, sep, follows }) => {
    const next = rewriteUnitRoot(docAt(root, sep, other), "u", root, to);
    const unit = next.units[0]!;
    expect(unit.root).toBe(to);
    expect(unit.file).toBe(`${to}${sep}Ролик.qnd`);
    expect((unit.saveVersion as { path: string }).path).toBe([to, "Монтаж", "Сохранения", "v1.qnd"].join(sep));
    const movedRows = next.media.filter((r) => String(r.extPath).startsWith(to)).map((r) => r.id);
    expect(movedRows).toEqual(follows);
    expect(next.media.find((r) => r.id === "m3")!.extPath).toBe(`${root} 2${sep}c.png`);
    const srcs = (next.reviews[0]!.versions as { src: string }[]).map((v) => v.src.startsWith(to));
    expect(srcs).toEqual([true, follows.includes("m2")]);
  });
});

describe("moveUnitFolder", () => {
  const base = () => docAt("/w/Ролик", "/", "/x");
  it.each([
    ["no such task", "zz", {}, "задачи больше нет"],
    ["a render runs", "u", { rendering: () => true }, "идёт рендер — дождитесь завершения текущей операции с задачей"],
  ])("refuses: %s", async (_n, id, extra, why) => {
    expect(await moveUnitFolder(id, {}, { getDoc: base, persist: vi.fn(), ...extra })).toEqual({ ok: false, why });
  });

  it("answers the move's error cut to 140 characters and changes nothing", async () => {
    const persist = vi.fn();
    const answer = await moveUnitFolder("u", { parent: "/y" }, { getDoc: base, persist, move: async () => Promise.reject(new Error("x".repeat(200))) });
    expect(answer).toEqual({ ok: false, why: "x".repeat(140) });
    expect(persist).not.toHaveBeenCalled();
  });

  it("stops when an awake task cannot be written first", async () => {
    const awake = () => ({ ...base(), units: base().units.map((u) => ({ ...u, asleep: false })) });
    const move = vi.fn();
    const answer = await moveUnitFolder("u", { parent: "/y" }, { getDoc: awake, persist: vi.fn(), move, write: async () => Promise.reject(new Error("диск полон")) });
    expect(answer).toEqual({ ok: false, why: "не удалось сохранить задачу перед переездом: диск полон" });
    expect(move).not.toHaveBeenCalled();
  });

  it("moves under a new name, renames the work file after it and keeps the old file name when that fails", async () => {
    for (const renamed of ["/y/Новый/Новый.qnd", null]) {
      const persist = vi.fn();
      const move = vi.fn(async (_f: string, p: string, n: string) => `${p}/${n}`);
      const rename = vi.fn(async () => (renamed ? renamed : Promise.reject(new Error("занято"))));
      const answer = await moveUnitFolder("u", { parent: "/y", name: " Новый " }, { getDoc: base, persist, move, rename, renameFile: true });
      expect(move).toHaveBeenCalledWith("/w/Ролик", "/y", "Новый");
      expect(rename).toHaveBeenCalledWith("/y/Новый/Ролик.qnd", "Новый");
      expect(answer).toEqual({ ok: true, root: "/y/Новый" });
      expect(persist.mock.calls[0]![0].units[0].file).toBe(renamed ?? "/y/Новый/Ролик.qnd");
    }
  });
});
