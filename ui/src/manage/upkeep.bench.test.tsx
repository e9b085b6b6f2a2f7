// @vitest-environment jsdom
// Times the reminders, the compact layout and the works tree on a generated
// document of 10,000 tasks, 200 projects and 500 work items: one start
// reminder tick and one due-alert tick, the first paint of the compact
// layout, and opening the works tree with every direction open. Prints the
// figures; asserts only that each step did its work.
import { act } from "react";
import { expect, it } from "vitest";
import { addDayKey, todayKey } from "../core/days";
import { normalizeDocument } from "../core/model/normalize";
import type { KestrixDocument, Rec } from "../core/model/types";
import { benchSize } from "../testing/benchSize";
import { mountRoot } from "../testing/mountRoot";
import { capacityFor } from "./areaModel";
import { CompactManage } from "./compact/CompactManage";
import { createReminders } from "./reminders";
import { WorksTree } from "./works/WorksTreeWindow";

const view = mountRoot();
const TASKS = benchSize(10_000, 500);
const PROJECTS = benchSize(200, 60);
const UNITS = benchSize(500, 60);

function generated(): KestrixDocument {
  const today = todayKey();
  const projects = Array.from({ length: PROJECTS }, (_, i) => ({ id: `p${i}`, name: `Проект ${i}`, parentId: i >= 40 ? `p${i % 40}` : null, color: "#7A8FD4" }));
  const tasks: Rec[] = [];
  for (let i = 0; i < TASKS; i++) {
    const date = addDayKey(today, (i % 90) - 45);
    const base: Rec = { id: `t${i}`, title: `Задача ${i}`, projectId: `p${i % PROJECTS}`, estimate: 1 + (i % 3) };
    if (i % 10 === 0) tasks.push({ ...base, date, repeat: { freq: i % 20 === 0 ? "daily" : "weekly", days: [0, 2, 4] }, startMin: 600, endMin: 660 });
    else if (i % 4 === 0) tasks.push({ ...base, date, endDate: addDayKey(date, 3) });
    else if (i % 4 === 1) tasks.push({ ...base, slots: [{ id: `s${i}a`, date, startMin: 540, endMin: 600 }, { id: `s${i}b`, date: addDayKey(date, 2) }] });
    else tasks.push({ ...base, date, startMin: 600 + (i % 8) * 30, endMin: 630 + (i % 8) * 30, meeting: i % 7 === 0 });
  }
  const units = Array.from({ length: UNITS }, (_, i) => ({ id: `u${i}`, name: `Работа ${i}`, projectId: `p${i % PROJECTS}`, root: `/works/${i}` }));
  return normalizeDocument({ schemaVersion: 19, projects, tasks, units, settings: { wizardDone: true } });
}

const time = (run: () => void): number => {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
};
const median = (runs: number[]): number => runs.sort((a, b) => a - b)[Math.floor(runs.length / 2)]!;

it("ticks the reminders, paints the compact layout and opens the works tree", async () => {
  const doc = generated();
  const cap = capacityFor(doc.settings);
  const sent: string[] = [];
  const shown: string[] = [];
  let clock = new Date();
  clock.setHours(10, 0, 0, 0);
  const reminders = createReminders({
    now: () => clock,
    doc: () => doc,
    capacityOf: () => cap,
    focused: () => false,
    send: (_id, title) => sent.push(title),
    bigMessage: (text) => shown.push(text),
    message: (text) => shown.push(text),
    playDue: () => undefined,
  });
  const startRuns: number[] = [];
  const dueRuns: number[] = [];
  for (let i = 0; i < 7; i += 1) {
    clock = new Date(clock.getTime() + 60_000 * 30);
    startRuns.push(time(() => reminders.startTick()));
    dueRuns.push(time(() => reminders.dueTick()));
  }
  expect(sent.length + shown.length).toBeGreaterThan(0);
  // The first tick walks the document; the later ones of the same document and day reuse that walk.
  const firstStart = startRuns[0]!;
  const firstDue = dueRuns[0]!;

  const paint = time(() =>
    view.render(
      <CompactManage
        data={doc}
        streak={0}
        pomoBadge={null}
        filterProject={null}
        setFilterProject={() => undefined}
        capacityOf={cap}
        hoursByDay={{}}
        onToggle={() => undefined}
        onOpen={() => undefined}
        onAdd={() => undefined}
        onDesktop={() => undefined}
        onSettings={() => undefined}
      />,
    ),
  );
  expect(view.host.querySelector("[data-compact-manage]")).not.toBeNull();

  const commands = {
    getFolderPath: async () => null,
    ensureFolder: async () => "",
    defaultFolders: async () => [],
    moveTree: async () => 0,
    rootsExist: async (roots: string[]) => roots.map(() => true),
  };
  const open = time(() => view.render(<WorksTree data={doc} onData={() => undefined} commands={commands} />));
  await act(async () => void (await Promise.resolve()));
  const toggles = [...view.host.querySelectorAll<HTMLElement>("[data-tree-toggle]")];
  const expand = time(() => act(() => toggles.forEach((b) => b.click())));
  expect(view.host.querySelectorAll("[data-tree-row]").length).toBeGreaterThan(40);

  console.log(
    `upkeep, ${TASKS} tasks, ${PROJECTS} projects, ${UNITS} work items — start reminder tick ${firstStart.toFixed(2)} ms ` +
      `(then ${median(startRuns).toFixed(2)} ms), due-alert tick ${firstDue.toFixed(2)} ms (then ${median(dueRuns).toFixed(2)} ms), compact first paint ${paint.toFixed(0)} ms, ` +
      `works tree open ${open.toFixed(0)} ms, all directions expanded ${expand.toFixed(0)} ms`,
  );
}, 120_000);
