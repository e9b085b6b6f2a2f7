// @vitest-environment node
import { describe, expect, it } from "vitest";
import { setLanguage } from "../../core/texts";
import { supportClosedError, supportErrorText, supportReactionErrorText } from "./errors";

setLanguage("ru");

describe("support error texts", () => {
  it.each([
    ["", ""],
    ["support:said:Ваш тикет закрыт", "Ваш тикет закрыт"],
    ["support:too_long", "Текст длиннее 4000 знаков — сократите его."],
    ["support:empty", "Напишите текст обращения."],
    ["support:closed", "Обращение закрыто — напишите новое."],
    ["support:att_many", "Больше 10 скриншотов приложить нельзя."],
    ["support:att_big", "Скриншоты слишком тяжёлые — уберите один и попробуйте снова."],
    ["support:att_kind", "Прикладывать можно только картинки PNG, JPEG или WebP."],
    ["support:msg_gone", "Сообщение не найдено — возможно, оно уже удалено."],
    ["support:react_bad", "Такую реакцию поставить нельзя."],
    ["http:503", "Сервер ответил кодом 503."],
    ["support:kind", "Выберите, о чём обращение."],
    ["http:401", "Ключ аккаунта не подходит: сервис его не принял. Проверьте ключ в настройках, в разделе «Аккаунт»."],
    ["http:403", "Ключ аккаунта не подходит: сервис его не принял. Проверьте ключ в настройках, в разделе «Аккаунт»."],
  ])("%j", (code, want) => expect(supportErrorText(code)).toBe(want));

  it("names the account key for the key errors", () => {
    expect(supportErrorText("support:no_key")).toMatch(/ключ аккаунта/);
    expect(supportErrorText("support:unknown_key")).toMatch(/не знает этот ключ/);
    // An address the service lacks is not blamed on the key.
    expect(supportErrorText("support:no_route")).toMatch(/^Сервер поддержки не знает такого запроса.*Ключ тут ни при чём/);
    expect(supportErrorText("net:timeout")).not.toBe("net:timeout");
  });

  it.each([
    ["support:closed", true],
    ["support:said:Обращение ЗАКРЫТО", true],
    ["support:said:Ticket is Closed", true],
    ["support:said:нет такого", false],
    ["closed", false],
    ["support:empty", false],
  ])("closed error %j", (code, want) => expect(supportClosedError(code)).toBe(want));

  it.each([
    ["support:msg_gone", "Сообщение не найдено — возможно, оно уже удалено."],
    ["support:react_bad", "Такую реакцию поставить нельзя."],
    ["net:timeout", "Реакция не сохранилась"],
  ])("reaction error %j", (code, want) => expect(supportReactionErrorText(code)).toBe(want));
});
