// The manage area's upkeep in the real window: an outside copy shortly
// after the start, the streak window's one spin a day, the works tree (a
// lost work item located through the real folder dialog, then opened), and
// the compact layout of a narrow window with its quick sheet.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { invokeValue, pageValue, painted, startProgram, storageWith, stretched, waitFor, waitForBridge } from "../lib/session.js";
import { pickInDialog, visibleWindows } from "../lib/x11.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-manage-upkeep-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const saved = (root) => JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));
const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await painted(session);
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};

const attr = async (session, css, name) => {
  const found = await session.findElements(By.css(css));
  return found.length > 0 ? found[0].getAttribute(name) : null;
};

describe("manage upkeep", { timeout: 300000 }, () => {
  let program;
  let made;
  const backups = path.join(scratch, "outside");
  before(async () => {
    mkdirSync(backups, { recursive: true });
    const now = new Date().toISOString();
    made = storageWith(path.join(scratch, "upkeep"), {
      schemaVersion: 19,
      tasks: [
        { id: "d1", title: "Сдать монтаж", done: true, doneAt: now },
        { id: "o1", title: "Позвонить клиенту", projectId: "p1", slots: [{ id: "s1", date: "2026-03-01" }, { id: "s2", date: "2026-03-04" }] },
      ],
      projects: [{ id: "p1", name: "Клип", color: "#5FB3A1" }],
      units: [{ id: "u1", name: "Сборка клипа", projectId: "p1", root: path.join(scratch, "gone") }],
      people: [],
      notes: [],
      settings: { wizardDone: true, extBackupPath: backups },
      workspaces: { active: "manage" },
    });
    program = await startProgram({ env: made.env });
    await waitForBridge(program.session);
    await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-manage-area]"))).length === 1, "no manage area", BOUND);
  });
  after(async () => {
    await program?.stop();
  });

  test("an outside copy lands about 8 s after the start and its time is saved", async () => {
    const folder = path.join(backups, "QNZoverira-backups");
    await waitFor(program.session, async () => existsSync(folder) && readdirSync(folder).length === 1, "no outside copy", BOUND);
    await waitFor(program.session, async () => typeof saved(made.root).settings.extBackupAt === "string", "extBackupAt not saved", BOUND);
  });

  test("the streak window spins once and refuses a second spin", async () => {
    const s = program.session;
    await s.findElement(By.css("[data-streak-button]")).click();
    await waitFor(s, async () => (await s.findElements(By.css("[data-streak-popover]"))).length === 1, "no streak window");
    await shoot(s, "streak-popover");
    await s.findElement(By.css("[data-wheel-spin]")).click();
    await waitFor(s, async () => (await attr(s, "[data-wheel-won]", "data-wheel-won")) === "1", "no prize");
    await waitFor(s, async () => typeof (await pageValue(s, "return window.__qnTest.store.getState().data.settings.lastSpin;")) === "string", "no spin kept");
    const button = await s.findElement(By.css("[data-wheel-spin]"));
    assert.equal(await button.getText(), "Уже крутил сегодня");
    assert.equal(await button.isEnabled(), false);
    await shoot(s, "streak-after-spin");
    await s.findElement(By.css(".qm-streak-close")).click();
  });

  test("the sidebar's works row opens the works tree and Escape closes it", async () => {
    const s = program.session;
    await s.findElement(By.css("[data-side-works]")).click();
    await waitFor(s, async () => (await s.findElements(By.css("[data-works-tree]"))).length === 1, "no works tree");
    await s.findElement(By.css('[data-tree-toggle="p1"]')).click();
    await waitFor(s, async () => (await s.findElements(By.css('[data-tree-row="o1"]'))).length === 1, "the project's task is not listed");
    await shoot(s, "works-tree");
    await s.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));");
    await waitFor(s, async () => (await s.findElements(By.css("[data-works-tree]"))).length === 0, "the works tree stayed open");
  });

  test("a lost work item is located through the real folder dialog, and a click opens it in its area", async () => {
    const s = program.session;
    const found = path.join(scratch, "found");
    mkdirSync(path.join(found, "a"), { recursive: true });
    mkdirSync(path.join(found, "b"), { recursive: true });
    await s.findElement(By.css("[data-side-works]")).click();
    await waitFor(s, async () => (await s.findElements(By.css("[data-works-tree]"))).length === 1, "no works tree");
    await s.findElement(By.css('[data-tree-toggle="p1"]')).click();
    await waitFor(s, async () => (await attr(s, '[data-tree-row="u1"]', "data-tree-lost")) === "1", "the work item is not shown as lost");
    await s.executeScript("document.querySelector('[data-tree-row=\"u1\"]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 300, clientY: 300 }));");
    const beforeIds = await visibleWindows();
    await s.executeScript("[...document.querySelectorAll('[data-tree-menu] .qw-menu__item')].find((b) => b.textContent === 'Указать расположение…').click();");
    await pickInDialog(beforeIds, `${found}/`);
    await waitFor(s, async () => (await pageValue(s, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1').root;")) === found, "the work item was not relinked", BOUND);
    await waitFor(s, async () => (await attr(s, '[data-tree-row="u1"]', "data-tree-lost")) === null, "the work item still reads lost");
    assert.equal(await pageValue(s, "return document.querySelector('[data-tree-status]')?.textContent;"), `«Сборка клипа» — связь восстановлена: ${found}`);
    await s.findElement(By.css('[data-tree-row="u1"]')).click();
    await waitFor(s, async () => (await pageValue(s, "return window.__qnTest.store.getState().data.workspaces.active;")) !== "manage", "the work item did not open");
    const shown = await pageValue(s, `const w = window.__qnTest.store.getState().data.workspaces; const tab = w.docs.tabs.find((x) => x.id === w.docs.activeTabId); return tab ? [tab.kind, tab.objectId] : null;`);
    assert.deepEqual(shown, ["unit", "u1"]);
    assert.equal((await s.findElements(By.css("[data-works-tree]"))).length, 0, "the works tree stayed open over the opened work item");
    await pageValue(s, "const st = window.__qnTest.store.getState(); st.persist({ ...st.data, workspaces: { ...st.data.workspaces, active: 'manage' } }); return true;");
    await waitFor(s, async () => (await s.findElements(By.css("[data-manage-area]"))).length === 1, "the manage area did not come back");
  });

  test("a window narrower than 760 px shows the compact layout, its quick sheet adds a task, and «Полная» goes back", async () => {
    const s = program.session;
    await invokeValue(s, "plugin:window|set_min_size", { width: 400, height: 500 });
    await invokeValue(s, "plugin:window|set_size", { width: 460, height: 640 });
    await waitFor(s, async () => (await attr(s, "[data-manage-area]", "data-manage-view")) === "compact", "no compact layout");
    await shoot(s, "compact-day");
    await s.findElement(By.css("[data-compact-plus]")).click();
    const title = await s.findElement(By.css("[data-quick-title]"));
    await title.sendKeys("Купить плёнку");
    await s.findElement(By.css("[data-quick-add]")).click();
    await waitFor(
      s,
      async () => pageValue(s, "return document.querySelector('[data-compact-day]').textContent.includes(arguments[0]);", "Купить плёнку"),
      "the new task is not in the day",
    );
    const made = await pageValue(s, "return window.__qnTest.store.getState().data.tasks.find((x) => x.title === arguments[0]) ?? null;", "Купить плёнку");
    assert.equal(made?.noPlan, false);
    await shoot(s, "compact-added");
    // The "task added" toast sits over the top bar for a moment.
    await s.executeScript("document.querySelector('[data-compact-full]').click();");
    await waitFor(s, async () => (await attr(s, "[data-manage-area]", "data-manage-view")) !== "compact", "the full layout did not come back");
    await invokeValue(s, "plugin:window|set_size", { width: 1400, height: 900 });
  });
});
