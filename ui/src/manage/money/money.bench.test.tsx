// @vitest-environment jsdom
// Times collectStats for a quarter over 10,000 tasks and 5,000 archive
// records, and the first paint of the estimate panel for a project of 2,000
// logged tasks. Prints the figures; asserts only that the work was done.
import { expect, it } from "vitest";
import { addDayKey, todayKey } from "../../core/days";
import { normalizeDocument } from "../../core/model/normalize";
import type { Rec } from "../../core/model/types";
import { benchSize } from "../../testing/benchSize";
import { mountRoot } from "../../testing/mountRoot";
import { collectStats, periodStart } from "../stats/statsModel";
import { EstimatePanel } from "./EstimatePanel";

const view = mountRoot();
const TASKS = benchSize(10_000, 500);
const ARCHIVE = benchSize(5_000, 250);
const RUNS = benchSize(7, 3);
const LOGGED = benchSize(2_000, 100);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const time = (run: () => void): number => {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
};

function statsDoc() {
  const today = todayKey();
  const tasks: Rec[] = [];
  for (let i = 0; i < TASKS; i++) {
    const date = addDayKey(today, (i % 120) - 100);
    const base: Rec = { id: `t${i}`, title: `Задача ${i}`, projectId: `p${i % 40}`, estimate: 1 + (i % 3), log: [{ id: `l${i}`, d: date, h: 1.5 }] };
    if (i % 10 === 0) tasks.push({ ...base, date, repeat: { freq: "weekly", days: [0, 2, 4] } });
    else if (i % 4 === 0) tasks.push({ ...base, date, endDate: addDayKey(date, 3), done: i % 8 === 0, doneAt: i % 8 === 0 ? new Date().toISOString() : null });
    else if (i % 4 === 1) tasks.push({ ...base, slots: [{ id: `s${i}`, date, startMin: 540, endMin: 600 }] });
    else tasks.push({ ...base, date, startMin: 600, endMin: 660 });
  }
  const archive = Array.from({ length: ARCHIVE }, (_, i) => ({ id: `a${i}`, title: `Архив ${i}`, projectId: `p${i % 40}`, doneAt: new Date(Date.now() - (i % 200) * 86_400_000).toISOString(), logMinutes: 90, spentMinutes: 10 }));
  return normalizeDocument({ schemaVersion: 19, projects: Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, name: `Проект ${i}` })), tasks, archive, settings: { wizardDone: true } });
}

it(`collects a quarter of statistics over ${TASKS} tasks and ${ARCHIVE} archive records`, () => {
  const doc = statsDoc();
  const today = todayKey();
  const opts = { kind: "quarter" as const, start: periodStart("quarter", today), today };
  let days = 0;
  const runs = Array.from({ length: RUNS }, () => time(() => void (days = collectStats({ tasks: doc.tasks, archive: doc.archive }, opts).dayCount)));
  expect(days).toBeGreaterThan(0);
  console.log(`collectStats, quarter, ${TASKS} tasks + ${ARCHIVE} archive: median ${median(runs).toFixed(1)} ms (first ${runs[0]!.toFixed(1)} ms)`);
}, 120_000);

it(`paints the estimate of a project with ${LOGGED} logged tasks`, () => {
  const tasks = Array.from({ length: LOGGED }, (_, i) => ({
    id: `t${i}`,
    title: `Задача ${i}`,
    projectId: i % 3 === 0 ? "s" : "p",
    billPhase: ["pre", "prod", "post", null][i % 4],
    log: [{ id: `a${i}`, d: "2026-03-02", h: 1 + (i % 5) }, { id: `b${i}`, d: "2026-03-03", h: 0.5, bill: i % 7 !== 0 }],
  }));
  const doc = normalizeDocument({ schemaVersion: 19, projects: [{ id: "p", name: "Клип", rate: 2000, tax: 6 }, { id: "s", name: "Тизер", parentId: "p" }], tasks, settings: { wizardDone: true } });
  const noop = () => undefined;
  const paint = time(() => view.render(<EstimatePanel data={doc} pid="p" onPid={noop} onProject={noop} onOpenTask={noop} onTask={noop} />));
  expect(view.host.querySelectorAll("[data-est-row]")).toHaveLength(LOGGED);
  console.log(`estimate panel, ${LOGGED} logged tasks: first paint ${paint.toFixed(1)} ms`);
}, 120_000);
