// The notes' own blocks in the real window: the slash menus on "/" and "\",
// the subpage and project-file items, a database inserted from the menu with
// rows opened as pages and a new choice named in its own menu, a
// task card that follows its task, a page exported as TXT and as Word through
// the save dialog and as a PDF file into the export folder, and the AI writing dialog without a model and, with the quick
// requests stood in for, writing at the caret and reworking a selection.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { invokeValue, pageValue, painted, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";

const run = promisify(execFile);
const display = { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" };
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-notes-blocks-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 30000) => poll(async () => { try { return await check(); } catch { return false; } }, what, timeoutMs);
const js = (session, body, ...args) => session.executeScript(body, ...args);
const state = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);

const shot = async (session, name) => {
  if (!process.env.QN_E2E_SHOTS) return;
  await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  writeFileSync(path.join(process.env.QN_E2E_SHOTS, name), await session.takeScreenshot(), "base64");
};

const para = (id, text) => ({ id, type: "paragraph", props: {}, content: text ? [{ type: "text", text, styles: {} }] : [], children: [] });
const page = (id, title, blocks, fields = {}) => ({ id, title, content: JSON.stringify(blocks), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null, ...fields });

const EXPORT_BLOCKS = [
  { id: "e1", type: "heading", props: { level: 2 }, content: [{ type: "text", text: "Съёмка", styles: {} }], children: [] },
  para("e2", "Свет и звук."),
  { id: "e3", type: "bulletListItem", props: {}, content: [{ type: "text", text: "штатив", styles: {} }], children: [] },
  { id: "e4", type: "taskLink", props: { taskId: "T1" }, children: [] },
];
const EXPORT_GOLDEN = "Выгрузка\n========\n\nСъёмка\n------\n\nСвет и звук.\n\n• штатив\n";

// Shows a page in the overview tab until its editor is there.
const openPage = (session, pageId) =>
  until(async () => {
    if (await js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === arguments[0] && !!document.querySelector('[data-page-view] .bn-editor [data-content-type]');", pageId)) return true;
    await js(session, `const s = window.__qnTest.store.getState(); const d = s.data; const ws = d.workspaces;
      const tabs = ws.docs.tabs.map((x) => (x.kind === "overview" ? { ...x, pageTabId: arguments[0] } : x));
      s.persist({ ...d, workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, activeTabId: tabs.find((x) => x.kind === "overview").id } } });`, pageId);
    return false;
  }, `the page ${pageId} did not open in its editor`);

// The caret at the end of a block, by a click on its text.
const caretIn = async (session, blockId) => {
  const el = await session.findElement(By.css(`[data-page-view] [data-id="${blockId}"] .bn-inline-content`));
  await el.click();
  await session.actions().sendKeys(Key.END).perform();
};

// The open suggestion menu: "# group" headings and item titles, in order.
const menuEntries = (session) =>
  js(session, `const menu = document.getElementById("bn-suggestion-menu"); if (!menu) return null;
    return [...menu.querySelectorAll(".bn-suggestion-menu-label, .bn-suggestion-menu-item")].map((el) =>
      el.classList.contains("bn-suggestion-menu-label") ? "# " + el.textContent.trim() : el.querySelector(".bn-mt-suggestion-menu-item-title")?.textContent.trim() ?? el.textContent.trim());`);

const typeAndRead = async (session, text) => {
  await session.actions().sendKeys(text).perform();
  return until(async () => {
    const entries = await menuEntries(session);
    return entries && entries.length ? entries : false;
  }, `the menu did not open for ${text}`);
};

const clearTyped = async (session, count) => {
  await session.actions().sendKeys(Key.ESCAPE).perform();
  for (let i = 0; i < count; i += 1) await session.actions().sendKeys(Key.BACK_SPACE).perform();
  await until(async () => (await menuEntries(session)) === null, "the menu did not close");
};

const blocksOf = (session, pageId) =>
  state(session, `const p = d.pages.find((x) => x.id === ${JSON.stringify(pageId)}); try { return JSON.parse(p.content); } catch { return null; }`);
const flat = (blocks) => (blocks ?? []).flatMap((b) => [b, ...flat(b.children)]);

async function newWindow(before, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  const visible = async () => {
    try {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "."], { env: display });
      return stdout.split("\n").filter(Boolean);
    } catch {
      return [];
    }
  };
  if (before === undefined) return new Set(await visible());
  while (Date.now() < deadline) {
    for (const id of await visible()) if (!before.has(id)) return id;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no dialog window appeared");
}

