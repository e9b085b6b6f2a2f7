// The manage area in the real window: today's groups and summary, the keys
// on a selected row, undo, the time log, and a project tab from the palette.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, painted, recordToasts, storageWith, stretched, suiteProgram, textIn, toastsRaised, waitFor, waitForBridge } from "../lib/session.js";
import { findWindow, typeText, until, xdotool } from "../lib/x11.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-manage-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const pad = (n) => String(n).padStart(2, "0");
const localKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const daysAgo = (n) => {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return localKey(d);
};
const TODAY = daysAgo(0);

// Seven overdue tasks, a call and an important urgent task without time, a
// half-hour meeting: 2.5 planned hours on a day set to 0.
const TASKS = [
  ...Array.from({ length: 7 }, (_, i) => ({ id: `late${i}`, title: `Долг ${i}`, date: daysAgo(3 + i) })),
  { id: "iu", title: "Важное срочное", date: TODAY, important: true, urgent: true, projectId: "p1" },
  { id: "call", title: "Созвон с монтажёром", date: TODAY, meeting: true, projectId: "p1" },
  { id: "timed", title: "Планёрка", date: TODAY, startMin: 540, endMin: 570 },
];

const store = (session, body) => pageValue(session, `const s = window.__qnTest.store.getState(); ${body}`);
const rowIds = (session, group) =>
  session.executeScript("return [...document.querySelectorAll(`[data-today-group=${arguments[0]}] [data-task-id]`)].map((r) => r.dataset.taskId);", group);
// A loaded machine answers later than an idle one; the state is waited for, never a time.

// A key as a user presses it: through the X server to the focused window.
const press = (key) => xdotool("key", "--clearmodifiers", key);
// Typed into the field once it has the focus, then Enter.
async function typeInto(session, selector, text) {
  await waitFor(session, () => session.executeScript("return document.activeElement?.matches(arguments[0]) === true;", selector),
    `${selector} has no focus`);
  typeText(text);
  press("Return");
}
const raised = async (session, message) => (await toastsRaised(session)).includes(message);

// Choosing a project moves to a project view; the tests of the today view come back to it.
async function toToday(session) {
  await session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: 'view', id: 'view_today' } }));");
  await waitFor(session, async () => (await session.executeScript("return document.querySelector('[data-manage-area]').dataset.manageView;")) === "today",
    "the today view did not come back");
}

async function selectRow(session, id) {
  await session.findElement(By.css(`[data-today-view] [data-task-id="${id}"] .qm-row__title`)).click();
}

