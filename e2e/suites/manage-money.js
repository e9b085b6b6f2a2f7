// The statistics page and the money page in the real window: the page opens
// from the sidebar and closes on Escape; the estimate opens from the project
// header's tools, copies its text to the system clipboard, shows its document
// and prints it through the web view's print dialog.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, painted, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";
import { visibleWindows } from "../lib/x11.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const run = promisify(execFile);
const display = { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" };
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-manage-money-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await painted(session);
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};
const count = async (session, css) => (await session.findElements(By.css(css))).length;
// The first element the locator finds once it is there: a loaded machine draws menus and tools later.
const found = (session, locator, what) => session.wait(async () => (await session.findElements(locator))[0], 15000, what);
const press = (session, key) => session.actions({ bridge: true }).sendKeys(key).perform();

const pad = (n) => String(n).padStart(2, "0");
const dayOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

describe("statistics and money", { timeout: 300000 }, () => {
  let program;
  let s;
  const today = new Date();
  before(async () => {
    const key = dayOf(today);
    const made = storageWith(path.join(scratch, "money"), {
      schemaVersion: 19,
      projects: [{ id: "p1", name: "Клип", color: "#5FB3A1", rate: 2000, discount: 10, tax: 6, revisionsValue: 10, expenses: [{ id: "e1", name: "Стоки", amount: 3000 }] }],
      tasks: [
        { id: "a", title: "Монтаж <script> & цвет", projectId: "p1", date: key, estimate: 5, billPhase: "prod", log: [{ id: "l1", d: key, h: 3, note: "черновой" }, { id: "l2", d: key, h: 1.5, ch: 1 }] },
        { id: "b", title: "Сценарий", projectId: "p1", date: key, estimate: 4, billPhase: "pre", log: [{ id: "l3", d: key, h: 2 }] },
        { id: "c", title: "Сдано", projectId: "p1", done: true, doneAt: today.toISOString() },
      ],
      notes: [],
      people: [],
      settings: { wizardDone: true },
      workspaces: { active: "manage" },
    });
    program = await suiteProgram({ env: made.env });
    s = program.session;
    await waitForBridge(s);
    await waitFor(s, async () => (await count(s, "[data-manage-area]")) === 1, "no manage area", BOUND);
  });
  after(async () => {
    await program?.stop();
  });

  test("the statistics page opens from the sidebar with a bar per counted day, and Escape closes it", async () => {
    await s.findElement(By.css("[data-side-stats]")).click();
    await waitFor(s, async () => (await count(s, "[data-stats-page]")) === 1, "no statistics page");
    assert.equal(await count(s, "[data-stats-kpi]"), 4);
    assert.equal(await count(s, "[data-stats-day]"), today.getDate());
    const plan = await s.findElement(By.css('[data-stats-kpi="plan"]')).getText();
    assert.match(plan, /Часов по плану\s*9/);
    await shoot(s, "stats-page");
    await press(s, Key.ESCAPE);
    await waitFor(s, async () => (await count(s, "[data-stats-page]")) === 0, "Escape left the statistics page open");
  });

  test("the money page opens from the project header's tools and copies the estimate to the clipboard", async () => {
    await (await found(s, By.css('[data-dir-row="p1"]'), "no project row")).click();
    await waitFor(s, async () => (await count(s, "[data-project-header]")) === 1, "no project header");
    await (await found(s, By.css("[data-proj-tools]"), "no project tools")).click();
    await (await found(s, By.xpath("//button[span[text()='Смета и учёт часов']]"), "no money item in the tools menu")).click();
    await waitFor(s, async () => (await count(s, "[data-money-page]")) === 1, "no money page");
    await waitFor(s, async () => (await count(s, "[data-est-row]")) === 2, "no estimate rows");
    await shoot(s, "money-estimate");
    await s.findElement(By.css("[data-est-copy]")).click();
    await waitFor(s, async () => (await count(s, "[data-money-copied]")) === 1, "the copy was not reported");
    const { stdout } = await run("xclip", ["-selection", "clipboard", "-o"], { env: display, timeout: 10000 });
    const lines = stdout.split("\n");
    assert.equal(lines[0], "Смета · Клип");
    assert.ok(lines.some((l) => l.startsWith("Монтаж <script> & цвет — 4ч")), stdout);
  });

  test("the document shows in its preview frame and prints through the system print dialog", async () => {
    await s.findElement(By.css("[data-est-pretty]")).click();
    await waitFor(s, async () => (await count(s, 'iframe[title="smeta"]')) === 1, "no preview frame");
    const frameText = () => pageValue(s, "const d = document.querySelector('iframe[title=\"smeta\"]').contentDocument; return d && d.body ? d.body.textContent : '';");
    await waitFor(s, async () => (await frameText()).includes("Смета · Клип"), "the preview frame shows no document");
    assert.ok((await frameText()).includes("Монтаж <script> & цвет"), await frameText());
    await shoot(s, "money-preview");
    // Escape keeps the page while a preview frame is up.
    await press(s, Key.ESCAPE);
    assert.equal(await count(s, "[data-money-page]"), 1);
    const before = await visibleWindows();
    await s.findElement(By.css("[data-money-print]")).click();
    // The invisible frame holds the document while the print dialog is asked for.
    await waitFor(s, async () => (await pageValue(s, "const f = document.querySelector('iframe[data-print-frame]'); return f ? f.contentDocument.title + '|' + f.getBoundingClientRect().width : '';")) === "Смета|0", "no print frame");
    // A web view driven by WebDriver may refuse print dialogs; one that shows is closed while the frame is waited for.
    let dialog = null;
    await waitFor(s, async () => {
      const shown = [...(await visibleWindows())].find((w) => !before.has(w)) ?? null;
      if (shown && shown !== dialog) {
        dialog = shown;
        await run("xdotool", ["windowfocus", "--sync", dialog], { env: display });
        await run("xdotool", ["key", "--clearmodifiers", "Escape"], { env: display });
      }
      return !shown && (await count(s, "iframe[data-print-frame]")) === 0;
    }, "the print dialog or its frame stayed");
    console.log(`print dialog ${dialog ? "shown and closed" : "not shown under automation"}`);
  });

  test("the forecast and the token calculator look finished", async () => {
    await s.findElement(By.css("[data-money-preview-close]")).click();
    await s.findElement(By.css('[data-est-mode-tab="forecast"]')).click();
    await s.findElement(By.css("[data-fc-pipeline]")).click();
    await waitFor(s, async () => (await count(s, "[data-fc-row]")) === 5, "no pipeline rows");
    await s.findElement(By.css("[data-tok-add]")).click();
    await s.findElement(By.css("[data-tok-from-tasks]")).click();
    await s.findElement(By.css("[data-tok-price]")).sendKeys("50");
    await s.findElement(By.css("[data-tok-sample-add]")).click();
    await s.findElement(By.css("[data-tok-expenses]")).click();
    await waitFor(s, async () => (await count(s, "[data-tok-msg]")) === 1, "no expenses message");
    const expenses = await pageValue(s, "return window.__qnTest.store.getState().data.projects[0].expenses.map((e) => e.src || '');");
    assert.deepEqual(expenses, ["", "tokens"]);
    await shoot(s, "money-forecast-tokens");
    await s.findElement(By.css("[data-tok-pretty]")).click();
    await waitFor(s, async () => (await count(s, 'iframe[title="tok"]')) === 1, "no token preview");
    await shoot(s, "money-token-preview");
    await press(s, Key.ESCAPE);
    await waitFor(s, async () => (await count(s, 'iframe[title="tok"]')) === 0, "Escape left the token preview");
    assert.equal(await count(s, "[data-money-page]"), 1);
    await press(s, Key.ESCAPE);
    await waitFor(s, async () => (await count(s, "[data-money-page]")) === 0, "Escape left the money page open");
  });
});
