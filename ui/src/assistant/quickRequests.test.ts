// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { jsonOf, quickChat, quickReady, quickRequest } from "./quickRequests";

describe("jsonOf", () => {
  it.each([
    ['{"a":1}', { a: 1 }],
    ['```json\n{"a":[1,2]}\n```', { a: [1, 2] }],
    ['```JSON {"b":true} ```', { b: true }],
    ['Вот ответ: {"c":"x"} — готово', { c: "x" }],
    ["[1,2]", [1, 2]],
    ["  42 ", 42],
  ])("reads %j", (text, value) => {
    expect(jsonOf(text)).toEqual(value);
  });

  it("fails on malformed JSON", () => {
    expect(() => jsonOf("{a:1}")).toThrow();
    expect(() => jsonOf("нет JSON")).toThrow();
  });
});

describe("quick requests without a model", () => {
  it("fail with the text that there is no model and are not ready", async () => {
    await expect(quickRequest({ system: "s", text: "t" })).rejects.toThrow(/Настройки → ИИ → Все модели/);
    await expect(quickChat({ system: "s", messages: [{ role: "user", text: "t" }] })).rejects.toThrow(/Настройки → ИИ → Все модели/);
    expect(quickReady()).toEqual({ ready: false, setup: null });
  });
});
