// The manage area's object windows in the real window: a task opened from a
// today row, its time, estimate, time log and pomodoro; windows opened from
// another area; a note deleted from its window and brought back.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { invokeValue, pageValue, readStoredDoc, startProgram, storageWith, stretched, waitFor, waitForBridge } from "../lib/session.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-taskwin-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
const TODAY = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;

const store = (session, body) => pageValue(session, `const s = window.__qnTest.store.getState(); ${body}`);
const task = (session, id) => store(session, `return s.data.tasks.find((t) => t.id === ${JSON.stringify(id)}) ?? null;`);
const activeArea = (session) => store(session, "return s.data.workspaces.active;");
const setActive = (session, area) =>
  store(session, `s.persist({ ...s.data, workspaces: { ...s.data.workspaces, active: ${JSON.stringify(area)} } }); return true;`);
const openedElsewhere = (session, kind, id) =>
  session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-object', { detail: { kind: arguments[0], objectId: arguments[1] } }));", kind, id);
const windowOf = (session, kind) => session.findElements(By.css(`[data-object-window=${kind}]`));

const press = (session, ...keys) => {
  const actions = session.actions();
  for (const k of keys) actions.keyDown(k);
  for (const k of [...keys].reverse()) actions.keyUp(k);
  return actions.perform();
};
const click = (session, css) => session.findElement(By.css(css)).click();
// A picture for a person to look at (QN_E2E_SHOTS names the folder), after the page has painted.
const shot = (session, name) =>
  process.env.QN_E2E_SHOTS ? pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;").then(() => session.takeScreenshot()).then((png) => import("node:fs").then((fs) => fs.writeFileSync(path.join(process.env.QN_E2E_SHOTS, name), png, "base64"))) : null;

