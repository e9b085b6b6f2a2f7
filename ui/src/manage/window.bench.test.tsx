// @vitest-environment jsdom
// Times the pieces of the manage area that run on every change or key, on
// a generated document of 10,000 tasks with a year of daily completions: the
// achievement check with the current streak after a change, the quick-add
// palette search per keystroke, and opening a task window. Prints the
// figures; asserts only that each step did its work.
import { act } from "react";
import { expect, it } from "vitest";
import { addDayKey, parseDayKey, todayKey } from "../core/days";
import { normalizeDocument } from "../core/model/normalize";
import type { KestrixDocument, Rec } from "../core/model/types";
import { searchCommands } from "../frame/palette/search";
import { benchSize } from "../testing/benchSize";
import { fakeStore } from "../testing/fakeStore";
import { mountRoot } from "../testing/mountRoot";
import { createAreaOps } from "./areaOps";
import { achievementStats, currentStreak } from "./rewards/achievements";
import { ObjectWindows } from "./window/ObjectWindows";

const view = mountRoot();
// Every third task is closed, on a day that steps through the year: the streak
// reaches back a year once there are more than 3 × 365 tasks.
const TASKS = benchSize(10_000, 1_200);
const ROUNDS = 20;

function generated(): KestrixDocument {
  const today = todayKey();
  const projects = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, name: `Проект ${i}`, parentId: i >= 10 ? `p${i % 10}` : null }));
  const tasks: Rec[] = [];
  const perDay: Rec = {};
  for (let d = 0; d < 365; d++) perDay[addDayKey(today, -d)] = { done: true };
  tasks.push({ id: "daily", title: "Зарядка", date: addDayKey(today, -365), repeat: { freq: "daily", days: [] }, perDay });
  for (let i = 1; i < TASKS; i++) {
    const day = addDayKey(today, -(i % 365));
    const done = i % 3 === 0;
    const at = parseDayKey(day);
    at.setHours(9 + (i % 12));
    tasks.push({
      id: `t${i}`,
      title: `Монтаж ролика ${i}`,
      projectId: `p${i % 40}`,
      date: day,
      estimate: 1 + (i % 3),
      spentMinutes: i % 50,
      log: i % 7 === 0 ? [{ id: `l${i}`, d: day, h: 1 }] : [],
      ...(done ? { done: true, doneAt: at.toISOString() } : {}),
    });
  }
  return normalizeDocument({ schemaVersion: 19, projects, tasks, settings: { wizardDone: true } });
}

const time = (run: () => void): number => {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
};
const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

it(`times the achievement check, the palette search and opening a task window on ${TASKS.toLocaleString("en-US")} tasks`, () => {
  let doc = generated();
  const checks: number[] = [];
  let streak = 0;
  let total = 0;
  for (let r = 0; r < ROUNDS; r++) {
    // A change: one more task closed, as a tick makes it.
    doc = { ...doc, tasks: doc.tasks.map((x, i) => (i === r + 1 ? { ...x, done: true, doneAt: new Date().toISOString() } : x)) };
    checks.push(
      time(() => {
        total = achievementStats(doc).doneTotal;
        streak = currentStreak(doc.tasks);
      }),
    );
  }
  // A third of the tasks are closed.
  expect(total).toBeGreaterThan(TASKS * 0.3);
  expect(streak).toBeGreaterThan(300);

  const query = "монтаж ролика 12";
  const keys: number[] = [];
  let found = 0;
  for (let i = 1; i <= query.length; i++) keys.push(time(() => (found = searchCommands(query.slice(0, i), doc, []).length)));
  expect(found).toBeGreaterThan(0);

  const store = fakeStore(doc);
  const ops = createAreaOps(store, { toast: () => undefined, reward: () => undefined, capacityOf: () => () => 8 });
  const noop = () => undefined;
  const open = time(() =>
    act(() =>
      view.render(
        <ObjectWindows
          data={doc}
          open={{ kind: "task", id: "t5" }}
          canGoBack={false}
          ops={ops}
          pomo={null}
          now={Date.now()}
          pomoDefaults={{ work: 30, brk: 5 }}
          onStartPomo={noop}
          onStopPomo={noop}
          clip={null}
          onPasteTab={noop}
          onClose={noop}
          onBack={noop}
          onOpenInput={noop}
          askDeleteTask={noop}
          askDeleteNote={noop}
          onCopyTab={noop}
          openMenu={noop}
        />,
      ),
    ),
  );
  expect(view.host.ownerDocument.querySelector('[data-object-window=task][data-object-id="t5"]')).not.toBeNull();

  console.log(
    `manage windows, ${TASKS} tasks and a year of completions — achievement check with the streak after a change: median ${median(checks).toFixed(2)} ms, ` +
      `max ${Math.max(...checks).toFixed(2)} ms; palette search per keystroke: median ${median(keys).toFixed(2)} ms, max ${Math.max(...keys).toFixed(2)} ms; ` +
      `opening a task window ${open.toFixed(1)} ms`,
  );
}, 120_000);
