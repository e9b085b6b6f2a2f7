import { describe, expect, it } from "vitest";
import type { FbSnapshot } from "../client/client";
import { normalizeSession } from "../model/session";
import { cardModel } from "./statusCard";
import { filterCounts, homeRows, shortDate } from "./homeModel";

const note = (status: string) => ({ id: `n${Math.random()}`, text: "x", status });
const session = (name: string, kinds: string[], statuses: string[]) =>
  normalizeSession({ id: name, name, versions: kinds.map((kind, i) => ({ id: `${name}${i}`, n: i + 1, src: "/f", kind, comments: i === 0 ? statuses.map(note) : [] })) })!;

const sessions = [
  session("Заставка", ["video"], ["open", "done"]),
  session("Афиша", ["image", "image"], ["done", "done"]),
  session("Пустая", ["video"], []),
  session("Смесь", ["video", "image"], ["doing"]),
];

describe("the review home", () => {
  it("counts each filter: open notes, all done, every session", () => {
    expect(filterCounts(sessions)).toEqual({ all: 4, open: 2, done: 1 });
  });

  it.each([
    ["all", "all", "", ["Заставка", "Афиша", "Пустая", "Смесь"]],
    ["open", "all", "", ["Заставка", "Смесь"]],
    ["done", "all", "", ["Афиша"]],
    // A session of both kinds passes either chip.
    ["all", "image", "", ["Афиша", "Смесь"]],
    ["all", "video", "", ["Заставка", "Пустая", "Смесь"]],
    ["all", "all", "  аФи ", ["Афиша"]],
    ["open", "image", "", ["Смесь"]],
  ] as const)("filter %s, kind %s, search %j", (filter, kind, search, names) => {
    expect(homeRows(sessions, { filter, kind, search }).map((s) => s.name)).toEqual(names);
  });

  it.each([
    ["2026-03-05T12:00:00Z", "5 мар 26"],
    ["1999-12-31T00:00:00Z", ""],
    ["1970-01-01T00:00:00.000Z", ""],
    ["nonsense", ""],
  ])("date %s reads %j", (iso, text) => {
    expect(shortDate(iso)).toBe(text);
  });
});

const snap = (over: Partial<FbSnapshot>) =>
  ({ state: "on", err: null, waiting: 0, gone: null, queue: { ups: [], dls: [] }, me: { code: "QN7F2K", limits: { keep_days: 14 } }, ...over }) as FbSnapshot;

describe("the status card", () => {
  it.each([
    ["checking", snap({ state: "checking" }), ["Проверяю онлайн-фидбэк…"], null],
    ["soon", snap({ state: "soon" }), ["Онлайн-фидбэк скоро появится"], null],
    ["offline", snap({ state: "offline" }), ["Нет связи с сервером", "Локальный Фидбэк работает как обычно. Онлайн-часть подключится сама, когда связь вернётся."], "retry"],
    ["error", snap({ state: "error", err: { code: "account_blocked", message: "Аккаунт заблокирован" } }), null, "retry"],
    ["off", snap({ state: "off" }), ["Профиль фидбэка удалён — фидбэк выключен", expect.stringMatching(/^Программа не обращается/)], "again"],
    [
      "off after a deletion",
      snap({ state: "off", gone: { deleted: 3, kept: 1 } }),
      ["Профиль фидбэка удалён — фидбэк выключен", "С сервера стёрто работ: 3. Осталось у собеседников с пометкой «Собеседник удалён»: 1", expect.stringMatching(/^Программа/)],
      "again",
    ],
  ])("%s", (_, s, lines, action) => {
    const m = cardModel(s);
    if (lines) expect(m.lines).toEqual(lines);
    else expect(m.lines).toHaveLength(1);
    expect(m.action).toBe(action);
    expect(m.jobs).toEqual([]);
  });

  it("when on: the code, the terms and one line per upload and download", () => {
    const m = cardModel(
      snap({
        waiting: 2,
        queue: {
          ups: [{ sent: 1, total: 4 }, { sent: 0, total: 2, err: "net:timeout" }],
          dls: [{ done: 1, files: 2 }, { done: 0, files: 1, no_space: true }],
        },
      }),
    );
    expect([m.code, m.waiting, m.lines]).toEqual(["QN7F2K", 2, []]);
    expect(m.terms).not.toBe("");
    expect(m.jobs).toEqual([
      "Загрузка: 25 %",
      "Ждёт связи — продолжится само",
      "Скачивание: 50 %",
      "Не хватает места на диске для скачивания. Освободите место — скачивание продолжится само.",
    ]);
  });
});
