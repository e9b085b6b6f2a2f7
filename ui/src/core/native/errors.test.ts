import { describe, expect, it } from "vitest";
import { downloadErrorText, errorText, ffmpegErrorText, installErrorText, isNetError, retryAfterSeconds, storageErrorText } from "./errors";

describe("errorText", () => {
  it.each<[unknown, string]>([
    ["net:cooldown:75", "Ждём 1 мин 15 с до следующей попытки"],
    ["net:cooldown:5", "Ждём 5 с до следующей попытки"],
    ["net:cooldown:60", "Ждём 1 мин 00 с"],
    ["http:503", "Сервер ответил кодом 503."],
    ["http:429", "Сервер просит подождать: слишком часто. Попробуйте через минуту."],
    ["http:abc", "http:abc"],
    [new Error("  net:timeout "), "Сервер не ответил за отведённое время."],
    [{ code: 7, message: "legal:offer" }, "Облачные нейросети доступны после принятия Публичной оферты."],
    ["kestrix.json не читается: x", "kestrix.json не читается: x"],
    ["", ""],
    [null, ""],
    [undefined, ""],
  ])("%j", (error, text) => expect(errorText(error).startsWith(text)).toBe(true));
});

// A key the service refuses is told apart from an address it lacks, and
// neither from a lost connection.
describe("refusals of the account key and of an address", () => {
  it.each<[string, string]>([
    ["http:401", "Ключ аккаунта не подходит"],
    ["http:403", "Ключ аккаунта не подходит"],
    ["http:404", "Сервер не знает такого запроса"],
    ["no_key", "Ключ аккаунта не введён"],
    ["support:no_key", "Ключ аккаунта не введён"],
    ["key_store", "Хранилище ключей системы не ответило"],
    ["net:connect", "Соединение не установилось"],
  ])("%s", (code, text) => expect(errorText(code).startsWith(text)).toBe(true));

  it("words a library's or the system's English text inside a Russian one", () => {
    expect(errorText("сервер недоступен: net:connect")).toMatch(/^Сервер недоступен\. Соединение не установилось/);
    expect(errorText("Failed to connect to svc.qn.test port 443 after 0 ms: Couldn't connect to server")).toMatch(/^Соединение не установилось/);
    expect(errorText("kestrix.json не читается: File name too long (os error 36)")).toBe("kestrix.json не читается: слишком длинное имя файла");
    expect(errorText("x (os error 999)")).toBe("системная ошибка 999");
    expect(errorText("no entry in the secret service")).toMatch(/^Хранилище ключей системы/);
  });
});

describe("downloadErrorText", () => {
  it.each<[string, string]>([
    ["dl:sum:abc", "Контрольная сумма не сошлась (abc)"],
    ["dl:sum", "Контрольная сумма не сошлась ()"],
    ["dl:io:диск полон", "Не удалось записать файл на диск: диск полон"],
    ["dl:io:File name too long (os error 36)", "Не удалось записать файл на диск: слишком длинное имя файла"],
    ["dl:cancelled", "Загрузка остановлена."],
    ["tool:norun:ffmpeg", "Скачанная программа «ffmpeg»"],
    ["net:dns", "Имя нашего сервера"],
  ])("%s", (code, text) => expect(downloadErrorText(code).startsWith(text)).toBe(true));
});

// An install that never reached its source says there is no connection, whatever the transport called it.
describe("installErrorText", () => {
  it.each<[string, string]>([
    ["net:dns", "Нет связи: файлы не скачались. Проверьте подключение к интернету и нажмите «Повторить»."],
    ["net:connect", "Нет связи: файлы не скачались."],
    ["net:timeout", "Нет связи: файлы не скачались."],
    ["net:cooldown:75", "Нет связи: файлы не скачались. Проверьте подключение к интернету и через минуту-другую нажмите «Повторить»."],
    ["net:cert", "Сертификат"],
    ["http:500", "Сервер ответил кодом 500."],
    ["dl:sum:a.bin", "Контрольная сумма не сошлась (a.bin)"],
    ["У «a.bin» нет адреса для автоматической загрузки — файл кладут вручную: https://x", "У «a.bin» нет адреса"],
  ])("%s", (code, text) => expect(installErrorText(code).startsWith(text)).toBe(true));
});

describe("ffmpegErrorText", () => {
  it.each<[string, string]>([
    ["ffmpeg:unset", "Загрузка пока не настроена — скачайте файл сами по кнопкам рядом."],
    ["ffmpeg:sum", "Скачанный файл оказался не тем, что мы подписывали. Он удалён; попробуйте ещё раз."],
    ["ffmpeg:disk", "На диске не хватило места. Освободите его и попробуйте снова."],
    ["ffmpeg:empty", "В скачанном архиве не оказалось нужных файлов. Скачайте программу сами по кнопкам рядом."],
    ["ffmpeg:norun", "Скачанный FFmpeg не запускается на этой машине. Файл убран; попробуйте ещё раз или укажите свой FFmpeg."],
    ["ffmpeg:denied", "Система не дала записать FFmpeg: «Отказано в доступе». Выберите папку"],
    ["ffmpeg:io:Read-only file system (os error 30)", "Не удалось записать файл на диск: диск открыт только для чтения"],
    ["dl:cut", "Сервер оборвал загрузку"],
    ["dl:sum:ffmpeg.zip", "Контрольная сумма не сошлась (ffmpeg.zip)"],
    ["tool:norun:ffprobe", "Скачанная программа «ffprobe»"],
    ["net:timeout", "Сервер не ответил за отведённое время."],
    ["что-то иное", "что-то иное"],
  ])("%s", (code, text) => expect(ffmpegErrorText(code).startsWith(text)).toBe(true));
});

describe("error helpers", () => {
  it.each<[string, boolean, number]>([
    ["net:cooldown:12", true, 12],
    ["http:500", true, 0],
    ["storage root not set", false, 0],
  ])("%s", (code, net, secs) => expect([isNetError(code), retryAfterSeconds(code)]).toEqual([net, secs]));

  it("wraps any storage failure other than a denial", () => {
    expect(storageErrorText("storage:denied")).toBe("Нет доступа к этой папке на запись — выберите другую.");
    expect(storageErrorText("No space (os error 28)")).toBe("Папку не удалось подготовить: на диске не осталось места");
  });
});
