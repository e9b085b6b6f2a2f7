// The table, someday, month, board and Gantt views of the manage area in the real window:
// a column width that survives a restart, capture and the plan switch, and
// the month's day menu.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-manage-views-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const pad = (n) => String(n).padStart(2, "0");
const localKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const inDays = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return localKey(d);
};

// A three-day bar inside the current month for the Gantt.
const monthDay = (n) => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(n)}`;
};

const TASKS = [
  { id: "g", title: "Съёмка клипа", date: monthDay(10), endDate: monthDay(12), deadline: monthDay(12), projectId: "p2" },
  { id: "a", title: "Смонтировать тизер", date: inDays(1), projectId: "p1", status: "doing" },
  { id: "b", title: "Купить лампочки", noPlan: true },
  { id: "c", title: "Отчёт клиенту", date: inDays(3), projectId: "p2", estimate: 2 },
  { id: "d", title: "Разобрать почту", done: true, deadline: inDays(-4) },
];

const store = (session, body) => pageValue(session, `const s = window.__qnTest.store.getState(); ${body}`);
const saved = (root) => JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));
const showView = (session, id) =>
  session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: 'view', id: arguments[0] } }));", id);
const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await new Promise((r) => setTimeout(r, 800));
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};

async function waitFor(session, check, what, timeoutMs = 10000) {
  await session.wait(async () => { try { return await check(); } catch { return false; } }, timeoutMs, what);
}

async function open(env) {
  const program = await startProgram({ env });
  await waitForBridge(program.session);
  await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-manage-area]"))).length === 1, "no manage area", 30000);
  return program;
}

describe("manage views", { timeout: 300000 }, () => {
  let program;
  let made;
  before(async () => {
    made = storageWith(path.join(scratch, "views"), {
      schemaVersion: 19,
      tasks: TASKS,
      projects: [{ id: "p1", name: "TORVE", color: "#5FB3A1" }, { id: "p2", name: "Клип", color: "#7A8FD4" }],
      people: [],
      notes: [],
      settings: { wizardDone: true },
      workspaces: { active: "manage" },
    });
    program = await open(made.env);
  });
  after(async () => {
    await program?.stop();
  });

  // The pointer drags come first: after the clicks and the context click of the later tests WebKit's
  // automation stopped delivering their moves in the same window.
  test("a Gantt bar dragged two days later moves its dates", async () => {
    const { session } = program;
    await showView(session, "view_timeline");
    const bar = await session.wait(async () => (await session.findElements(By.css('[data-timeline-view] [data-task-id="g"]')))[0], 5000, "no Gantt");
    await shoot(session, "gantt");
    const dayW = await session.executeScript("const c = document.querySelector('[data-gantt-chart]'); return c.getBoundingClientRect().width / Number(document.querySelector('[data-timeline-view]').dataset.timelineDays);");
    await session.actions().move({ origin: bar }).press().move({ origin: bar, x: Math.round(2 * dayW), y: 0 }).release().perform();
    await waitFor(session, async () => store(session,
      `const x = s.data.tasks.find((t) => t.id === 'g'); return x.date === '${monthDay(12)}' && x.endDate === '${monthDay(14)}' && x.deadline === '${monthDay(14)}';`),
      "the bar kept its dates");
  });

  test("a table column dragged narrower keeps its width after a restart", async () => {
    let { session } = program;
    await showView(session, "view_table");
    const grip = await session.wait(async () => (await session.findElements(By.css("[data-table-grip=title]")))[0], 5000, "no table");
    await shoot(session, "table");
    await session.actions().move({ origin: grip }).press().move({ origin: grip, x: -150, y: 0 }).release().perform();
    await waitFor(session, async () => saved(made.root).settings.ui?.tableCols?.title === 170, "the width was not saved");
    await program.stop();
    program = await open(made.env);
    session = program.session;
    await showView(session, "view_table");
    await waitFor(session, async () => (await session.findElement(By.css("[data-table-col=title]")).getAttribute("data-table-width")) === "170",
      "the width was lost");
  });
  test("the someday list captures an unplanned item and its switch lets the planner date it", async () => {
    const { session } = program;
    await showView(session, "view_inbox");
    const field = await session.wait(async () => (await session.findElements(By.css("[data-someday-capture]")))[0], 5000, "no someday view");
    await field.sendKeys("Выкинуть мусор", Key.ENTER);
    await waitFor(session, async () => store(session, "const x = s.data.tasks.find((t) => t.title === 'Выкинуть мусор'); return !!x && x.noPlan === true && x.estimate === 0.5;"),
      "no captured task");
    const id = await store(session, "return s.data.tasks.find((t) => t.title === 'Выкинуть мусор').id;");
    const flip = await session.findElement(By.css(`[data-someday-view] [data-task-id="${id}"] [data-plan-switch]`));
    assert.equal(await flip.getText(), "не планировать");
    await flip.click();
    await waitFor(session, async () => store(session, `return s.data.tasks.find((t) => t.id === '${id}').noPlan === false;`), "the switch did not flip");
    assert.equal(await session.findElement(By.css("[data-someday-done] summary")).getText(), "Сделано · 1");
    await shoot(session, "someday");
  });

  test("the month view's day menu makes a day off", async () => {
    const { session } = program;
    await showView(session, "view_month");
    const day = inDays(1);
    const cell = await session.wait(async () => (await session.findElements(By.css(`[data-month-day="${day}"]`)))[0], 5000, "no month view");
    await shoot(session, "month");
    // WebKit's automation ends a right press with a left release and a click, which would open the
    // day's week; the page gets what a real right click gives: the context-menu event alone.
    await session.executeScript(`const r = arguments[0].getBoundingClientRect();
      arguments[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2 }));`, cell);
    const item = await session.wait(async () => (await session.findElements(By.xpath("//*[@data-area-menu]//*[text()='Сделать выходным']")))[0], 5000, "no day menu");
    await item.click();
    await waitFor(session, async () => store(session, `return s.data.settings.dayOverrides['${day}']?.hours === 0;`), "the day stayed a working day");
    await waitFor(session, async () => (await session.findElement(By.css(`[data-month-day="${day}"]`)).getAttribute("data-day-off")) !== null, "the cell is not off");
  });

  test("a kanban card dropped on another column changes its status", async () => {
    const { session } = program;
    await showView(session, "view_board");
    await session.wait(async () => (await session.findElements(By.css('[data-board-column=doing] [data-task-id="a"]'))).length === 1, 5000, "no board");
    await shoot(session, "board");
    // WebKit's automation starts no native drag: the page dispatches the drag's events itself.
    await session.executeScript(`
      const dt = new DataTransfer();
      const card = document.querySelector('[data-board-view] [data-task-id="a"]');
      const column = document.querySelector('[data-board-column=done]');
      card.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: dt }));
      column.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
      column.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
      card.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: dt }));`);
    await waitFor(session, async () => store(session, "const x = s.data.tasks.find((t) => t.id === 'a'); return x.done === true && x.status === 'done';"),
      "the card kept its status");
  });
});
