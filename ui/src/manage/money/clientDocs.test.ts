// The three documents for clients on one fixture project, compared with
// their golden pages; the document's own texts must come out as text.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { estimateDocument } from "./estimateDoc";
import { estimateRows } from "./estimateModel";
import { forecastDocument } from "./forecastDoc";
import { forecastOwnExpenses, forecastRows } from "./forecastModel";
import { moneySettings, moneyText } from "./moneyModel";
import { tokenDocument } from "./tokenDoc";
import { tokensOf } from "./tokenModel";

const HOSTILE = '<script>alert("x")</script> & Co';

beforeAll(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 5, 12, 0));
});
afterAll(() => {
  vi.useRealTimers();
});

const doc = normalizeDocument({
  schemaVersion: 19,
  projects: [
    {
      id: "p",
      name: "Клип & <b>",
      rate: 2000,
      discount: 10,
      tax: 20,
      revisionsMode: "pct",
      revisionsValue: 10,
      expenses: [{ id: "e1", name: "Стоки <i>", amount: 800 }, { id: "e2", src: "tokens", name: "Генерации (прогноз)", amount: 40 }],
      forecast: { rows: [{ id: "f1", name: HOSTILE, hMin: 6, hMax: 8, note: "a < b", phase: "pre" }, { id: "f2", name: "Монтаж", hMin: 8, phase: "prod" }] },
      tokens: { price: 50, unit: 1000, rows: [{ id: "k1", name: HOSTILE, tries: 3, triesMax: 5, tokens: 200, price: null, sec: 5, note: "дым & огонь" }], samples: [{ id: "s1", name: "5 сек · 720p", tokens: 200, sec: 5 }] },
    },
    { id: "s", name: "Тизер", parentId: "p" },
  ],
  tasks: [
    { id: "a", title: HOSTILE, projectId: "p", billNote: "правки & цвет", billPhase: "prod", log: [{ id: "l1", d: "2026-03-02", h: 3, ch: 4, note: "монтаж <1>" }, { id: "l2", d: "2026-03-03", h: 1, bill: false, note: "разбор" }] },
    { id: "b", title: "Сценарий", projectId: "s", billPhase: "pre", log: [{ id: "l3", d: "2026-03-01", h: 2.5 }] },
  ],
});
const project = doc.projects[0]!;
const money = moneySettings(project);
const fmt = (x: number) => moneyText(x, money.currency);

it.each(["client", "actual"] as const)("writes the %s estimate", async (mode) => {
  const html = estimateDocument({ doc, pid: "p", rows: estimateRows(doc, "p"), mode, money, fmt });
  expect(html).not.toContain("<script>");
  expect(html).toContain("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; Co");
  await expect(html).toMatchFileSnapshot(`./golden/estimate-${mode}.html`);
});

it("writes the forecast", async () => {
  const html = forecastDocument({ fullName: "Клип & <b>", rows: forecastRows(project), money, own: forecastOwnExpenses(project), fmt });
  expect(html).not.toContain("<script>");
  expect(html).not.toContain("<b>»");
  await expect(html).toMatchFileSnapshot("./golden/forecast.html");
});

it.each(["plan", "fact"] as const)("writes the %s token calculation", async (mode) => {
  const html = tokenDocument(tokensOf(project), mode, "Клип & <b>");
  expect(html).not.toContain("<script>");
  await expect(html).toMatchFileSnapshot(`./golden/tokens-${mode}.html`);
});