describe("object windows", { timeout: stretched(300000) }, () => {
  let program;
  let root;
  before(async () => {
    const made = storageWith(path.join(scratch, "win"), {
      schemaVersion: 19,
      tasks: [
        { id: "mont", title: "Монтаж ролика", date: TODAY, estimate: 1, projectId: "p2" },
        { id: "other", title: "Написать сценарий", date: TODAY, estimate: 2 },
      ],
      projects: [
        { id: "p1", name: "Студия", color: "#7A8FD4" },
        { id: "p2", name: "YouTube", color: "#5FB3A1", parentId: "p1" },
      ],
      notes: [{ id: "idea", title: "Идея выпуска", tabs: [{ id: "tab1", type: "text", pageId: "pg1" }] }],
      pages: [{ id: "pg1", title: "Заметки", ownerKind: "note", ownerId: "idea", content: "" }],
      settings: { wizardDone: true },
      workspaces: { active: "manage" },
    });
    root = made.root;
    program = await startProgram({ env: made.env });
    await waitForBridge(program.session);
    await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-today-view]"))).length === 1,
      "the today view did not show", BOUND);
  });
  after(async () => {
    await program?.stop();
  });

  test("a double click on a today row opens the task; its start time puts a block in the day schedule", async () => {
    const { session } = program;
    const row = await session.findElement(By.css('[data-today-view] [data-task-id="mont"] .qm-row__title'));
    await session.actions().doubleClick(row).perform();
    await waitFor(session, async () => (await windowOf(session, "task")).length === 1, "no task window");
    await click(session, "[data-prop=time] [data-time-picker]");
    await click(session, '[data-time-popover] [data-time-hour="10"]');
    await waitFor(session, async () => {
      const t = await task(session, "mont");
      return t.startMin === 600 && t.endMin === 660 && t.slots.length === 1;
    }, "the start time was not written");
    await press(session, Key.ESCAPE); // the time list
    await waitFor(session, async () => (await session.findElements(By.css('[data-sched-block="mont"]'))).length === 1, "no block in the day schedule");
    await shot(session, "task-window.png");
  });

  test("+1 in the estimate gives one hour more on leaving, and a time-log entry reaches the saved document", async () => {
    const { session } = program;
    const field = await session.findElement(By.css("[data-estimate-field] [data-number-field]"));
    await field.click();
    // The whole value selected, as a double click leaves it: typing replaces it.
    await session.executeScript("arguments[0].select();", field);
    await field.sendKeys("+1");
    assert.equal((await task(session, "mont")).estimate, 1);
    await session.findElement(By.css("[data-window-title]")).click();
    await waitFor(session, async () => {
      const t = await task(session, "mont");
      return t.estimate === 2 && t.endMin === 720;
    }, "the estimate did not grow by one hour");
    await click(session, "[data-timelog] .qm-tlog__head");
    const hours = await session.findElement(By.css("[data-timelog-hours]"));
    await hours.sendKeys("1,5", Key.ENTER);
    await waitFor(session, () => {
      const saved = readStoredDoc(root).tasks.find((t) => t.id === "mont");
      return Array.isArray(saved.log) && saved.log.length === 1 && saved.log[0].h === 1.5;
    }, "the entry was not saved", BOUND);
  });

  test("a pomodoro started from the window counts down and is stopped there", async () => {
    const { session } = program;
    await click(session, "[data-pomo-start]");
    await waitFor(session, async () => (await session.findElements(By.css("[data-pomo-running=work]"))).length === 1, "no running pomodoro");
    const left = async () => Number(await session.executeScript("return document.querySelector('[data-pomo-left]')?.dataset.pomoLeft ?? 'NaN';"));
    const first = await left();
    await waitFor(session, async () => (await left()) < first, "the pomodoro does not count down");
    const badgeLeft = async () => Number(await session.executeScript("return document.querySelector('[data-shell-head] [data-pomo-badge=work]')?.dataset.pomoBadgeLeft ?? 'NaN';"));
    const shown = await badgeLeft();
    assert.ok(shown > 0, "no timer badge in the header");
    await waitFor(session, async () => (await badgeLeft()) < shown, "the badge does not count down");
    await shot(session, "pomo-badge.png");
    assert.deepEqual(await store(session, "return [s.data.settings.pomoWork, s.data.settings.pomoBreak];"), [30, 5]);
    await click(session, "[data-pomo-stop]");
    await waitFor(session, async () => (await session.findElements(By.css("[data-pomo-form]"))).length === 1, "the pomodoro did not stop");
    await click(session, "[data-window-done]");
    await waitFor(session, async () => (await windowOf(session, "task")).length === 0, "Готово did not close the window");
    assert.equal((await task(session, "mont")).done ?? false, false);
  });

  test("a task opened from another area returns there on closing, unless the user switched areas meanwhile", async () => {
    const { session } = program;
    await setActive(session, "notes");
    await waitFor(session, async () => (await activeArea(session)) === "notes", "notes did not become active");
    await openedElsewhere(session, "task", "other");
    await setActive(session, "manage");
    await waitFor(session, async () => (await windowOf(session, "task")).length === 1, "no window for the card");
    await click(session, "[data-window-close]");
    await waitFor(session, async () => (await activeArea(session)) === "notes", "closing did not return to notes");

    await openedElsewhere(session, "task", "other");
    await setActive(session, "manage");
    await waitFor(session, async () => (await windowOf(session, "task")).length === 1, "no window the second time");
    await setActive(session, "canvas");
    await waitFor(session, async () => (await activeArea(session)) === "canvas", "canvas did not become active");
    await setActive(session, "manage");
    await waitFor(session, async () => (await activeArea(session)) === "manage", "manage did not come back");
    await click(session, "[data-window-close]");
    await waitFor(session, async () => (await windowOf(session, "task")).length === 0, "the window stayed");
    assert.equal(await activeArea(session), "manage");
  });

  test("a note deleted from its window comes back with its page on Mod+Z", async () => {
    const { session } = program;
    await openedElsewhere(session, "note", "idea");
    await waitFor(session, async () => (await windowOf(session, "note")).length === 1, "no note window");
    await click(session, "[data-note-delete]");
    const dialog = await session.wait(async () => (await session.findElements(By.css("[role=alertdialog]")))[0], BOUND, "no confirmation");
    assert.match(await dialog.getText(), /Удалить заметку «Идея выпуска»/);
    await dialog.findElement(By.xpath(".//button[text()='Удалить']")).click();
    await waitFor(session, async () => (await store(session, "return s.data.notes.length + ':' + s.data.pages.filter((p) => p.ownerId === 'idea').length;")) === "0:0",
      "the note stayed");
    assert.equal((await windowOf(session, "note")).length, 0);
    await press(session, Key.CONTROL, "z");
    await waitFor(session, async () => (await store(session, "return s.data.notes.length + ':' + s.data.pages.filter((p) => p.ownerId === 'idea').length;")) === "1:1",
      "undo did not bring the note back");
  });

  test("Mod+Space, /созвон с 10 до 11:30 and Enter create a timed task the today view shows", async () => {
    const { session } = program;
    await press(session, Key.CONTROL, Key.SPACE);
    const input = await session.wait(async () => (await session.findElements(By.css(".qn-qa input")))[0], BOUND, "Mod+Space did not open quick add");
    await input.sendKeys("/созвон с 10 до 11:30", Key.ENTER);
    let id = null;
    await waitFor(session, async () => {
      const made = await store(session, "return s.data.tasks.find((t) => t.title === 'созвон') ?? null;");
      id = made && made.startMin === 600 && made.endMin === 690 && made.estimate === 1.5 ? made.id : null;
      return id !== null;
    }, "the timed task was not created");
    await waitFor(session, async () => (await session.findElements(By.css(`[data-today-group=timed] [data-task-id="${id}"]`))).length === 1, "the task is not shown as timed");
    assert.equal((await session.findElements(By.css(".qn-qa"))).length, 0);
  });

  test("Добавить и открыть opens the new task's window", async () => {
    const { session } = program;
    await press(session, Key.CONTROL, Key.SPACE);
    const input = await session.wait(async () => (await session.findElements(By.css(".qn-qa input")))[0], BOUND, "quick add did not open");
    await input.sendKeys("/рендер превью");
    await click(session, "[data-qa-add-open]");
    await waitFor(session, async () => {
      const made = await store(session, "return s.data.tasks.find((t) => t.title === 'рендер превью')?.id ?? null;");
      const shown = await session.executeScript("return document.querySelector('[data-object-window=task]')?.dataset.objectId ?? null;");
      return made !== null && shown === made;
    }, "the new task's window did not open");
    await click(session, "[data-window-close]");
  });

  test("the tray's quick add opens the dialog while the notes area is active", async () => {
    const { session } = program;
    await setActive(session, "notes");
    await waitFor(session, async () => (await activeArea(session)) === "notes", "notes did not become active");
    await invokeValue(session, "qn_test_tray", { id: "tray-quick-add" });
    await waitFor(session, async () => (await session.findElements(By.css(".qn-qa input"))).length === 1, "the tray did not open quick add");
    await shot(session, "quick-add-notes.png");
    // Escape reaches the dialog once its field holds the focus.
    await waitFor(session, () => session.executeScript("return !!document.activeElement?.closest?.('.qn-qa');"), "the quick add field did not take the focus");
    await press(session, Key.ESCAPE);
    await waitFor(session, async () => (await session.findElements(By.css(".qn-qa"))).length === 0, "Escape did not close it");
    await setActive(session, "manage");
  });

  test("ticking the first task of an empty history unlocks Первый шаг and says so a moment later", async () => {
    const { session } = program;
    assert.equal(await store(session, "return s.data.settings.achievements?.first ?? null;"), null);
    await click(session, '[data-today-view] [data-task-id="other"] [data-task-check]');
    await waitFor(session, async () => typeof (await store(session, "return s.data.settings.achievements?.first ?? null;")) === "string",
      "the achievement was not written");
    await waitFor(session, async () => {
      const shown = await session.executeScript("return [...document.querySelectorAll('.qn-toast__msg')].map((e) => e.textContent);");
      return shown.some((text) => text.startsWith("🌱 Ачивка: Первый шаг"));
    }, "no achievement notice");
  });

  test("the sidebar's Исполнители opens the people panel in the settings window; a new person is saved as it is typed", async () => {
    const { session } = program;
    await click(session, "[data-side-people]");
    await waitFor(session, async () => (await session.findElements(By.css("[data-settings-modal] [data-people-panel]"))).length === 1, "no people panel");
    await click(session, "[data-people-add]");
    const name = await session.wait(async () => (await session.findElements(By.css('[data-person-card] [data-person-field="name"]')))[0], BOUND, "no card");
    await name.sendKeys("Аня Петрова");
    await waitFor(session, async () => (await store(session, "return s.data.people.map((p) => p.name).join();")) === "Аня Петрова", "the name was not saved");
    await shot(session, "people-card.png");
    await click(session, "[data-people-back]");
    await shot(session, "people-list.png");
    await click(session, ".qs-close");
    await waitFor(session, async () => (await session.findElements(By.css("[data-settings-modal]"))).length === 0, "the window stayed open");
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'people' } }));");
    await waitFor(session, async () => (await session.findElements(By.css("[data-settings-modal] [data-people-panel]"))).length === 1, "qn-open-settings did not open it");
    // The window takes its keys once its own field has the focus.
    await waitFor(session, () => session.executeScript("return !!document.activeElement?.closest('[data-settings-modal]');"), "the window did not take the focus");
    await press(session, Key.ESCAPE);
    await waitFor(session, async () => (await session.findElements(By.css("[data-settings-modal]"))).length === 0, "Escape did not close it");
  });
});
