import { describe, expect, it } from "vitest";
import { AggError, classify, isCancelled, noticeClear, noticeCurrent, noticeSubscribe, noticeText, toAggError } from "./paidErrors";

describe("service errors", () => {
  it.each([
    ["a coded object", { code: 402, message: "нет денег", retry_after_seconds: 3 }, [402, "нет денег", 3]],
    ["a coded object without a message", { code: 503 }, [503, "не получилось", 0]],
    ["its JSON text", '{"code":429,"message":"часто","retry_after_seconds":30}', [429, "часто", 30]],
    ["an error carrying its JSON text", new Error(' {"code":504,"message":"шлюз"}'), [504, "шлюз", 0]],
    ["a plain text", "сеть упала", [0, "сеть упала", 0]],
    ["JSON without a code", '{"message":"x"}', [0, '{"message":"x"}', 0]],
    ["nothing", null, [0, "не получилось", 0]],
    ["a negative wait", { code: 429, message: "x", retry_after_seconds: -5 }, [429, "x", 0]],
  ])("come from %s", (_name, value, [code, message, wait]) => {
    const e = toAggError(value);
    expect(e).toBeInstanceOf(AggError);
    expect([e.code, e.message, e.retryAfterSeconds]).toEqual([code, message, wait]);
  });

  it("knows a cancellation", () => {
    expect([isCancelled({ code: 0, message: "Запрос отменён" }), isCancelled("Запрос отменён пользователем"), isCancelled("отказ")]).toEqual([true, true, false]);
  });
});

const err = (code: number, message = "x", retry = 0) => ({ code, message, retry_after_seconds: retry });

describe("classifying a failure", () => {
  it.each([
    ["offer", err(451, "legal:offer"), "legal", "Облачные нейросети доступны после принятия Публичной оферты. Запрос не отправлен, токены не списаны."],
    ["offer by message", err(0, "legal:offer"), "legal", "Облачные нейросети доступны после принятия Публичной оферты. Запрос не отправлен, токены не списаны."],
    ["no credits", err(402), "credits", "Пополните QNT, чтобы продолжить."],
    ["expired", err(410, "gen:expired"), "expired", "Результат этой генерации сервер уже не хранит (прошло больше двух часов). Напишите в поддержку с номером генерации — проверим списание."],
    ["gone otherwise", err(410, "gone"), "other", "Попробуйте ещё раз или выберите другие настройки."],
    ["a wait of 0", err(429, "slow down", 0), "rate", "Слишком много запросов подряд — сервер просит подождать. Попробуйте немного позже: ничего не списано и ничего не потеряно."],
    ["a wait of 45 s", err(429, "slow down", 45), "rate", "Слишком много запросов подряд — сервер просит подождать. Попробуйте через 45 с: ничего не списано и ничего не потеряно."],
    ["the picture limit", err(429, "hourly_limit_reached:20:image", 90), "rate", "Лимит генераций в час исчерпан — 20 в час. Следующая будет доступна через 2 мин. Токены не списаны."],
    ["the video limit", err(429, "hourly_limit_reached:0:video", 20), "rate", "Лимит видео в час исчерпан. Следующее будет доступно через 20 с. Токены не списаны."],
    ["another limit", err(429, "hourly_limit_reached:5:chat", 61), "rate", "Часовой лимит запросов исчерпан — 5 в час. Следующий будет доступен через 1 мин. Токены не списаны."],
    ["too long a chat", err(413), "context", "Переписка стала слишком длинной для этой модели. Начните новый чат — старый останется на месте."],
    ["the context by message", err(400, "Context Length exceeded"), "context", "Переписка стала слишком длинной для этой модели. Начните новый чат — старый останется на месте."],
    ["charged but lost", err(409, "Already Charged"), "charged", "Списание прошло, а картинка до нас не доехала и уже не доедет. Сгенерируйте заново — это будет новая генерация и новое списание."],
    ["a duplicate", err(409, "in progress"), "duplicate", ""],
    ["a bad request", err(400), "bug", "Попробуйте ещё раз или выберите другие настройки."],
    ["a 502 in plain words", err(502, "Модель перегружена"), "server", "Модель перегружена"],
    ["a 502 as JSON", err(502, '{"message":"Очередь переполнена"}'), "server", "Очередь переполнена"],
    ["a 502 whose message is JSON again", err(502, '{"message":"{\\"inner\\":1}"}'), "server", "Не получилось сгенерировать, попробуйте ещё раз."],
    ["a 502 with an error field", err(502, '{"error":"upstream"}'), "server", "upstream"],
    ["a 503", err(503, "Модель перегружена"), "server", "Не получилось сгенерировать, попробуйте ещё раз."],
    ["no answer at all", err(0, "нет сети"), "server", "Не получилось сгенерировать, попробуйте ещё раз."],
    ["anything else", err(404), "other", "Попробуйте ещё раз или выберите другие настройки."],
  ])("%s", (_name, error, kind, text) => {
    const c = classify(error);
    expect([c.kind, c.text, c.retry]).toEqual([kind, text, kind === "server"]);
  });

  it("names the size when the request carried media", () => {
    expect(classify(err(413), { media: true })).toMatchObject({ kind: "size", text: "Запрос слишком большой: уменьшите число или размер картинок." });
    expect(classify(err(429, "x", 90)).retryAfterSeconds).toBe(90);
  });

  it("puts a moderation hold into the one notice, telling its listeners only of a change", () => {
    noticeClear();
    const seen: unknown[] = [];
    const stop = noticeSubscribe((n) => seen.push(n?.text ?? null));
    expect(classify(err(451, 'rkn_pending: Модель на проверке"} '))).toEqual({ code: 451, text: "", kind: "rkn", retry: false });
    classify('{"code":403,"message":"rkn_pending: Модель на проверке"}');
    classify(err(451, "rkn_pending:"));
    expect(seen).toEqual(["Модель на проверке", ""]);
    expect(noticeText(noticeCurrent()!)).toBe("Сервер временно не принимает этот запрос. Подробности появятся здесь, как только сервер их сообщит.");
    noticeClear();
    noticeClear();
    stop();
    expect(seen).toEqual(["Модель на проверке", "", null]);
  });
});
