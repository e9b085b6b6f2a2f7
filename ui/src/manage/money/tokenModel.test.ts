import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { Rec } from "../../core/model/types";
import { tokenDocument } from "./tokenDoc";
import { newTokenRow, rowCost, rowsFromTasks, sampleCost, tokenMoney, tokenText, tokenTotals, tokensIntoExpenses, tokensOf } from "./tokenModel";

const digits = (s: string) => s.replace(/[\s\u00a0\u202f]/g, "");
const calc = (extra: Rec = {}) => tokensOf({ tokens: { price: 50, unit: 1000, rows: [{ ...newTokenRow(1), id: "r" }], ...extra } });

describe("the token calculator", () => {
  it("reads a missing record with its defaults", () => {
    expect(tokensOf({ tokens: null })).toEqual({ price: 0, unit: 1000, currency: "₽", rows: [], samples: [] });
  });

  it("prices 3–5 attempts × 200 tokens at 50 per 1000 in both modes", () => {
    const tk = calc();
    const plan = tokenTotals(tk, "plan");
    expect([plan.B, plan.O, plan.U, plan.A]).toEqual([30, 50, 1000, 40]);
    expect(digits(tokenText(tk, "plan", "Клип"))).toContain("Итого:30₽—50₽");
    const fact = tokenTotals(tk, "fact");
    expect([fact.B, fact.O, fact.A]).toEqual([30, 30, 30]);
    expect(tokensIntoExpenses({}, tk, "plan").entry.amount).toBe(40);
    expect(tokensIntoExpenses({}, tk, "fact").entry).toMatchObject({ amount: 30, name: "Генерации (факт)", src: "tokens" });
  });

  it("uses a row's own price, never for samples", () => {
    const tk = tokensOf({ tokens: { price: 50, unit: 1000, rows: [{ id: "a", tries: 1, tokens: 1000, price: 80 }, { id: "b", tries: 1, tokens: 1000 }], samples: [{ id: "s", tokens: 1000 }] } });
    expect(tk.rows.map((r) => rowCost(tk, r, 1))).toEqual([80, 50]);
    expect(sampleCost(tk, tk.samples[0]!)).toBe(50);
  });

  it("prices per token with unit 1", () => {
    const tk = calc({ unit: 1, price: 0.5 });
    expect(rowCost(tk, tk.rows[0]!, 3)).toBe(300);
    expect(tokenDocument(tk, "plan", "Клип")).toMatch(/0,5 ₽ \/ токен</);
  });

  it("adds one row per open task of the project, at most 20", () => {
    const tasks = [
      ...Array.from({ length: 25 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i}`, projectId: i % 2 ? "p" : "s" })),
      { id: "done", title: "готово", projectId: "p", done: true },
    ];
    const doc = normalizeDocument({ schemaVersion: 19, projects: [{ id: "p", name: "P" }, { id: "s", name: "S", parentId: "p" }], tasks: [tasks[25]!, ...tasks.slice(0, 25)] });
    const rows = rowsFromTasks(doc, "p");
    expect(rows).toHaveLength(20);
    expect(rows[0]).toMatchObject({ name: "Задача 0", tries: 3, triesMax: 5, tokens: 200, price: null });
    expect(rows.some((r) => r.name === "готово")).toBe(false);
  });

  it("moving twice keeps one tokens entry after the others and reports an update", () => {
    const tk = calc();
    const first = tokensIntoExpenses({ expenses: [{ id: "a", name: "Стоки", amount: 5 }] }, tk, "plan");
    expect(first.updated).toBe(false);
    const second = tokensIntoExpenses({ expenses: [...first.expenses, { id: "b", name: "Музыка", amount: 7 }] }, tk, "fact");
    expect(second.updated).toBe(true);
    expect(second.expenses.map((e) => [e.name, e.amount])).toEqual([
      ["Стоки", 5],
      ["Музыка", 7],
      ["Генерации (факт)", 30],
    ]);
  });

  it("stores the same number whatever the calculator's currency", () => {
    const tk = calc({ currency: "$" });
    expect(tokensIntoExpenses({ currency: "₽" }, tk, "plan").entry.amount).toBe(40);
    expect(tokenMoney(tk, 40)).toBe("40 $");
  });

  it("writes the range form even for equal ends", () => {
    const tk = tokensOf({ tokens: { price: 50, rows: [{ id: "a", name: "Шот", tries: 3, triesMax: 0, tokens: 200, price: null, sec: 5, note: "дым" }] } });
    expect(tokenText(tk, "plan", "Клип").split("\n")[3]).toBe("Шот — 5 сек · 3–3 попыток × 200 ток. → 30 ₽–30 ₽ (дым)");
    expect(tokenText(tk, "fact", "Клип").split("\n")[3]).toBe("Шот — 5 сек · 3 попыток × 200 ток. → 30 ₽ (дым)");
  });
});