describe("manage area", { timeout: 300000 }, () => {
  let program;
  let root;
  before(async () => {
    const made = storageWith(path.join(scratch, "today"), {
      schemaVersion: 19,
      tasks: TASKS,
      projects: [{ id: "p1", name: "TORVE", color: "#5FB3A1" }],
      notes: [],
      settings: { wizardDone: true, dayOverrides: { [TODAY]: { hours: 0 } } },
      workspaces: { active: "manage" },
    });
    root = made.root;
    program = await suiteProgram({ env: made.env });
    await waitForBridge(program.session);
    await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-today-view]"))).length === 1,
      "the today view did not show", BOUND);
    const win = await findWindow(program.pid(), "QN Veduzade");
    xdotool("windowactivate", "--sync", win);
    await until(() => xdotool("getactivewindow") === win, "the window did not take the focus", BOUND);
  });
  after(async () => {
    await program?.stop();
  });

  test("lists the day in its groups with the load of a day off", async () => {
    const { session } = program;
    assert.equal(await textIn(session, "[data-today-group=overdue] .qm-group__count"), "7");
    assert.deepEqual(await rowIds(session, "overdue"), ["late0", "late1", "late2", "late3", "late4"]);
    assert.deepEqual(await rowIds(session, "untimed"), ["call", "iu"]);
    assert.deepEqual(await rowIds(session, "timed"), ["timed"]);
    const summary = await textIn(session, "[data-today-summary]");
    assert.match(summary, /2\.5ч · выходной/);
    assert.match(summary, /7 просрочено/);
  });

  test("Space ticks the selected row and the saved document has it done", async () => {
    const { session } = program;
    await selectRow(session, "timed");
    press("space");
    await waitFor(session, async () => {
      const saved = JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8")).tasks.find((t) => t.id === "timed");
      return saved.done === true && typeof saved.doneAt === "string";
    }, "the tick was not saved");
  });

  test("Delete asks, removes the task, and Mod+Z brings it back", async () => {
    const { session } = program;
    await selectRow(session, "iu");
    press("Delete");
    const dialog = await session.wait(async () => (await session.findElements(By.css("[role=alertdialog]")))[0], BOUND, "no confirmation");
    assert.match(await dialog.getText(), /Удалить задачу «Важное срочное»\?/);
    await dialog.findElement(By.xpath(".//button[text()='Удалить']")).click();
    await waitFor(session, async () => (await store(session, "return s.data.tasks.some((t) => t.id === 'iu');")) === false, "the task stayed");
    await recordToasts(session);
    press("ctrl+z");
    await waitFor(session, async () => (await store(session, "return s.data.tasks.some((t) => t.id === 'iu');")) === true, "undo did not bring it back");
    await waitFor(session, () => raised(session, "Отменено: удаление задачи"), "no undo message");
  });

  test("T opens the time log at the row and 1,5 is logged", async () => {
    const { session } = program;
    await selectRow(session, "call");
    press("t");
    await session.wait(async () => (await session.findElements(By.css("[data-timelog-hours]")))[0], BOUND, "no time-log inputs");
    await recordToasts(session);
    await typeInto(session, "[data-timelog-hours]", "1,5");
    await waitFor(session, async () => (await store(session, "return JSON.stringify(s.data.tasks.find((t) => t.id === 'call').log.map((e) => e.h));")) === "[1.5]",
      "no log entry");
    await waitFor(session, () => raised(session, "Время записано"), "no message");
  });

  test("a palette result of a project opens its tab, and closing it returns to today", async () => {
    const { session } = program;
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: 'project', id: 'p1' } }));");
    const tab = await session.wait(async () => (await session.findElements(By.css("[data-shell-head] [data-tab-kind=project]")))[0], BOUND, "no project tab");
    assert.match(await session.executeScript("return arguments[0].textContent;", tab), /TORVE/);
    assert.equal(await session.executeScript("return document.querySelector('[data-manage-area]').dataset.manageFilter;"), "p1");
    // The close button shows on hover; its click is what a user's press does.
    await session.executeScript("document.querySelector('[data-tab-close=\"p1\"]').click();");
    await waitFor(session, async () => (await session.executeScript(
      "const a = document.querySelector('[data-manage-area]'); return a.dataset.manageFilter === '' && a.dataset.manageView === 'today';")), "the filter stayed");
  });

  test("the directions' + opens the dialog with the first free colour, and the new direction and its project show", async () => {
    const { session } = program;
    const add = await session.findElement(By.css("[data-manage-sidebar] [data-dir-add]"));
    assert.equal(await add.getAttribute("title"), "+ направление");
    await add.click();
    await session.wait(async () => (await session.findElements(By.css("[data-project-dialog]"))).length === 1, BOUND, "no project dialog");
    assert.equal(await session.executeScript("return document.querySelector('[data-project-dialog] [aria-checked=true]').dataset.color;"), "#7A8FD4");
    await typeInto(session, "[data-project-name]", "Клиенты");
    const dirId = await session.wait(async () => store(session, "const p = s.data.projects.find((x) => x.name === 'Клиенты'); return p ? p.id : null;"), BOUND, "the direction was not made");
    await session.wait(async () => (await session.findElements(By.css(`[data-dir-row="${dirId}"]`))).length === 1, BOUND, "the direction is not in the sidebar");
    // Selected, the direction opens and offers a project inside it.
    await session.findElement(By.css(`[data-dir-row="${dirId}"] .qm-dir__name`)).click();
    await session.findElement(By.css(`[data-dir-add-project="${dirId}"]`)).click();
    await typeInto(session, "[data-project-name]", "Сайт");
    const inner = await session.wait(async () => store(session, `const p = s.data.projects.find((x) => x.name === 'Сайт' && x.parentId === '${dirId}'); return p ? p.id : null;`),
      5000, "the project was not made");
    await session.wait(async () => (await session.findElements(By.css(`[data-dir-row="${inner}"]`))).length === 1, BOUND, "the project is not in the sidebar");
    await session.findElement(By.css(`[data-dir-row="${dirId}"] .qm-dir__name`)).click();
    await toToday(session);
  });

  test("looks finished: header with a project tab, sidebar and today view", async () => {
    const { session } = program;
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: 'project', id: 'p1' } }));");
    await session.wait(async () => (await session.findElements(By.css("[data-shell-head] [data-tab-kind=project]"))).length > 0, BOUND, "no project tab");
    await toToday(session);
    const shot = process.env.QN_E2E_SHOT;
    if (!shot) return;
    // The picture is for a person to look at: the new tab drawn in full.
    await session.wait(() => session.executeScript("return document.getAnimations().length === 0;"), 5000).catch(() => null);
    await painted(session);
    writeFileSync(shot, await session.takeScreenshot(), "base64");
  });

  test("a right click opens the row's menu inside the window, and Escape closes it", async () => {
    const { session } = program;
    const row = await session.findElement(By.css('[data-today-view] [data-task-id="call"]'));
    await session.actions().contextClick(row).perform();
    const menu = await session.wait(async () => (await session.findElements(By.css("[data-area-menu]")))[0], BOUND, "no menu");
    const box = await session.executeScript("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];", menu);
    assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= box[4] && box[3] <= box[5], `the menu leaves the window: ${box}`);
    assert.ok((await session.findElements(By.css("[data-area-menu] [data-menu-status]"))).length > 0);
    press("Escape");
    await waitFor(session, async () => (await session.findElements(By.css("[data-area-menu]"))).length === 0, "the menu stayed");
  });

  test("a row's notes button opens the task's notes in the notes area", async () => {
    const { session } = program;
    // The row's action strip is built on hover.
    await session.actions().move({ origin: await session.findElement(By.css('[data-today-view] [data-task-id="call"]')) }).perform();
    const notes = await session.wait(async () => (await session.findElements(By.css('[data-task-id="call"] [data-area-doc=notes]')))[0], BOUND, "no notes button");
    assert.equal(await notes.getAttribute("title"), "Открыть заметки этого объекта");
    await notes.click();
    await waitFor(session, async () => store(session,
      "const p = s.data.pages.find((x) => x.ownerKind === 'task' && x.ownerId === 'call'); const tab = s.data.workspaces.docs.tabs.find((x) => x.objectId === 'call');" +
      " return s.data.workspaces.active === 'notes' && !!p && !!tab && tab.pageTabId === p.id;"), "the notes did not open");
  });
});
