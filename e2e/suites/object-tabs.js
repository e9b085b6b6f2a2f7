// Tabs, materials and the AI tools of the manage area in the real window:
// a task window shows its text and files tabs, files dropped on the files
// tab land in the project, a sub-page made in the window's page tree opens
// in the notes area; the call intake, the planner and the report show their
// no-model notices, and with the quick requests stood in for, the planner's
// plan and the intake's note and tasks are written.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, painted, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-object-tabs-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await painted(session);
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};
const count = async (session, css) => (await session.findElements(By.css(css))).length;
const doc = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);
const run = (session, detail) => session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: arguments[0] }));", detail);
const click = (session, css) => session.executeScript("document.querySelector(arguments[0]).click();", css);

const pad = (n) => String(n).padStart(2, "0");
const dayOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

describe("object tabs, materials and AI tools", { timeout: 300000 }, () => {
  let program;
  let s;
  const today = dayOf(new Date());
  before(async () => {
    const page = (id, title, parentId = null) => ({ id, title, content: "", parentId, ownerKind: "task", ownerId: "t1", createdAt: null, updatedAt: null });
    const made = storageWith(path.join(scratch, "doc"), {
      schemaVersion: 19,
      projects: [{ id: "p1", name: "Клип", color: "#5FB3A1" }],
      tasks: [
        { id: "t1", title: "Монтаж ролика", projectId: "p1", estimate: 3, tabs: [{ id: "tx", type: "text", pageId: "pg" }, { id: "fl", name: "Материалы", type: "files", content: "[]" }] },
        { id: "u1", title: "Цветокор", projectId: "p1", estimate: 2 },
      ],
      pages: [page("pg", "План монтажа")],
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

  test("a task window shows its text and files tabs, and two dropped files are stored and listed", async () => {
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-object', { detail: { kind: 'task', objectId: 't1' } }));");
    await waitFor(s, async () => (await count(s, '[data-object-window="task"] [data-task-tab]')) === 2, "no tabs in the task window");
    assert.equal(await count(s, '[data-task-tab="text"]'), 1);
    assert.equal(await count(s, '[data-task-tab="files"]'), 1);
    await click(s, '[data-task-tab="files"]');
    await waitFor(s, async () => (await count(s, ".qn-files-tab")) === 1, "no materials list");
    await s.executeScript(`
      const data = new DataTransfer();
      data.items.add(new File(["brief text"], "brief.txt", { type: "text/plain" }));
      data.items.add(new File(["%PDF-1.4 x"], "deck.pdf", { type: "application/pdf" }));
      document.querySelector(".qn-files-tab").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));`);
    await waitFor(s, async () => (await doc(s, "return JSON.parse(d.tasks.find((x) => x.id === 't1').tabs[1].content).length;")) === 2, "the two files were not referenced", 60000);
    const rows = await doc(s, "return d.media.filter((r) => r.projectId === 'p1').map((r) => r.name).sort();");
    assert.deepEqual(rows, ["brief.txt", "deck.pdf"]);
    await waitFor(s, async () => (await count(s, ".qn-files-tab [data-entry-id]")) === 2, "the files are not listed");
    assert.match(await s.findElement(By.css('[data-task-tab="files"]')).getText(), /Файлы · 2/);
    await shoot(s, "task-window-materials");
  });

  test("a sub-page made in the window's page tree shows in the tree and opens in the notes area", async () => {
    await click(s, '[data-task-tab="text"]');
    await waitFor(s, async () => (await count(s, '[data-card-tree] [data-page-id="pg"]')) === 1, "no page tree");
    await s.executeScript("document.querySelector('[data-card-tree] [data-page-id=\"pg\"] [data-page-add-child]').click();");
    await waitFor(s, async () => (await doc(s, "return d.pages.filter((p) => p.parentId === 'pg').length;")) === 1, "no sub-page");
    const child = await doc(s, "return d.pages.find((p) => p.parentId === 'pg').id;");
    await waitFor(s, async () => (await count(s, `[data-card-tree] [data-page-id="${child}"]`)) === 1, "the sub-page is not in the tree");
    await waitFor(s, async () => (await s.findElement(By.css("[data-tab-body=text]")).getAttribute("data-shown-page")) === child, "the sub-page is not shown");
    assert.match(await s.findElement(By.css('[data-task-tab="text"]')).getText(), /Заметки · 2/);
    await shoot(s, "task-window-tabs");
    await click(s, "[data-open-in-notes]");
    await waitFor(s, async () => (await doc(s, "return d.workspaces.active;")) === "notes", "the notes area is not active");
    await waitFor(s, async () => (await doc(s, `return d.workspaces.docs.tabs.some((x) => x.pageTabId === '${child}');`)) === true, "the notes area does not show the sub-page");
    assert.equal(await count(s, "[data-object-window]"), 0);
    await run(s, { kind: "view", id: "view_today" });
    await s.executeScript("window.__qnTest.store.getState().persist({ ...window.__qnTest.store.getState().data, workspaces: { ...window.__qnTest.store.getState().data.workspaces, active: 'manage' } });");
    await waitFor(s, async () => (await doc(s, "return d.workspaces.active;")) === "manage", "back to the manage area");
  });

  test("the call intake, the planner and the report show their no-model notices", async () => {
    // Local mode with no local model installed: nothing answers.
    await s.executeScript("const st = window.__qnTest.store.getState(); st.persist({ ...st.data, settings: { ...st.data.settings, aiQuickMode: 'local' } });");
    for (const [id, name] of [["open_intake", "intake"], ["open_planner", "planner"], ["open_report", "report"]]) {
      await run(s, { kind: "panel", id });
      await waitFor(s, async () => (await count(s, `[data-ai-dialog="${name}"] [data-no-model]`)) === 1, `no notice in the ${name}`);
      assert.equal(await count(s, `[data-ai-dialog="${name}"] [data-${name}-run]`), 0);
      await click(s, `[data-ai-dialog="${name}"] [data-ai-close]`);
      await waitFor(s, async () => (await count(s, "[data-ai-dialog]")) === 0, `the ${name} did not close`);
    }
  });

  test("with the quick requests stood in for, the planner's plan is applied and the intake writes its note and tasks", async () => {
    await s.executeScript(`
      const plan = { updates: [{ id: "u1", date: arguments[0], startMin: 600, endMin: 720 }], creates: [], note: "Цвет с утра." };
      const intake = { summary: "- договорились о сроках", tasks: [{ title: "Аниматик", estimate: 2, date: arguments[0], important: true }, { title: "Лишняя" }], updates: [], risks: "" };
      window.__qnTest.quick = {
        ready: () => ({ ready: true, setup: { short: "тест" } }),
        request: async ({ system }) => "\`\`\`json\\n" + JSON.stringify(system.includes("планировщик") ? plan : intake) + "\\n\`\`\`",
      };`, today);
    await run(s, { kind: "view", id: "view_week" });
    await waitFor(s, async () => (await count(s, "[data-week-autoplan]")) === 1, "no auto-plan button");
    await click(s, "[data-week-autoplan]");
    await waitFor(s, async () => (await count(s, "[data-planner-run]")) === 1, "no planner run button");
    await click(s, "[data-planner-run]");
    await waitFor(s, async () => (await count(s, '[data-planner-update="u1"]')) === 1, "no plan shown");
    await click(s, "[data-planner-apply]");
    await waitFor(s, async () => (await doc(s, "return d.tasks.find((x) => x.id === 'u1').slots.length;")) === 1, "the plan was not applied");
    const slot = await doc(s, "return d.tasks.find((x) => x.id === 'u1').slots[0];");
    assert.deepEqual([slot.date, slot.startMin, slot.endMin], [today, 600, 720]);
    await waitFor(s, async () => (await count(s, `[data-grid-day="${today}"] [data-slot="${slot.id}"]`)) === 1, "the week view does not show the planned task");
    assert.equal(await doc(s, "return d.settings.planCount;"), 1);

    await run(s, { kind: "panel", id: "open_intake" });
    await waitFor(s, async () => (await count(s, "[data-intake-text]")) === 1, "no intake field");
    await s.findElement(By.css("[data-intake-text]")).sendKeys("Созвон с клиентом: аниматик к пятнице.");
    await click(s, "[data-intake-run]");
    await waitFor(s, async () => (await count(s, "[data-intake-task]")) === 2, "no proposal");
    await shoot(s, "call-intake-proposal");
    await click(s, '[data-intake-task="1"]');
    await click(s, "[data-intake-apply]");
    await waitFor(s, async () => (await doc(s, "return d.notes.length;")) === 1, "no summary note");
    const titles = await doc(s, "return d.tasks.map((x) => x.title);");
    assert.ok(titles.includes("Аниматик") && !titles.includes("Лишняя"), titles.join(", "));
    const note = await doc(s, "return d.notes[0];");
    assert.match(note.tabs[0].content, /<div>• договорились о сроках<\/div>/);
  });

  test("the assistant panel of a task answers a ready request and puts the answer into the page", async () => {
    await s.executeScript("window.__qnTest.quick.chat = async ({ messages }) => 'Черновик по задаче:\\n- шот 1: общий план\\n- шот 2: крупный план' + (messages.length > 1 ? '' : '');");
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-object', { detail: { kind: 'task', objectId: 't1' } }));");
    await waitFor(s, async () => (await count(s, '[data-object-window="task"] [data-window-more]')) === 1, "no task window");
    await click(s, "[data-window-more]");
    await waitFor(s, async () => (await count(s, "[data-area-menu]")) === 1, "no window menu");
    await s.executeScript("[...document.querySelectorAll('[data-area-menu] button')].find((b) => b.textContent.includes('Помощь')).click();");
    await waitFor(s, async () => (await count(s, "[data-object-assistant] [data-assist-act]")) === 6, "no ready requests");
    await click(s, '[data-assist-act="draft"]');
    await waitFor(s, async () => (await count(s, '[data-assist-msg="assistant"]')) === 1, "no answer");
    assert.equal(await doc(s, "return d.tasks.find((x) => x.id === 't1').chat.length;"), 2);
    await shoot(s, "assistant-panel");
    await click(s, "[data-assist-insert]");
    await waitFor(s, async () => (await doc(s, "return d.pages.find((p) => p.id === 'pg').content;")).includes("шот 1: общий план"), "the answer is not in the page");
  });
});
