import { describe, expect, it } from "vitest";
import type { FbError } from "../../core/native";
import { normalizeInbox } from "./inbox";
import { dayEnd, errorKey, fbErrorText, peerText, statusText, statusTone, turnText, untilPassed } from "./texts";

const MB = 1024 * 1024;

describe("error texts", () => {
  it.each<[string, FbError, string]>([
    ["rate_limited with 61 s", { code: "rate_limited", data: { retry_after: 61 } }, "Слишком часто. Попробуйте снова через 2 мин."],
    ["rate_limited with 5 s is at least a minute", { code: "rate_limited", data: { retry_after: 5 } }, "Слишком часто. Попробуйте снова через 1 мин."],
    ["daily_limit", { code: "daily_limit", data: { per_day: 20 } }, "Дневной лимит отправок исчерпан (20 в день). Попробуйте завтра."],
    [
      "too_large in megabytes, whole from 100",
      { code: "too_large", data: { limit_bytes: 500 * MB, size_bytes: 12.34 * MB } },
      "Файл больше разрешённого: 12.3 МБ при лимите 500 МБ.",
    ],
    [
      "disk_low",
      { code: "disk:low", data: { need_bytes: 150 * MB, free_bytes: 0.5 * MB } },
      "Не хватает места на диске: нужно 150 МБ, свободно 0.5 МБ. Освободите место — скачивание продолжится само.",
    ],
    ["too_many_images from images_max", { code: "too_many_images", data: { images_max: 30, max: 9 } }, "Слишком много картинок за один раз: не больше 30."],
    [
      "link_expired with its day",
      { code: "link_expired", data: { until: "2026-03-09" } },
      "Срок доступа к фидбэку закончился 09.03.2026 — новые работы не отправить.",
    ],
    ["any net: code", { code: "net:tls" }, "Нет связи с сервером. Продолжится само, когда связь вернётся."],
    ["fb_off", { code: "fb_off" }, "Профиль фидбэка удалён — фидбэк выключен"],
    ["fb_disabled", { code: "fb_disabled", message: "disabled" }, "Онлайн-фидбэк скоро появится"],
    ["reupload:no_source", { code: "reupload:no_source" }, "Файл удалён с сервера, а у вас его уже нет — отправьте новую версию."],
    ["preset:high_off", { code: "preset:high_off" }, "«Высокое» сейчас недоступно — отправьте «Стандартным»."],
    ["upload_mismatch", { code: "upload_mismatch" }, "Сервер выдал места для загрузки не на те файлы. Отправка остановлена, файлы целы."],
    [
      "kind_mismatch",
      { code: "kind_mismatch" },
      "Эти файлы не подходят к этой работе: в работу-видео — одно видео, в работу-картинки — картинки, во фреймы — фреймы.",
    ],
    ["layout_too_large", { code: "layout_too_large" }, "Раскладка фреймов больше 64 КБ — сервер её не примет. Отправьте фреймы частями."],
    [
      "peer_deleted",
      { code: "peer_deleted" },
      "Собеседник удалён: работа закрыта, писать и отправлять в неё нельзя. Скачанное остаётся у вас",
    ],
    ["a variant without its value falls back to the message", { code: "rate_limited", message: "Too many" }, "Too many"],
    ["a code without a text shows the message", { code: "not_owner", http: 403, message: "сообщение не ваше" }, "сообщение не ваше"],
    ["nothing at all: no code on the screen", { code: "weird" }, "Онлайн-фидбэк ответил ошибкой, которую программа не знает. Подробности — в журнале действий."],
    ["no key in the store", { code: "no_key", http: 0, message: "" }, "Для онлайн-фидбэка нужен ключ аккаунта. Введите его в настройках, в разделе «Аккаунт»."],
    ["a key the service refuses: 401", { code: "unauthorized", http: 401, message: "bad key" }, "Ключ аккаунта не подходит: сервис фидбэка его не принял. Проверьте ключ в настройках, в разделе «Аккаунт»."],
    ["a key the service refuses: 403", { code: "http:403", http: 403 }, "Ключ аккаунта не подходит: сервис фидбэка его не принял. Проверьте ключ в настройках, в разделе «Аккаунт»."],
    ["a 403 for another reason keeps it", { code: "requests_disabled", http: 403, message: "запросы закрыты" }, "запросы закрыты"],
    ["a 404 of an address the service lacks", { code: "http:404", http: 404 }, "Сервер фидбэка не знает такого запроса (404). Ключ тут ни при чём — возможно, программе нужно обновление или в настройках указан не тот сервер."],
    ["another status", { code: "http:418", http: 418 }, "Сервер фидбэка ответил кодом 418."],
  ])("%s", (_, err, want) => {
    expect(fbErrorText(err)).toBe(want);
  });

  it.each<[string, string | null]>([
    ["net:dns", "fb.err.net"],
    ["shrink:decode", "fb.err.shrink_failed"],
    ["disk:low", "fb.err.disk_low"],
    ["local:changed", "fb.err.local_changed"],
    ["folder:readonly", "fb.err.folder_readonly"],
    ["frames:bad", "fb.err.frames_bad"],
    ["frames_bad", "fb.err.frames_bad"],
    ["title_too_long", "fb.err.title_too_long"],
    ["folder:unknown", null],
  ])("%s is shown through %s", (code, key) => {
    expect(errorKey(code)).toBe(key);
  });
});

describe("status texts", () => {
  it("known values read as their texts, unknown ones raw", () => {
    expect([statusText("version", "answered"), statusText("closed_reason", "peer_deleted"), statusText("link", "odd")]).toEqual([
      "Фидбэк получен",
      "Закрыта: собеседник удалён",
      "odd",
    ]);
  });

  it.each<[Parameters<typeof statusTone>, string]>([
    [["version", "answered"], "done"],
    [["link", "preapproved"], "done"],
    [["link", "pending"], "wait"],
    [["version", "waiting", { direction: "in", status: "open" }], "wait"],
    [["version", "waiting", { direction: "out", status: "open" }], "work"],
    [["version", "downloaded", { direction: "in", status: "closed" }], "work"],
  ])("tone of %j is %s", (args, tone) => {
    expect(statusTone(...args)).toBe(tone);
  });

  it("peers, turns and service texts stay plain strings", () => {
    const [th] = normalizeInbox({ threads: [{ direction: "in", waiting_on: "receiver", peer: { name: "<b>x</b>", code: "K" }, title: 5 }] }).threads;
    expect([peerText(th!.peer), turnText(th!), th!.title, th!.unread_versions, th!.origin]).toEqual(["<b>x</b>", "ждёт вас", "", null, "direct"]);
    expect(peerText({ name: "A", code: "K", deleted: true })).toBe("Собеседник удалён");
  });

  it("a day ends at 23:59:59 in UTC+3", () => {
    const end = dayEnd("2026-03-09")!;
    expect(new Date(end * 1000).toISOString()).toBe("2026-03-09T20:59:59.000Z");
    expect([untilPassed("2026-03-09", end), untilPassed("2026-03-09", end + 1)]).toEqual([false, true]);
  });
});
