import { describe, expect, it } from "vitest";
import type { Rec } from "../../core/model/types";
import { forecastDocument } from "./forecastDoc";
import { forecastPatch, forecastRows, forecastSums, forecastText, pipelineRows, reserveHoursText, type ForecastRow } from "./forecastModel";
import { moneySettings, moneyText } from "./moneyModel";

const fmt = (x: number) => moneyText(x, "₽");
const digits = (s: string) => s.replace(/[\s\u00a0\u202f]/g, "");
const row = (hMin: number, hMax: number | null, extra: Partial<ForecastRow> = {}): ForecastRow => ({ id: "r", name: "Этап", hMin, hMax, note: "", phase: null, ...extra });
const input = (project: Rec, rows: ForecastRow[]) => ({ fullName: "Клип", rows, money: moneySettings(project), own: [], fmt });

describe("the forecast", () => {
  it("without rows reads 0–0 hours and still writes its text and document", () => {
    const s = forecastSums([], moneySettings({ rate: 1000 }), []);
    expect([s.Hmin, s.Hmax, s.Tmin, s.Tmax]).toEqual([0, 0, 0, 0]);
    expect(forecastText(input({ rate: 1000 }, []))).toContain("Объём работ: 0–0 ч");
    expect(forecastDocument(input({ rate: 1000 }, []))).toContain("Предварительная смета · Клип");
  });

  it.each([
    ["hMin 8 without hMax counts 8–8", [row(8, null)], 8, 8],
    ["hMax 0 counts as hMin", [row(3, 0), row(1, 2)], 4, 5],
    ["the typical pipeline adds 38–54 hours", pipelineRows(), 38, 54],
  ])("%s", (_name, rows, lo, hi) => {
    const s = forecastSums(rows, moneySettings({}), []);
    expect([s.Hmin, s.Hmax]).toEqual([lo, hi]);
  });

  it("lays the pipeline out over the three stages", () => {
    expect(pipelineRows().map((r) => [r.name, r.phase])).toEqual([
      ["Арт-дирекшн и концепция", "pre"],
      ["Сценарий и раскадровка", "pre"],
      ["Генерации", "prod"],
      ["Сборка и монтаж", "prod"],
      ["Правки", "post"],
    ]);
  });

  it("without a rate totals only the expenses with tax: X — X", () => {
    const project = { rate: 0, tax: 20, expenses: [{ id: "t", src: "tokens", name: "Генерации (прогноз)", amount: 8000 }, { id: "o", name: "Стоки", amount: 500 }] };
    const s = forecastSums([row(8, 10)], moneySettings(project), []);
    expect([s.G, s.X, s.Tmin, s.Tmax]).toEqual([8000, 10000, 10000, 10000]);
    const text = forecastText(input(project, [row(8, 10)]));
    expect(text).not.toContain("Ставка");
    expect(digits(text)).toContain("ИТОГОориентировочно:10000₽—10000₽");
  });

  it("discounts the work and the reserve, never the row costs", () => {
    const project = { rate: 1000, discount: 10, revisionsMode: "hours", revisionsValue: 4 };
    const s = forecastSums([row(8, 10)], moneySettings(project), []);
    expect([s.Wmin, s.Wmax, s.Rmin, s.Rmax, s.RAmin, s.RAmax]).toEqual([7200, 9000, 4, 4, 3600, 3600]);
    expect(reserveHoursText(s)).toBe("4 ч");
    const text = digits(forecastText(input(project, [row(8, 10)])));
    expect(text).toContain("Этап—8–10ч·8000₽–10000₽");
    expect(text).toContain("Работы:7200₽—9000₽");
    expect(text).toContain("Правки(резерв):4ч·3600₽—3600₽");
  });

  it("keeps the forecast's other keys when its rows change", () => {
    const project = { forecast: { rows: [{ id: "a", name: "x", hMin: 2 }], expenses: [{ name: "Студия", amount: 300 }] } };
    const rows = forecastRows(project);
    expect(rows).toEqual([{ id: "a", name: "x", hMin: 2, hMax: null, note: "", phase: null }]);
    expect(forecastPatch(project, [])).toEqual({ forecast: { rows: [], expenses: [{ name: "Студия", amount: 300 }] } });
  });
});
