// The graph board of the manage area in the real window on a small project:
// a link drawn by hand and taken back by the board's own undo, instances on
// the pointer, the stage layout, and dates from the graph that the today
// and week views show; the list form of a long project.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, painted, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-graph-board-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const TASKS = [
  { id: "A", title: "Сценарий", projectId: "p", gx: 60, gy: 60, estimate: 1 },
  { id: "B", title: "Съёмка", projectId: "p", gx: 420, gy: 60, estimate: 1 },
  { id: "C", title: "Монтаж", projectId: "p", gx: 60, gy: 320, estimate: 1 },
];

const store = (session, body) => pageValue(session, `const s = window.__qnTest.store.getState(); ${body}`);
const run = (session, kind, id) =>
  session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: arguments[0], id: arguments[1] } }));", kind, id);
const press = (session, ...keys) => {
  const actions = session.actions();
  for (const k of keys) actions.keyDown(k);
  for (const k of [...keys].reverse()) actions.keyUp(k);
  return actions.perform();
};
const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await painted(session);
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};


async function showBoard(session) {
  await run(session, "project", "p");
  await run(session, "view", "view_graph");
  await waitFor(session, async () => (await session.findElements(By.css("[data-graph-node]"))).length === 3, "no board");
}

describe("graph board", { timeout: 300000 }, () => {
  let program;
  before(async () => {
    const made = storageWith(path.join(scratch, "graph"), {
      schemaVersion: 19,
      tasks: TASKS,
      projects: [{ id: "p", name: "Клип", color: "#7A8FD4" }],
      people: [],
      notes: [],
      settings: { wizardDone: true, sounds: false, planWeekends: true, defaultHours: 8 },
      workspaces: { active: "manage" },
    });
    program = await suiteProgram({ env: made.env });
    await waitForBridge(program.session);
    await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-manage-area]"))).length === 1, "no manage area", BOUND);
    await showBoard(program.session);
  });
  after(async () => {
    await program?.stop();
  });

  // Pointer drags first, as in the other suites of the window.
  test("a link dragged from an output to a free slot is taken back by the board's undo alone", async () => {
    const { session } = program;
    const undoBefore = await pageValue(session, "return window.__qnTest.store.undoList().length;");
    const port = await session.findElement(By.css('[data-graph-port="A"]'));
    const slot = await session.findElement(By.css('[data-graph-slot="B#0"]'));
    await session.actions().move({ origin: port }).press().move({ origin: slot, x: -20, y: 0 }).move({ origin: slot }).release().perform();
    await waitFor(session, async () => store(session, "return JSON.stringify(s.data.tasks.find((t) => t.id === 'B').deps) === '[\"A\"]';"), "no link");
    await session.wait(async () => (await session.findElements(By.css('[data-graph-link="A>B"]'))).length === 1, BOUND, "the link is not drawn");
    await press(session, Key.CONTROL, "z");
    await waitFor(session, async () => store(session, "return s.data.tasks.find((t) => t.id === 'B').deps.length === 0;"), "the board's undo kept the link");
    assert.equal(await pageValue(session, "return window.__qnTest.store.undoList().length;"), undoBefore);
    assert.equal((await store(session, "return s.data.tasks.map((t) => t.id).join(',');")), "A,B,C");
  });

  test("Mod+D makes instances that follow the pointer and Escape removes them", async () => {
    const { session } = program;
    await session.findElement(By.css('[data-graph-node="A"]')).click();
    await press(session, Key.CONTROL, "d");
    await waitFor(session, async () => store(session, "return s.data.ghosts.length === 1 && s.data.ghosts[0].refId === 'A';"), "no instance");
    const surface = await session.findElement(By.css("[data-graph-surface]"));
    await session.actions().move({ origin: surface, x: 100, y: 50 }).perform();
    await waitFor(session, async () => (await session.findElements(By.css(".qg-card--placing"))).length === 1, "the instance does not follow the pointer");
    await press(session, Key.ESCAPE);
    await waitFor(session, async () => store(session, "return s.data.ghosts.length === 0;"), "Escape kept the instance");
  });

  test("«Порядок» writes the positions of the stage layout", async () => {
    const { session } = program;
    await store(session, "const d = s.data; s.persist({ ...d, tasks: d.tasks.map((t) => t.id === 'B' ? { ...t, deps: ['A'] } : t) }); return true;");
    await session.wait(async () => (await session.findElements(By.css('[data-graph-link="A>B"]'))).length === 1, BOUND, "no link");
    await session.findElement(By.css("[data-graph-layout]")).click();
    await waitFor(session, async () => store(session,
      "const at = Object.fromEntries(s.data.tasks.map((t) => [t.id, t.gx + ',' + t.gy])); return at.A === '60,60' && at.B === '370,60' && at.C === '60,170';"),
      "the stage layout did not land");
    await shoot(session, "graph-layout");
  });

  test("dates from the graph reach the today and week views and the board's undo takes them back", async () => {
    const { session } = program;
    await session.findElement(By.css("[data-graph-schedule]")).click();
    await session.wait(async () => (await session.findElements(By.css("[data-plan-apply]"))).length === 1, BOUND, "no dialog");
    await shoot(session, "graph-plan");
    await session.findElement(By.css("[data-plan-apply]")).click();
    await waitFor(session, async () => store(session, "return s.data.tasks.every((t) => !!t.date && !!t.perDay[t.date]);"), "no dates");
    await press(session, Key.CONTROL, "z");
    await waitFor(session, async () => store(session, "return s.data.tasks.every((t) => !t.date);"), "the undo kept the dates");
    await session.findElement(By.css("[data-graph-schedule]")).click();
    await session.wait(async () => (await session.findElements(By.css("[data-plan-apply]"))).length === 1, BOUND, "no dialog");
    await session.findElement(By.css("[data-plan-apply]")).click();
    await waitFor(session, async () => store(session, "return s.data.tasks.every((t) => !!t.date);"), "no dates");
    await run(session, "view", "view_today");
    await waitFor(session, async () => (await session.findElements(By.css('[data-today-view] [data-task-id="A"]'))).length === 1, "the today view does not show the stage");
    await run(session, "view", "view_week");
    // The week counts the three planned hours on the day the stages got.
    const day = await store(session, "return s.data.tasks.find((t) => t.id === 'C').date;");
    await waitFor(session, async () => (await session.findElement(By.css(`[data-week-day="${day}"]`)).getText()).includes("3ч"), "the week view does not count the stages");
  });

  test("the list form of a long project scrolls inside the area and the window keeps its height", async () => {
    const { session } = program;
    await store(session, `const d = s.data;
      const more = Array.from({ length: 80 }, (_, i) => ({ id: "L" + i, title: "Этап " + i, projectId: "p", estimate: 1, deps: [], routes: {}, log: [], perDay: {}, slots: [] }));
      s.persist({ ...d, tasks: [...d.tasks, ...more], settings: { ...d.settings, graphList: true } }); return true;`);
    await run(session, "view", "view_graph");
    await waitFor(session, async () => (await session.findElements(By.css("[data-project-list]"))).length === 1, "no list");
    const fit = await pageValue(session, `const l = document.querySelector("[data-project-list]");
      return { inside: l.scrollHeight > l.clientHeight, bottom: l.getBoundingClientRect().bottom, page: document.scrollingElement.scrollHeight, window: innerHeight };`);
    assert.ok(fit.inside, "the list does not scroll inside itself");
    assert.ok(fit.bottom <= fit.window + 1 && fit.page <= fit.window + 1, `the list grows past the window: ${JSON.stringify(fit)}`);
  });
});
