// The frame in the real window: the area keys, closing and bringing back a
// tab, a fault kept inside one area, the palette, and the tray's exit request.
// The title bar's window buttons are in titlebar.test.js.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { inPage, invokeValue, pageValue, painted, processEnded, programPath, readStoredDoc, shareStarts, shownCount, startProgram, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-frame-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const NOTES = [
  { id: "n1", title: "Первая" },
  { id: "n2", title: "Вторая" },
  { id: "n3", title: "Третья" },
];
const TABS = [
  { id: "tab-o", kind: "overview", objectId: "overview", pageTabId: null },
  { id: "tab-1", kind: "note", objectId: "n1", pageTabId: null },
  { id: "tab-2", kind: "note", objectId: "n2", pageTabId: null },
  { id: "tab-3", kind: "note", objectId: "n3", pageTabId: null },
];

// A storage root holding a document with three note tabs, shown in `active`.
function storage(name, active = "manage") {
  return storageWith(path.join(scratch, name), {
    schemaVersion: 19,
    tasks: [],
    notes: NOTES,
    settings: { wizardDone: true },
    workspaces: { active, docs: { tabs: TABS, activeTabId: "tab-2", recent: [] } },
  });
}

// The first cases share one program, each on its own settings folder; the
// tray's exit ends a program of its own, found by its settings folder.
shareStarts();

async function open(env, { own = false } = {}) {
  const program = own ? await startProgram({ env }) : await suiteProgram({ env });
  await waitForBridge(program.session);
  // The frame shows before the document is read; the tests edit the document.
  await program.session.wait(
    () => program.session.executeScript("return !!document.querySelector('[data-root-area]') && !!window.__qnTest.store.getState().data;"),
    30000, "the work frame or its document did not show");
  return program;
}

const page = pageValue;

const invoke = invokeValue;

const shownArea = (session) => session.executeScript("return document.querySelector('[data-root-area]').dataset.rootArea;");
const tabIds = (session) =>
  session.executeScript("return [...document.querySelectorAll('[role=tab][data-tab]')].map((t) => t.dataset.tab);");
const activeTab = (session) =>
  session.executeScript("const t = document.querySelector('[role=tab][data-tab][aria-selected=true]'); return t && t.dataset.tab;");
const storedTabs = (session) => page(session, "return window.__qnTest.store.getState().data.workspaces.docs.tabs.map((t) => t.id);");

async function waitFor(session, check, what, timeoutMs = 5000) {
  await session.wait(async () => { try { return await check(); } catch { return false; } }, timeoutMs, what);
}

const press = (session, ...keys) => {
  const actions = session.actions();
  for (const k of keys) actions.keyDown(k);
  for (const k of [...keys].reverse()) actions.keyUp(k);
  return actions.perform();
};

