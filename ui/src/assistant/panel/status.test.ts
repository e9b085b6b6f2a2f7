import { describe, expect, it } from "vitest";
import { emptyLedger, type Ledger } from "../chats";
import type { Budget } from "../prompt";
import { costText, costTip, meterText, meterTip } from "./status";

const ledger = (more: Partial<Ledger>): Ledger => ({ ...emptyLedger(), ...more });

describe("the chat's cost", () => {
  it.each([
    ["nothing spent: no figure at all", {}, null],
    ["answers before cost keeping only", { unknown: true }, "Диалог: —"],
    ["later spends beside an unknown part", { unknown: true, msgs: 1.5 }, "Диалог: от 1.5 QNT"],
    ["answers and pictures summed", { msgs: 1.25, gen: 2 }, "Диалог: 3.25 QNT"],
    ["free answers only", { free: 2 }, "Диалог: 0 QNT"],
  ])("%s", (_, more, want) => {
    expect(costText(ledger(more))).toBe(want);
  });

  it("the tooltip names the non-zero buckets, the free answers, the charges without an amount and the unknown part", () => {
    expect(costTip(ledger({ msgs: 1, talk: 0.5, free: 3, gaps: 2, unknown: true })).split("\n")).toEqual([
      "Сколько стоил этот диалог — по суммам, которые назвал сервер:",
      "Ответы: 1 QNT",
      "Голосовой разговор: 0.5 QNT",
      "С бесплатного лимита: ответов — 3",
      "Списаний без суммы от сервера: 2 — в итог не вошли",
      "Часть диалога прошла до того, как программа начала считать его стоимость, — её сумма неизвестна.",
    ]);
  });
});

describe("the context meter", () => {
  const budget = (tokens: number, limit: number | null, approx = false): Budget => ({
    tokens, limit, approx, share: limit ? tokens / limit : 0, level: "calm", foldAt: limit ? limit / 2 : null, hint: false,
  });

  it.each([
    ["below a thousand with one decimal", 412, 8192, "0,4к / 8к"],
    ["whole thousands above", 12_345, 128_000, "12к / 128к"],
  ])("%s", (_, tokens, limit, want) => {
    expect(meterText(budget(tokens, limit), "ru")).toBe(want);
  });

  it("shows nothing while the limit is unknown", () => {
    expect(meterText(budget(500, null), "ru")).toBeNull();
  });

  it("the tooltip gives the figures in the interface's locale, approximate when estimated, and where the fold begins", () => {
    const [head, fold] = meterTip(budget(12_345, 128_000), "Qwen", "ru").split("\n");
    expect(head).toBe("Занято контекста: 12\u00a0345 из 128\u00a0000 токенов — потолок модели «Qwen» по справочнику сервера.");
    expect(fold).toContain("Когда переписка дойдёт до 64\u00a0000 токенов");
    expect(meterTip(budget(10, 1000, true), "Qwen", "ru")).toContain("примерно 10 из 1\u00a0000");
  });
});
