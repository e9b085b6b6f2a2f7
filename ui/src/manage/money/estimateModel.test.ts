import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { estimateDocument } from "./estimateDoc";
import { estimateRow, estimateRows, estimateSums, estimateText, missedText, rowGroups, scaledLog, type EstimateMode } from "./estimateModel";
import { moneySettings, moneyText, refillGroup } from "./moneyModel";

const fmt = (x: number) => moneyText(x, "₽");
const digits = (s: string) => s.replace(/[\s\u00a0\u202f]/g, "");

function docOf(project: Rec, tasks: Rec[]): KestrixDocument {
  return normalizeDocument({ schemaVersion: 19, projects: [{ id: "p", name: "Клип", ...project }, { id: "s", name: "Тизер", parentId: "p" }], tasks, settings: { wizardDone: true } });
}
const logged = (id: string, hours: number[], extra: Rec = {}): Rec => ({
  id,
  title: id,
  projectId: "p",
  log: hours.map((h, i) => ({ id: `${id}${i}`, d: "2026-03-02", h, ch: null, note: null })),
  ...extra,
});
const setup = (project: Rec, tasks: Rec[], mode: EstimateMode = "client") => {
  const doc = docOf(project, tasks);
  const rows = estimateRows(doc, "p");
  const money = moneySettings(doc.projects[0]!);
  return { doc, rows, money, sums: estimateSums(rows, mode, money), input: { doc, pid: "p", rows, mode, money, fmt } };
};

describe("the estimate's money", () => {
  it("without a rate has no money lines, and the document pays the expenses with tax", () => {
    const { sums, input } = setup({ rate: 0, tax: 20, expenses: [{ id: "e", name: "Стоки", amount: 800 }] }, [logged("a", [2])]);
    expect(sums.P).toBeCloseTo(1000);
    expect(sums.P).toBe(sums.Et);
    const text = estimateText(input);
    expect(text).toBe("Смета · Клип\n\na — 2ч\n\nИтого часов: 2ч");
    const html = estimateDocument(input);
    expect(html).not.toContain(">Сумма</th><th");
    expect(html).toContain("Стоки");
    expect(digits(html)).toContain("Итогокоплате</span><span>1000₽");
  });

  it.each([
    // project money, hours, W, Wd, Et, Ra, P, profit
    ["tax 20 % grosses an expense of 800 up to 1000", { rate: 1000, tax: 20, expenses: [{ id: "e", name: "x", amount: 800 }] }, 10, 10000, 10000, 1000, 0, 11000, 11000 * 0.8 - 800],
    ["a 10 % discount leaves the reserve whole", { rate: 2000, discount: 10, revisionsMode: "pct", revisionsValue: 10 }, 10, 20000, 18000, 0, 2000, 20000, 20000],
    ["a reserve in hours is taken as hours", { rate: 100, revisionsMode: "hours", revisionsValue: 3 }, 10, 1000, 1000, 0, 300, 1300, 1300],
    ["a stored tax of 100 % is read as 60 %", { rate: 100, tax: 100, expenses: [{ id: "e", name: "x", amount: 400 }] }, 1, 100, 100, 1000, 0, 1100, 1100 * 0.4 - 400],
  ])("%s", (_name, project, hours, W, Wd, Et, Ra, P, profit) => {
    const { sums, money } = setup(project, [logged("a", [hours])]);
    expect(money.tax).toBeLessThanOrEqual(60);
    for (const [key, want] of Object.entries({ W, Wd, Et, Ra, P, profit })) expect(sums[key as keyof typeof sums]).toBeCloseTo(want, 6);
    expect(sums.T).toBeCloseTo((sums.P * money.tax) / 100, 6);
  });

  it("writes the discount line and a 10 % reserve over 12 hours as 1ч 12м", () => {
    const { input } = setup({ rate: 2000, discount: 10, revisionsMode: "pct", revisionsValue: 10 }, [logged("a", [12])]);
    const lines = estimateText(input).split("\n");
    expect(lines.slice(-6).map(digits)).toEqual(["Итогочасов:12ч", "Ставка:2000₽/ч", "Работы:24000₽", "Скидка10%:−2400₽", "Правки(резерв,1ч12м):2400₽", "ИТОГО:24000₽"]);
  });

  it("counts an unbilled entry in the real hours and not in the client's", () => {
    const task = logged("a", [1, 3]);
    (task.log as Rec[])[1]!.bill = false;
    const row = estimateRow(task, null);
    expect([row.real, row.cli, row.skipped]).toEqual([4, 1, 3]);
    const { sums } = setup({ rate: 10 }, [task], "actual");
    expect(sums.H).toBe(4);
    expect(setup({ rate: 10 }, [task], "client").sums.H).toBe(1);
  });

  it("leaves rows out of the estimate out of both modes' hours", () => {
    const tasks = [logged("a", [2]), logged("b", [5], { billOff: true })];
    expect(setup({}, tasks, "client").sums.H).toBe(2);
    expect(setup({}, tasks, "actual").sums.H).toBe(2);
    expect(setup({}, tasks, "actual").sums.realAll).toBe(7);
  });
});