describe("notes blocks", { timeout: 420000 }, () => {
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    tasks: [{ id: "T1", title: "Смонтировать ролик", status: "doing", date: "2026-03-05", tabs: [] }],
    pages: [
      page("Slash", "Меню", [para("s1", "")]),
      page("Db", "База", [para("d1", "")]),
      page("Card", "Задача", [para("c0", "Карточка задачи:"), { id: "c1", type: "taskLink", props: { taskId: "T1" }, children: [] }, para("c2", "")]),
      page("Export", "Выгрузка", EXPORT_BLOCKS),
      page("Ai", "Текст", [para("a1", "")]),
      page("Free", "Свободная", [para("f1", "")]),
    ],
    settings: { wizardDone: true, appMode: "manage", workspacesEnabled: { notes: true } },
  });
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await program.session.manage().setTimeouts({ script: 60000 });
    await until(() => js(program.session, "return window.__qnTest.store?.getState().data != null && !!document.querySelector('[data-root-area]');"), "the window did not show");
  });
  after(async () => program?.stop());

  test("the slash menu lists, finds and groups the program's items", async () => {
    const { session } = program;
    await openPage(session, "Slash");
    await caretIn(session, "s1");
    const full = await typeAndRead(session, "/");
    await shot(session, "notes-slash-menu.png");
    const groups = full.filter((e) => e.startsWith("# "));
    assert.deepEqual(groups, ["# Текст и заголовки", "# Списки", "# Связи с программой", "# Медиа", "# Прочее", "# Шаблоны"]);
    const other = full.slice(full.indexOf("# Прочее") + 1, full.indexOf("# Шаблоны"));
    assert.equal(other[0], "Таблица");
    for (const title of ["Сворачиваемый заголовок 1 уровня", "Сворачиваемый заголовок 3 уровня", "Эмодзи"]) assert.ok(other.includes(title), `${title} is not under «Прочее»`);
    await clearTyped(session, 1);

    const headings = await typeAndRead(session, "/заг");
    for (const title of ["Заголовок 1", "Заголовок 2", "Заголовок 3", "Заголовок 4", "Сворачиваемый заголовок 1 уровня", "Сворачиваемый заголовок 2 уровня", "Сворачиваемый заголовок 3 уровня"])
      assert.ok(headings.includes(title), `«/заг» does not list ${title}`);
    await clearTyped(session, 4);

    const h2 = await typeAndRead(session, "/h2");
    assert.equal(h2.filter((e) => !e.startsWith("# "))[0], "Заголовок 2");
    await clearTyped(session, 3);

    const back = await typeAndRead(session, "\\");
    assert.deepEqual(back, full, "«\\» does not open the same menu");
    await clearTyped(session, 1);

    const tables = await typeAndRead(session, "/таблица");
    assert.ok(tables.includes("База: таблица или канбан") && tables.includes("Таблица"), JSON.stringify(tables));
    await clearTyped(session, 8);
  });

  test("the subpage item adds exactly one link at the caret", async () => {
    const { session } = program;
    const pagesBefore = await state(session, "return d.pages.length;");
    await typeAndRead(session, "/стр");
    await session.actions().sendKeys(Key.ENTER).perform();
    await until(async () => (await state(session, "return d.pages.length;")) === pagesBefore + 1, "no child page was made");
    const child = await state(session, "return d.pages[d.pages.length - 1];");
    assert.equal(child.parentId, "Slash");
    await until(async () => flat(await blocksOf(session, "Slash")).filter((b) => b.type === "pageLink").length === 1, "the link was not stored");
    // What the editor still holds unsaved is stored now: a second link would be among it.
    await pageValue(session, "await window.__qnTest.store.getState().flush(); return true;");
    const links = flat(await blocksOf(session, "Slash")).filter((b) => b.type === "pageLink");
    assert.deepEqual(links.map((b) => b.props.pageId), [child.id]);
  });

  test("on a free page the project-file picker says the page has no work item", async () => {
    const { session } = program;
    await openPage(session, "Free");
    await caretIn(session, "f1");
    await typeAndRead(session, "/файл из");
    await session.actions().sendKeys(Key.ENTER).perform();
    await until(() => js(session, "return !!document.querySelector('[data-project-file-note]');"), "the picker did not open");
    assert.equal(
      await js(session, "return document.querySelector('[data-project-file-note]').textContent;"),
      "Эта страница не принадлежит работе — «Проекта» у неё нет. Перетащите файл прямо в текст.",
    );
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await until(() => js(session, "return !document.querySelector('[data-project-file-picker]');"), "Escape did not close the picker");
  });

  test("«/база» inserts a database whose rows open as pages and whose new choice is named in its menu", async () => {
    const { session } = program;
    await openPage(session, "Db");
    await caretIn(session, "d1");
    await typeAndRead(session, "/база");
    await session.actions().sendKeys(Key.ENTER).perform();
    await until(() => js(session, "return !!document.querySelector('[data-page-view] [data-database] [data-db-table]');"), "no database was inserted");
    const dbId = await js(session, "return document.querySelector('[data-page-view] [data-database]').dataset.database;");
    const db = await state(session, `return d.databases.find((x) => x.id === ${JSON.stringify(dbId)});`);
    assert.deepEqual(db.columns.map((c) => c.name), ["Статус", "Дата"]);
    await until(async () => flat(await blocksOf(session, "Db")).some((b) => b.type === "database" && b.props.dbId === dbId), "the block was not stored");

    await js(session, "document.querySelector('[data-page-view] [data-db-add-row]').click();");
    await until(async () => (await state(session, `return d.pages.filter((p) => p.dbId === ${JSON.stringify(dbId)}).length;`)) === 1, "no row was added");
    const row = await state(session, `return d.pages.find((p) => p.dbId === ${JSON.stringify(dbId)});`);
    assert.equal(row.parentId, "Db", "the row is not under its host page");

    await js(session, "document.querySelector('[data-page-view] [data-db-row] [data-db-select]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-db-option-add]');"), "the choice menu did not open");
    await js(session, "document.querySelector('[data-db-option-add]').click();");
    await until(() => js(session, "return document.activeElement?.matches('[data-db-option-name]') ?? false;"), "the name field did not take the caret");
    assert.equal(await js(session, "return document.querySelector('[data-db-option-name]').placeholder;"), "Название значения");
    await shot(session, "notes-database-option-name.png");
    await session.actions().sendKeys("Монтаж", Key.ENTER).perform();
    await until(async () => {
      const got = await state(session, `const db = d.databases.find((x) => x.id === ${JSON.stringify(dbId)}); const col = db.columns[0];
        const opt = col.options.find((o) => o.name === "Монтаж"); const r = d.pages.find((p) => p.dbId === db.id);
        return opt && r.props[col.id] === opt.id;`);
      return got === true;
    }, "the new choice was not stored and chosen");
    await shot(session, "notes-database-table.png");

    await js(session, "document.querySelector('[data-page-view] [data-db-view-add]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-db-add-view=\"board\"]');"), "the view menu did not open");
    await js(session, "document.querySelector('[data-db-add-view=\"board\"]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-view] [data-db-board]');"), "the board did not show");
    await shot(session, "notes-database-board.png");
    await js(session, "[...document.querySelectorAll('[data-page-view] [data-db-view]')][0].click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-view] [data-db-row-open]');"), "the table did not come back");

    await js(session, "document.querySelector('[data-page-view] [data-db-row-open]').click();");
    await until(() => js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === arguments[0];", row.id), "«⧉» did not open the row's page");
  });

  test("a task card shows the task's new title after a rename", async () => {
    const { session } = program;
    await openPage(session, "Card");
    await until(() => js(session, "return document.querySelector('[data-page-view] [data-task-link-title]')?.textContent === 'Смонтировать ролик';"), "the card did not show the task");
    await shot(session, "notes-task-card.png");
    await js(session, `const s = window.__qnTest.store.getState(); const d = s.data;
      s.persist({ ...d, tasks: d.tasks.map((x) => (x.id === "T1" ? { ...x, title: "Смонтировать ролик v2", done: true } : x)) });`);
    await until(() => js(session, "return document.querySelector('[data-page-view] [data-task-link-title]')?.textContent === 'Смонтировать ролик v2' && document.querySelector('[data-page-view] [data-status-chip]')?.dataset.statusChip === 'done';"), "the card did not follow the task");
  });

  test("a page exported as TXT through the save dialog is written with its text", async () => {
    const { session } = program;
    await openPage(session, "Export");
    const target = path.join(scratch, "vygruzka.txt");
    await js(session, "document.querySelector('[data-page-more]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-export=\"txt\"]');"), "the page menu did not open");
    const before = await newWindow();
    await js(session, "document.querySelector('[data-page-export=\"txt\"]').click();");
    const id = await newWindow(before);
    await run("xdotool", ["windowfocus", "--sync", id], { env: display });
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"], { env: display });
    await run("xdotool", ["type", "--delay", "5", target], { env: display });
    await new Promise((r) => setTimeout(r, 300));
    await run("xdotool", ["key", "--clearmodifiers", "Return"], { env: display });
    await until(() => existsSync(target), "the file was not written");
    assert.equal(readFileSync(target, "utf8"), EXPORT_GOLDEN);
    await until(() => js(session, "return document.querySelector('[data-page-export-say]')?.textContent === arguments[0];", `Готово: ${target}`), "the page bar did not say where");
  });

  test("the page exported as Word through the save dialog and as a PDF file gives both with its text", async () => {
    const { session } = program;
    await openPage(session, "Export");
    const target = path.join(scratch, "vygruzka.docx");
    await js(session, "document.querySelector('[data-page-more]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-export=\"docx\"]');"), "the page menu did not open");
    const before = await visibleWindows();
    await js(session, "document.querySelector('[data-page-export=\"docx\"]').click();");
    // The save dialog keeps the extension of its offered name selected apart: the stem is typed.
    await pickInDialog(before, target.replace(/\.docx$/, ""));
    const done = `Готово: ${target}`;
    const said = await until(async () => {
      const say = await js(session, "return document.querySelector('[data-page-export-say]')?.textContent ?? '';");
      return say === done || say.startsWith("Не вышло") ? say : false;
    }, "the page bar did not say where", 60000);
    assert.equal(said, done);
    assert.deepEqual(await invokeValue(session, "read_document", { path: target }),
      { text: "Выгрузка\nСъёмка\nСвет и звук.\nштатив", chars: 35, kind: "docx", pages: 0 });
    const { stdout } = await run("unzip", ["-l", target]);
    const listed = stdout.split("\n").map((line) => /^\s*\d+\s+(\S+ \S+)\s+(.+)$/.exec(line)).filter(Boolean);
    assert.deepEqual(listed.map((m) => m[2]), ["[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml"]);
    for (const m of listed) assert.match(m[1], /1980/, `${m[2]} is not dated 1980`);

    // The notes' PDF file: the page printed by the hidden window into the export folder.
    const pdf = await pageValue(session, `const s = window.__qnTest.store.getState();
      return await window.__qnTest.notesExport.exportNoteForAssistant(s.data, { pageId: "Export" }, "pdf");`);
    assert.deepEqual(pdf, { ok: true, path: path.join(store.root, "files", "_export", "Выгрузка.pdf") });
    const { stdout: text } = await run("pdftotext", [pdf.path, "-"]);
    for (const line of ["Выгрузка", "Съёмка", "Свет и звук.", "штатив"]) assert.ok(text.includes(line), `${line} is not in the PDF:\n${text}`);
  });

  test("«Нейросеть: написать» warns without a model and, with the requests stood in for, inserts the answer", async () => {
    const { session } = program;
    // Local mode with no local model installed: nothing answers.
    await js(session, `const s = window.__qnTest.store.getState(); s.persist({ ...s.data, settings: { ...s.data.settings, aiQuickMode: "local" } });`);
    await openPage(session, "Ai");
    await caretIn(session, "a1");
    await typeAndRead(session, "/нейросеть");
    await session.actions().sendKeys(Key.ENTER).perform();
    await until(() => js(session, "return !!document.querySelector('[data-page-ai-dialog]');"), "the dialog did not open");
    assert.equal(
      await js(session, "return document.querySelector('[data-page-ai-no-model]').textContent;"),
      "Модель не выбрана: поставьте локальную в «Настройки → ИИ → Модели»\nили укажите ключ облачного провайдера.",
    );
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await until(() => js(session, "return !document.querySelector('[data-page-ai-dialog]');"), "Escape did not close the dialog");

    await js(session, `window.__qnTest.quick = {
      ready: () => ({ ready: true, setup: "test" }),
      request: async (args) => { window.__qnAsked = args; return "Первый абзац ответа.\\n\\nВторой абзац."; },
    };`);
    await caretIn(session, "a1");
    await typeAndRead(session, "/нейросеть");
    await session.actions().sendKeys(Key.ENTER).perform();
    await until(() => js(session, "return !!document.querySelector('[data-page-ai-request]');"), "the dialog did not open again");
    await session.findElement(By.css("[data-page-ai-request]")).sendKeys("Про свет");
    await js(session, "document.querySelector('[data-page-ai-ask]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-ai-insert]');"), "no answer was shown");
    assert.equal(await js(session, "return window.__qnAsked.text;"), "Про свет");
    await js(session, "document.querySelector('[data-page-ai-insert]').click();");
    await until(async () => {
      const texts = flat(await blocksOf(session, "Ai")).map((b) => (Array.isArray(b.content) ? b.content.map((c) => c.text).join("") : ""));
      return texts.includes("Первый абзац ответа.") && texts.includes("Второй абзац.");
    }, "the answer was not inserted");
  });

  test("«Доработать в AI» on a selection replaces it with the answer's first paragraph", async () => {
    const { session } = program;
    await js(session, `window.__qnTest.quick.request = async (args) => { window.__qnAsked = args; return "Замена.\\n\\nХвост."; };`);
    // The word «Первый» selected, as a drag over it leaves the window's selection.
    await js(session, `const block = [...document.querySelectorAll("[data-page-view] .bn-inline-content")].find((el) => el.textContent === "Первый абзац ответа.");
      block.closest(".bn-editor").focus();
      const text = block.firstChild.nodeType === 3 ? block.firstChild : block.querySelector("span").firstChild;
      const range = document.createRange(); range.setStart(text, 0); range.setEnd(text, 6);
      const sel = window.getSelection(); sel.removeAllRanges(); sel.addRange(range);`);
    await until(() => js(session, "return String(window.getSelection()) === 'Первый';"), "the word was not selected");
    // The selection change is told to the editor in a task of its own: past two frames it has it.
    await painted(session);
    await js(session, `const block = [...document.querySelectorAll("[data-page-view] .bn-inline-content")].find((el) => el.textContent === "Первый абзац ответа.");
      const r = block.getBoundingClientRect();
      block.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 5 }));`);
    await until(() => js(session, "return !!document.querySelector('[data-refine-ai]');"), "the refine menu did not open");
    await js(session, "document.querySelector('[data-refine-ai]').click();");
    await until(() => js(session, "return document.querySelector('[data-page-ai-dialog]')?.dataset.pageAiDialog === 'replace';"), "the dialog did not open to replace");
    assert.equal(await js(session, "return document.querySelector('[data-page-ai-source]').textContent;"), "Первый");
    await session.findElement(By.css("[data-page-ai-request]")).sendKeys("Короче");
    await js(session, "document.querySelector('[data-page-ai-ask]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-ai-insert]');"), "no answer was shown");
    assert.match(await js(session, "return window.__qnAsked.text;"), /^Короче\n\nФРАГМЕНТ:\n"""\nПервый\n"""$/);
    await js(session, "document.querySelector('[data-page-ai-insert]').click();");
    await until(async () => {
      const texts = flat(await blocksOf(session, "Ai")).map((b) => (Array.isArray(b.content) ? b.content.map((c) => c.text).join("") : ""));
      const at = texts.indexOf("Замена. абзац ответа.");
      return at >= 0 && texts[at + 1] === "Хвост.";
    }, "the selection was not replaced");
  });
});
