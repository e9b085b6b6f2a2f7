// @vitest-environment jsdom
// Times the tabs of a task window and the planner's request on a generated
// document of 10,000 tasks and 5,000 pages: opening a task window with three
// tabs and a page tree of 200 pages, switching its tabs, and building the
// planner's request over every open task. Prints the figures; asserts only
// that each step did its work.
import { act } from "react";
import { expect, it } from "vitest";
import { addDayKey, todayKey } from "../../core/days";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { benchSize } from "../../testing/benchSize";
import { mountRoot } from "../../testing/mountRoot";
import { fakeStore } from "../../testing/fakeStore";
import { createAreaOps } from "../areaOps";
import { plannerRequest } from "../ai/plannerModel";
import { ObjectWindows } from "../window/ObjectWindows";

window.matchMedia ??= ((query: string) => ({
  matches: false, media: query, onchange: null,
  addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

const view = mountRoot();
const TASKS = benchSize(10_000, 500);
const PAGES = benchSize(5_000, 250);
const TREE = benchSize(200, 20);
const ROUNDS = benchSize(10, 2);

function generated(): KestrixDocument {
  const today = todayKey();
  const projects = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, name: `Проект ${i}` }));
  const tasks: Rec[] = Array.from({ length: TASKS }, (_, i) => ({
    id: `t${i}`,
    title: `Монтаж ролика ${i}`,
    projectId: `p${i % 40}`,
    date: i % 4 === 0 ? null : addDayKey(today, i % 30),
    estimate: 1 + (i % 3),
    ...(i % 5 === 0 ? { done: true, doneAt: new Date().toISOString() } : {}),
  }));
  tasks[0] = {
    ...tasks[0],
    tabs: [
      { id: "tx", type: "text", pageId: "g0" },
      { id: "cv", type: "canvas", name: "Холст 1", content: "" },
      { id: "fl", type: "files", name: "Файлы", content: "[]" },
    ],
  };
  const pages: Rec[] = Array.from({ length: PAGES }, (_, i): Partial<PageRecord> => {
    const mine = i < TREE;
    return {
      id: `g${i}`,
      title: `Страница ${i}`,
      content: "",
      parentId: mine ? (i === 0 ? null : `g${Math.floor((i - 1) / 4)}`) : null,
      ownerKind: "task",
      ownerId: mine ? "t0" : `t${1 + (i % (TASKS - 1))}`,
    };
  });
  return normalizeDocument({ schemaVersion: 19, projects, tasks, pages, settings: { wizardDone: true } });
}

const time = (run: () => void): number => {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
};
const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

it("times opening a task window with three tabs, switching them and the planner's request", () => {
  const doc = generated();
  act(() => appStore.setState({ data: doc, readOnly: false }));
  window.innerWidth = 1600;
  const store = fakeStore(doc);
  const ops = createAreaOps(store, { toast: () => undefined, reward: () => undefined, capacityOf: () => () => 8 });
  const noop = () => undefined;
  const open = time(() =>
    act(() =>
      view.render(
        <ObjectWindows data={doc} open={{ kind: "task", id: "t0" }} canGoBack={false} ops={ops} pomo={null} now={Date.now()} pomoDefaults={{ work: 30, brk: 5 }} onStartPomo={noop} onStopPomo={noop} clip={null} onPasteTab={noop} onClose={noop} onBack={noop} onOpenInput={noop} askDeleteTask={noop} askDeleteNote={noop} onCopyTab={noop} openMenu={noop} />,
      ),
    ),
  );
  const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
  expect(view.host.ownerDocument.querySelectorAll("[data-card-tree] [data-page-id]").length).toBeGreaterThan(0);

  const switches: number[] = [];
  const byTab: Record<string, number[]> = { cv: [], fl: [], tx: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const id of ["cv", "fl", "tx"]) {
      const ms = time(() => act(() => $(`[data-tab-id="${id}"]`)!.click()));
      switches.push(ms);
      byTab[id]!.push(ms);
    }
  }
  expect($("[data-tab-body=text]")).not.toBeNull();

  const requests: number[] = [];
  let sent = 0;
  for (let r = 0; r < ROUNDS; r++) requests.push(time(() => (sent = (plannerRequest(doc, "all", "normal", () => 6, todayKey()).tasks as Rec[]).length)));
  // Four in five tasks are open.
  expect(sent).toBeGreaterThan(TASKS / 2);
  act(() => appStore.setState({ data: null }));

  console.log(
    `task tabs, ${TASKS} tasks and ${PAGES} pages — opening a task window with three tabs and a tree of ${TREE} pages ${open.toFixed(1)} ms; ` +
      `switching a tab: median ${median(switches).toFixed(2)} ms, max ${Math.max(...switches).toFixed(2)} ms ` +
      `(to the canvas ${median(byTab.cv!).toFixed(2)}, the files ${median(byTab.fl!).toFixed(2)}, the notes with the tree ${median(byTab.tx!).toFixed(2)}); ` +
      `the planner's request over ${sent} open tasks: median ${median(requests).toFixed(2)} ms`,
  );
}, 120_000);