describe("rows of the estimate", () => {
  it.each([
    ["client", "6", [1, 3], [1.5, 4.5]],
    ["actual", "6", [1.5, 4.5], [null, null]],
  ] as const)("setting a %s row from 4 to %s hours scales its entries", (mode, typed, h, ch) => {
    const log = scaledLog(estimateRow(logged("a", [1, 3]), null), mode, typed)!;
    expect(log.map((e) => e.h)).toEqual(h);
    expect(log.map((e) => e.ch)).toEqual(ch);
  });

  it.each([["0"], ["-2"], ["abc"], ["4,005"], [""]])("ignores the typed hours %j", (typed) => {
    expect(scaledLog(estimateRow(logged("a", [1, 3]), null), "client", typed)).toBeNull();
  });

  it("cannot change a row whose shown hours are 0", () => {
    const task = logged("a", [0, 0]);
    expect(scaledLog(estimateRow(task, null), "actual", "5")).toBeNull();
    const unbilled = logged("b", [2], {});
    (unbilled.log as Rec[])[0]!.bill = false;
    expect(scaledLog(estimateRow(unbilled, null), "client", "5")).toBeNull();
  });

  it("orders rows by estimateOrder, then own project first, then by client hours", () => {
    const tasks = [logged("small", [1]), logged("big", [5]), logged("sub", [9], { projectId: "s" }), logged("pinned", [1]), { id: "nolog", projectId: "p", title: "x" }];
    const rows = estimateRows(docOf({ estimateOrder: ["pinned"] }, tasks), "p");
    expect(rows.map((r) => [r.id, r.sub])).toEqual([
      ["pinned", null],
      ["big", null],
      ["small", null],
      ["sub", "Тизер"],
    ]);
  });

  it("dragging a prod row changes only the places held by prod rows", () => {
    const tasks = [logged("a", [1], { billPhase: "prod" }), logged("b", [1], { billPhase: "pre" }), logged("c", [1], { billPhase: "prod" }), logged("d", [1])];
    const rows = estimateRows(docOf({ estimateOrder: ["a", "b", "c", "d"] }, tasks), "p");
    const prod = rowGroups(rows).find((g) => g.phase === "prod")!;
    expect(prod.rows.map((r) => r.id)).toEqual(["a", "c"]);
    const order = refillGroup(rows.map((r) => r.id), new Set(["a", "c"]), ["c", "a"]);
    expect(order).toEqual(["c", "b", "a", "d"]);
  });

  it.each([
    [12, "задач"],
    [13, "задач"],
    [14, "задач"],
    [22, "задачи"],
    [21, "задачу"],
    [1, "задачу"],
    [5, "задач"],
  ])("%i missed tasks read «%s»", (n, word) => {
    expect(missedText(n)).toContain(`пропустили ${n} ${word} без учёта`);
  });
});