describe("frame", { timeout: 300000 }, () => {
  test("Alt+digit switches areas, a closed tab comes back in its place with Ctrl+Z", async () => {
    const { root, env } = storage("tabs");
    const program = await open(env);
    try {
      const { session } = program;
      assert.equal(await shownArea(session), "manage");
      await press(session, Key.ALT, "2");
      await waitFor(session, async () => (await shownArea(session)) === "notes", "Alt+2 did not open notes");
      assert.deepEqual(await tabIds(session), ["tab-o", "tab-1", "tab-2", "tab-3"]);
      assert.equal(await activeTab(session), "tab-2");
      await press(session, Key.ALT, "3");
      await waitFor(session, async () => (await shownArea(session)) === "canvas", "Alt+3 did not open canvas");
      // Only the notes area shows the overview tab.
      assert.deepEqual(await tabIds(session), ["tab-1", "tab-2", "tab-3"]);
      await press(session, Key.ALT, "9");
      await press(session, Key.ALT, "2");
      await waitFor(session, async () => (await shownArea(session)) === "notes", "Alt+2 did not go back to notes");
      await waitFor(session, async () => readDoc(root).workspaces?.active === "notes", "the area was not stored");

      await session.findElement(By.css('[data-tab-close="tab-2"]')).click();
      await waitFor(session, async () => (await tabIds(session)).join() === "tab-o,tab-1,tab-3", "the tab did not close");
      await waitFor(session, async () => (await session.findElements(By.xpath("//*[contains(text(), 'Вкладка «Вторая» закрыта')]"))).length > 0,
        "no note that the tab was closed");
      await press(session, Key.CONTROL, "z");
      await waitFor(session, async () => (await tabIds(session)).join() === "tab-o,tab-1,tab-2,tab-3", "Ctrl+Z did not bring the tab back");
      assert.equal(await activeTab(session), "tab-2");
      assert.deepEqual(await storedTabs(session), ["tab-o", "tab-1", "tab-2", "tab-3"]);

      // Only one step back: a second Ctrl+Z changes nothing, and after
      // another key the restore is gone.
      await press(session, Key.CONTROL, "z");
      await session.findElement(By.css('[data-tab-close="tab-1"]')).click();
      await waitFor(session, async () => (await tabIds(session)).join() === "tab-o,tab-2,tab-3", "the first tab did not close");
      await press(session, "x");
      await press(session, Key.CONTROL, "z");
      // What the keys did is drawn two frames on.
      await painted(session);
      assert.deepEqual(await tabIds(session), ["tab-o", "tab-2", "tab-3"]);
    } finally {
      await program.stop();
    }
  });

  test("a fault in one area leaves the others working, and trying again mounts it afresh", async () => {
    const { env } = storage("crash");
    const program = await open(env);
    try {
      const { session } = program;
      await waitFor(session, async () => (await session.findElements(By.css('[data-area="manage"] [data-today-view]'))).length === 1,
        "the manage area shows no document");
      // Only the manage area's view reads the task list; one that cannot be
      // read breaks only it. Copies of the document made by the frame drop it.
      await page(session, `
        const store = window.__qnTest.store;
        window.__good = store.getState().data;
        const bad = Object.assign({}, window.__good);
        Object.defineProperty(bad, "tasks", { enumerable: false, get() { throw new Error("задачи не читаются"); } });
        store.setState({ data: bad });
        return true;`);
      const card = await session.wait(async () => (await session.findElements(By.css('[data-crash="manage"]')))[0], 5000, "no fault card");
      assert.match(await card.getText(), /Область «Менеджмент» столкнулась с ошибкой/);
      assert.match(await card.getText(), /задачи не читаются/);

      // The rest goes on: the switcher, another area and its tabs.
      await press(session, Key.ALT, "2");
      await waitFor(session, async () => (await shownArea(session)) === "notes", "the other area did not open");
      assert.deepEqual(await tabIds(session), ["tab-o", "tab-1", "tab-2", "tab-3"]);
      assert.equal((await session.findElements(By.css('[data-crash="notes"]'))).length, 0);
      await waitFor(session, async () => /Вторая/.test(await session.executeScript(
        "const a = document.querySelector('[data-area=notes]'); return a ? a.textContent : '';")), "the other area shows nothing");
      assert.equal((await session.findElements(By.css('[data-crash="manage"]'))).length, 0, "a hidden fault card is shown");

      // Back in the broken area the card waits; with the data sound again a retry mounts the view anew.
      await session.findElement(By.css('[data-area-btn="manage"]')).click();
      await waitFor(session, async () => (await session.findElements(By.css('[data-crash="manage"]'))).length === 1, "the fault was forgotten");
      await page(session, `
        const store = window.__qnTest.store;
        store.setState({ data: { ...window.__good, workspaces: store.getState().data.workspaces } });
        return true;`);
      const retry = await session.findElement(By.xpath("//*[@data-crash='manage']//button[text()='Попробовать снова']"));
      await retry.click();
      await waitFor(session, async () => (await session.findElements(By.css('[data-area="manage"] [data-today-view]'))).length === 1,
        "the area did not come back");
      await waitFor(session, async () => (await shownCount(session, "notes")) === "3",
        "the area came back without the document");
      assert.equal((await session.findElements(By.css("[data-crash]"))).length, 0);
    } finally {
      await program.stop();
    }
  });

  test("the palette opens with Ctrl+K and runs what is chosen", async () => {
    const { env } = storage("palette", "notes");
    const program = await open(env);
    try {
      const { session } = program;
      await page(session, `window.__ran = [];
        window.addEventListener("qn-run-command", (e) => window.__ran.push(e.detail)); return true;`);
      const palette = () => session.findElements(By.css("[data-palette]"));
      const chosen = () => session.executeScript("const r = document.querySelector('.qn-pal-row.sel .qn-pal-row-label'); return r && r.textContent;");

      await press(session, Key.CONTROL, "k");
      await waitFor(session, async () => (await palette()).length === 1, "Ctrl+K did not open the palette");
      await waitFor(session, () => session.executeScript("return document.activeElement.classList.contains('qn-pal-input');"),
        "the search box has no focus");
      // The same key closes it again.
      await press(session, Key.CONTROL, "k");
      await waitFor(session, async () => (await palette()).length === 0, "Ctrl+K did not close the palette");

      await press(session, Key.CONTROL, "k");
      await waitFor(session, async () => (await palette()).length === 1, "the palette did not open again");
      await waitFor(session, () => session.executeScript("return document.activeElement.classList.contains('qn-pal-input');"),
        "the search box has no focus");
      await session.switchTo().activeElement().sendKeys("Канбан");
      await waitFor(session, async () => (await chosen()) === "Канбан",
        "the command is not the chosen row: " + await session.executeScript("return document.querySelector('[data-palette]').textContent;"));
      await session.switchTo().activeElement().sendKeys(Key.ENTER);
      await waitFor(session, async () => (await palette()).length === 0, "the palette did not close");
      await waitFor(session, async () => (await session.executeScript("return window.__ran.length;")) === 1, "the command did not run");
      const ran = await session.executeScript("return window.__ran[0];");
      assert.equal(ran.id, "view_board");
      assert.equal(ran.kind, "view");
      // A view command shows the manage area.
      assert.equal(await shownArea(session), "manage");

      // An area row switches the area.
      await session.findElement(By.css("[data-open-palette]")).click();
      await waitFor(session, async () => (await palette()).length === 1, "the button did not open the palette");
      await waitFor(session, () => session.executeScript("return document.activeElement.classList.contains('qn-pal-input');"),
        "the search box has no focus");
      await session.switchTo().activeElement().sendKeys("Холст");
      await waitFor(session, async () => (await chosen()) === "Перейти: Холст",
        "the area is not the chosen row");
      await session.switchTo().activeElement().sendKeys(Key.ENTER);
      await waitFor(session, async () => (await shownArea(session)) === "canvas", "the palette did not switch the area");
      assert.equal(await session.executeScript("return window.__ran.length;"), 1);
    } finally {
      await program.stop();
    }
  });

  test("the tray's exit request saves pending edits and ends the program", async () => {
    const { root, config, env } = storage("exit");
    const program = await open(env, { own: true });
    try {
      const { session } = program;
      const pid = programPid(config);
      assert.ok(pid, "the program's process was not found");
      // An edit still waiting for its quiet time must reach the disk first.
      await page(session, `
        const s = window.__qnTest.store.getState();
        s.persist({ ...s.data, tasks: [{ id: "late", title: "Перед выходом" }] });
        return true;`);
      assert.deepEqual(readDoc(root).tasks, []);
      await invoke(session, "qn_test_tray", { id: "tray-exit" });
      const deadline = Date.now() + 10000;
      while (!processEnded(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.ok(processEnded(pid), "the program did not end");
      assert.deepEqual(readDoc(root).tasks.map((t) => t.id), ["late"]);
    } finally {
      await program.stop();
    }
  });
});

const readDoc = readStoredDoc;

// The program started with this settings folder.
function programPid(config) {
  const program = programPath();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== program) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environ.includes(`XDG_CONFIG_HOME=${config}`)) return Number(entry);
    } catch { /* gone or not ours */ }
  }
  return null;
}

