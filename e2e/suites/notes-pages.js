// Notes pages in the real window: a page opened through "qn-open-page" shows
// in the task's tab beside the task's page tree; the tree switches pages and
// moves a dragged page; the overview's home makes free pages (blank or from
// a template) that keep their text over a restart; a page dropped on another
// owner's branch moves after asking; Mod+Z and Mod+Shift+Z undo and redo a
// page's creation. Drags, right clicks, keys, the clipboard and a desktop
// drop go through the X server, as a user's do.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { spawn, spawnSync } from "node:child_process";
import http from "node:http";
import zlib from "node:zlib";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pointer, until as poll, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-notes-pages-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
// Generous: a busy machine takes seconds over what a quiet one does at once.
const until = (check, what, timeoutMs = stretched(60000)) => poll(async () => { try { return await check(); } catch { return false; } }, what, timeoutMs);
const js = (session, body, ...args) => session.executeScript(body, ...args);
const state = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);
const shownPage = (session) => js(session, "return document.querySelector('[data-object-pages=\"T\"] [data-page-view]')?.dataset.pageView ?? null;");

// Screenshots for a look by eye, only when asked for.
const shot = async (session, name) => {
  if (!process.env.QN_E2E_SHOTS) return;
  await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  const { writeFileSync } = await import("node:fs");
  writeFileSync(path.join(process.env.QN_E2E_SHOTS, name), await session.takeScreenshot(), "base64");
};

const key = (...keys) => xdotool("key", "--clearmodifiers", ...keys);

// Shows the overview tab of the notes area, with a page or its home.
const showOverview = (session, pageId = null) =>
  js(session, `const s = window.__qnTest.store.getState(); const d = s.data; const ws = d.workspaces;
    const tabs = ws.docs.tabs.map((x) => (x.kind === "overview" ? { ...x, pageTabId: arguments[0] } : x));
    const overview = tabs.find((x) => x.kind === "overview");
    s.persist({ ...d, workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, activeTabId: overview.id } } });`, pageId);

// The window's client area on the screen: the page's (0, 0).
let win = null;
const locate = async (program) => {
  win = geometry(await findWindow(program.pid(), "^QN Veduzade$"));
};
/** The page point `dx` in from the left of the first element `css` names, at its middle height, once it is shown. */
const pointIn = (session, css, dx = null) =>
  until(() => js(session, `const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect();
    return r.width > 0 ? { x: r.left + (arguments[1] ?? r.width / 2), y: r.top + r.height / 2 } : null;`, css, dx), `no ${css} shown`);
const onScreen = async (session, css, dx = null) => {
  const p = await pointIn(session, css, dx);
  return { x: win.x + p.x, y: win.y + p.y };
};
// A drag from one element onto the middle of another with the real pointer, let go only once the target
// marks the drag over it (data-drop, data-drop-over), the pointer moving a pixel to and fro meanwhile: the
// window's drag and drop goes back and forth between the program's processes, which a busy machine holds up.
const dragOnto = async (session, from, to) => {
  const a = await onScreen(session, from, 30);
  const b = await onScreen(session, to);
  pointer.moveTo(a.x, a.y);
  await new Promise((r) => setTimeout(r, 50));
  pointer.down();
  try {
    for (let i = 1; i <= 8; i += 1) {
      pointer.moveTo(a.x + ((b.x - a.x) * i) / 8, a.y + ((b.y - a.y) * i) / 8);
      await new Promise((r) => setTimeout(r, 40));
    }
    let n = 0;
    await until(async () => {
      pointer.moveTo(b.x + (n++ % 2), b.y);
      return js(session, "const e = document.querySelector(arguments[0]); return !!e && (e.hasAttribute('data-drop') || e.hasAttribute('data-drop-over'));", to);
    }, `${to} does not show the drag over it`);
  } finally {
    pointer.up();
  }
};

// Shows a page in the overview until it is there: a store write of the starting program may still replace the first ask.
const openInOverview = (session, pageId) =>
  until(async () => {
    if (await js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === arguments[0] && !!document.querySelector('[data-page-view] .bn-editor [data-content-type]');", pageId)) return true;
    await showOverview(session, pageId);
    return false;
  }, `the page ${pageId} did not open in its editor`);

// Adds a free page of the given blocks, again until the store keeps it.
const addFreePage = (session, id, title, blocks) =>
  until(async () => {
    if (await state(session, `return d.pages.some((p) => p.id === ${JSON.stringify(id)});`)) return true;
    await js(session, `const s = window.__qnTest.store.getState();
      s.persist({ ...s.data, pages: [...s.data.pages, { id: arguments[0], title: arguments[1], content: arguments[2], parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null }] });`, id, title, JSON.stringify(blocks));
    return false;
  }, `the page ${id} was not added`);

const pageCount = (session) => state(session, "return d.pages.length;");
const lastPage = (session) => state(session, "const p = d.pages[d.pages.length - 1]; return { id: p.id, title: p.title, ownerKind: p.ownerKind, content: p.content };");

// A grey PNG of the given size.
function pngOf(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type, "ascii"), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 0, 0, 0, 0], 8);
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y += 1) rows[y * (width + 1)] = 0;
  return Buffer.concat([Buffer.from("89504e470d0a1a0a", "hex"), chunk("IHDR", ihdr), chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// A picture server on the loopback address that counts what it is asked for.
async function pictureServer() {
  const hits = new Map();
  const picture = pngOf(4, 3);
  const server = http.createServer((req, res) => {
    hits.set(req.url, (hits.get(req.url) ?? 0) + 1);
    if (req.url === "/missing.png") return res.writeHead(404).end("not found");
    res.writeHead(200, { "Content-Type": "image/png", "Content-Length": picture.length }).end(picture);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { hits, url: (name) => `http://127.0.0.1:${server.address().port}/${name}`, close: () => new Promise((r) => server.close(r)) };
}

// Pastes HTML into the focused editor through the desktop's clipboard, which xclip holds until it is read.
async function pasteHtml(html, pasted) {
  const clip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "text/html"], { stdio: ["pipe", "ignore", "ignore"] });
  clip.stdin.end(html);
  try {
    await until(() => spawnSync("xclip", ["-o", "-selection", "clipboard", "-t", "text/html"], { encoding: "utf8", timeout: 5000 }).stdout === html, "the clipboard does not hold the HTML");
    key("ctrl+v");
    await pasted();
  } finally {
    clip.kill();
  }
}

const imageUrls = (session, pageId) =>
  state(session, `const p = d.pages.find((x) => x.id === ${JSON.stringify(pageId)});
    const out = []; const walk = (list) => { for (const b of list) { if (b.type === "image") out.push(b.props.url); walk(b.children ?? []); } };
    try { walk(JSON.parse(p.content)); } catch { /* not blocks yet */ } return out;`);

const page = (id, title, fields = {}) => ({ id, title, content: "", parentId: null, ownerKind: "task", ownerId: "T", createdAt: null, updatedAt: null, ...fields });

describe("an object's notes pages", { timeout: stretched(600000) }, () => {
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    projects: [{ id: "D", name: "Курсы", color: "#d08a2c" }],
    tasks: [{ id: "T", title: "Ролик", tabs: [] }],
    notes: [{ id: "N", title: "Идеи", projectId: "D" }],
    pages: [
      page("Main", "План", { content: JSON.stringify([
        { id: "m1", type: "heading", props: { level: 2 }, content: [{ type: "text", text: "Задумка", styles: {} }], children: [] },
        { id: "m2", type: "paragraph", props: {}, content: [{ type: "text", text: "Короткий ролик о первом уроке.", styles: {} }], children: [] },
        { id: "m3", type: "heading", props: { level: 3 }, content: [{ type: "text", text: "Сцены", styles: {} }], children: [] },
        { id: "m4", type: "pageLink", props: { pageId: "Child" }, children: [] },
      ]) }),
      page("Child", "Сцены", { parentId: "Main", content: JSON.stringify([{ id: "b1", type: "paragraph", content: "текст сцены" }]) }),
      page("Loose", "Отдельно"),
      page("NP", "Мысли", { ownerKind: "note", ownerId: "N" }),
    ],
    settings: { wizardDone: true, appMode: "manage", workspacesEnabled: { notes: true } },
  });
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => js(program.session, "return window.__qnTest.store?.getState().data != null && !!document.querySelector('[data-root-area]');"), "the window did not show");
    await locate(program);
  });
  after(async () => program?.stop());

  test("a task's page opened by its id shows in the task's tab beside its tree", async () => {
    const { session } = program;
    await js(session, "window.dispatchEvent(new CustomEvent('qn-open-page', { detail: { pageId: 'Child' } }));");
    await until(async () => (await shownPage(session)) === "Child", "the task's page did not show in the notes area");
    const rows = await js(session, "return [...document.querySelectorAll('[data-object-pages] [data-page-tree] [data-page-id]')].map((r) => r.dataset.pageId);");
    assert.deepEqual(rows, ["Main", "Child", "Loose"]);
    assert.equal(await js(session, "return document.querySelector('[data-page-trail]').textContent;"), "План›Сцены");
    assert.equal(await js(session, "return document.querySelector('[data-page-title]').value;"), "Сцены");
    await until(() => js(session, "return document.querySelector('[data-page-view] [data-content-type]')?.textContent.includes('текст сцены') === true;"), "the editor did not show the page's text");
    const tab = await state(session, "const ws = d.workspaces.docs; const t = ws.tabs.find((x) => x.id === ws.activeTabId); return [d.workspaces.active, t.kind, t.objectId, t.pageTabId];");
    assert.deepEqual(tab, ["notes", "task", "T", "Child"]);
    await shot(session, "notes-object-pages.png");
  });

  test("the tree switches pages, and a new top-level page stays in the task's tab", async () => {
    const { session } = program;
    await js(session, "document.querySelector('[data-page-tree] [data-page-id=\"Main\"]').click();");
    await until(async () => (await shownPage(session)) === "Main", "a click in the tree did not switch the page");
    const before = await state(session, "return d.pages.length;");
    await js(session, "document.querySelector('[data-new-root-page]').click();");
    await until(async () => (await state(session, "return d.pages.length;")) === before + 1, "no page was made");
    const made = await state(session, "return d.pages[d.pages.length - 1].id;");
    await until(async () => (await shownPage(session)) === made, "the new page is not shown in the task's tab");
    const kinds = await state(session, "const ws = d.workspaces.docs; return ws.tabs.find((x) => x.id === ws.activeTabId).kind;");
    assert.equal(kinds, "task");
  });

  test("a page dragged onto another in the tree moves under it", async () => {
    const { session } = program;
    await js(session, "window.dispatchEvent(new CustomEvent('qn-open-page', { detail: { pageId: 'Main' } }));");
    await until(async () => (await shownPage(session)) === "Main", "the task's page did not show");
    await dragOnto(session, '[data-object-pages] [data-page-id="Loose"]', '[data-object-pages] [data-page-id="Child"]');
    await until(async () => (await state(session, "return d.pages.find((p) => p.id === 'Loose').parentId;")) === "Child", "the dropped page did not move under the other");
  });

  let freeId = null;
  test("the notes home makes a free page whose text, typed just before leaving it, is saved", async () => {
    const { session } = program;
    await showOverview(session);
    await until(() => js(session, "return !!document.querySelector('[data-notes-home]') && !!document.querySelector('[data-notes-navigator]');"), "the notes home did not show");
    await shot(session, "notes-home.png");
    const before = await pageCount(session);
    await js(session, "document.querySelector('[data-home-new-page]').click();");
    await until(async () => (await pageCount(session)) === before + 1, "no page was made");
    const made = await lastPage(session);
    assert.equal(made.ownerKind, null);
    freeId = made.id;
    await until(() => js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === arguments[0] && !!document.querySelector('[data-page-view] .bn-editor [data-content-type]');", freeId), "the new page is not open in its editor");
    await session.findElement(By.css("[data-page-view] .bn-editor .bn-inline-content")).click();
    await session.actions().sendKeys("Список покупок").perform();
    // Leaving the page at once, well within the editor's 800 ms, still hands the text over.
    await js(session, "document.querySelector('[data-nav-home]').click();");
    assert.ok((await lastPage(session)).content.includes("Список покупок"), "the text typed just before leaving was not saved");
  });

  test("a page dropped on another owner's branch asks and moves there on «Перенести»", async () => {
    const { session } = program;
    await js(session, "document.querySelector('[data-nav-branch=\"project:D\"] [role=button]')?.click();");
    await until(() => js(session, "return !!document.querySelector('[data-nav-branch=\"note:N\"] [role=button]');"), "the direction's branch did not open");
    await dragOnto(session, `[data-free-tree="${freeId}"] [data-page-id="${freeId}"]`, '[data-nav-branch="note:N"] [role=button]');
    await until(() => js(session, "return [...document.querySelectorAll('.qn-confirm__ok')].some((b) => b.textContent === 'Перенести');"), "the move was not asked about");
    assert.match(await js(session, "return document.querySelector('.qn-confirm__title').textContent;"), /Перенести в «Идеи»\?/);
    await js(session, "[...document.querySelectorAll('.qn-confirm__ok')].find((b) => b.textContent === 'Перенести').click();");
    await until(async () => (await state(session, "const p = d.pages.find((x) => x.id === arguments[0]); return p.ownerKind + ':' + p.ownerId + ':' + p.parentId;".replace("arguments[0]", JSON.stringify(freeId)))) === "note:N:NP", "the page did not move under the note's main page");
  });

  test("Mod+Z in the notes area undoes a page's creation and Mod+Shift+Z brings it back", async () => {
    const { session } = program;
    await js(session, "document.querySelector('[data-nav-home]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-home-new-page]');"), "the home did not show");
    const before = await pageCount(session);
    await js(session, "document.querySelector('[data-home-new-page]').click();");
    await until(async () => (await pageCount(session)) === before + 1, "no page was made");
    const made = (await lastPage(session)).id;
    await js(session, "document.activeElement?.blur();");
    key("ctrl+z");
    await until(async () => (await pageCount(session)) === before, "Mod+Z did not undo the page's creation");
    key("ctrl+shift+z");
    await until(async () => (await lastPage(session)).id === made, "Mod+Shift+Z did not bring the page back");
  });

  test("a page saved as a template starts a new page from the home", async () => {
    const { session } = program;
    await showOverview(session, "Child");
    await until(() => js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === 'Child' && !!document.querySelector('[data-mention-page=\"Main\"]');"), "the page did not show with its mentions");
    await shot(session, "notes-page-mentions.png");
    await showOverview(session, "Main");
    await until(() => js(session, "return document.querySelectorAll('[data-page-toc] button').length === 2;"), "the page's headings are not listed beside it");
    await shot(session, "notes-page-toc.png");
    await showOverview(session, "Child");
    await until(() => js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === 'Child';"), "the page did not show");
    await js(session, "document.querySelector('[data-page-more]').click();");
    await until(() => js(session, "return !!document.querySelector('[data-page-save-template]');"), "the page menu did not open");
    await js(session, "document.querySelector('[data-page-save-template]').click();");
    await until(async () => (await state(session, "return (d.pageTemplates ?? []).length;")) === 1, "no template was saved");
    const id = await state(session, "return d.pageTemplates[0].id;");
    assert.match(id, /^u:/);
    await js(session, "document.querySelector('[data-nav-home]').click();");
    await until(() => js(session, "return !!document.querySelector(`[data-template=\"${arguments[0]}\"]`);", id), "the template is not offered on the home");
    const before = await pageCount(session);
    await js(session, "document.querySelector(`[data-template=\"${arguments[0]}\"]`).click();", id);
    await until(async () => (await pageCount(session)) === before + 1, "no page was made from the template");
    const made = await lastPage(session);
    assert.equal(made.title, "Сцены");
    assert.ok(made.content.includes("текст сцены"));
  });

  test("the free page keeps its text after a restart", async () => {
    await until(() => pageValue(program.session, "await window.__qnTest.store.settled(); return true;"), "the save did not end");
    await program.stop({ end: true });
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => state(program.session, "return d != null;"), "the window did not show after the restart");
    await locate(program);
    const content = await state(program.session, "return d.pages.find((p) => p.id === arguments[0])?.content ?? null;".replace("arguments[0]", JSON.stringify(freeId)));
    assert.ok(content?.includes("Список покупок"), "the text is gone after the restart");
  });

  test("a pasted web picture becomes a stored copy, a failed one is not tried again, and a loaded one is never fetched", async () => {
    const { session } = program;
    const server = await pictureServer();
    try {
      const blocks = [
        { id: "img0", type: "image", props: { url: server.url("loaded.png"), name: "", caption: "" }, children: [] },
        { id: "par0", type: "paragraph", props: {}, content: [{ type: "text", text: "Картинки", styles: {} }], children: [] },
      ];
      await addFreePage(session, "Web", "Картинки", blocks);
      await openInOverview(session, "Web");
      await session.findElement(By.css('[data-page-view="Web"] [data-id="par0"] .bn-inline-content')).click();
      key("End");

      await pasteHtml(`<img src="${server.url("ok.png")}">`, () =>
        until(async () => (await imageUrls(session, "Web")).some((u) => u.startsWith("local-media://")), "the pasted web picture was not stored"));
      assert.equal(server.hits.get("/ok.png"), 1);

      await pasteHtml(`<img src="${server.url("missing.png")}">`, () => until(() => server.hits.get("/missing.png") === 1, "the second picture was not asked for"));
      await until(() => js(session, "return document.body.textContent.includes('Картинку по адресу скачать не удалось');"), "the failed download was not told");
      // More changes to the page do not ask for it again.
      // Typed through WebDriver: xdotool drops Cyrillic letters on Xvfb.
      await session.actions().sendKeys("ещё").perform();
      await until(async () => (await imageUrls(session, "Web")).includes(server.url("missing.png")), "the failed picture lost its web address");
      assert.equal(server.hits.get("/missing.png"), 1);
      assert.equal(server.hits.get("/loaded.png") ?? 0, 0, "a picture of the loaded page was fetched");
    } finally {
      await server.close();
    }
  });

  test("Enter at the start of a heading adds a paragraph above it, and at its end splits as usual", async () => {
    const { session } = program;
    const blocks = [{ id: "h1", type: "heading", props: { level: 2 }, content: [{ type: "text", text: "Итоги", styles: {} }], children: [] }];
    await addFreePage(session, "Head", "Заголовок", blocks);
    await openInOverview(session, "Head");
    const types = () => js(session, "return [...document.querySelectorAll('[data-page-view=\"Head\"] .bn-block-outer > .bn-block > .bn-block-content')].map((e) => e.dataset.contentType);");
    await session.findElement(By.css('[data-page-view="Head"] [data-id="h1"] .bn-inline-content')).click();
    // The heading is the first block: arrows to the left end at the very start of its text.
    key(...Array(12).fill("Left"));
    key("Return");
    await until(async () => JSON.stringify(await types()) === JSON.stringify(["paragraph", "heading"]), "Enter at the heading's start did not add a paragraph above it");
    assert.equal(await js(session, "return document.querySelector('[data-page-view=\"Head\"] [data-id=\"h1\"]').textContent;"), "Итоги");
    // Now the last block: arrows to the right end at the end of its text.
    key(...Array(12).fill("Right"), "Return");
    await until(async () => JSON.stringify(await types()) === JSON.stringify(["paragraph", "heading", "paragraph"]), "Enter at the heading's end did not split as usual");
  });

  test("a store flush while typing takes the last keystrokes along", async () => {
    const { session } = program;
    // Typed through WebDriver: xdotool drops Cyrillic letters on Xvfb.
    await session.actions().sendKeys("после сброса").perform();
    const content = await pageValue(session, `await window.__qnTest.store.getState().flush();
      return window.__qnTest.store.getState().data.pages.find((p) => p.id === "Head").content;`);
    assert.ok(content.includes("после сброса"), "the flush did not include the text typed just before it");
  });

  test("a dropped picture wider than 2200 px is stored shrunk", async () => {
    const { session } = program;
    const wide = pngOf(3000, 60).toString("base64");
    // Dispatched in the page: the same file dropped from a desktop window (lib/soak.js dragFilesOnto) is
    // taken by the window and inserts nothing into the editor.
    await js(session, `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], "wide.png", { type: "image/png" }));
      const target = document.querySelector('[data-page-view="Head"] [data-id="h1"] .bn-inline-content');
      const r = target.getBoundingClientRect();
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data, clientX: r.left + 10, clientY: r.bottom - 2 }));
      }`, wide);
    await until(async () => (await imageUrls(session, "Head")).some((u) => u.startsWith("local-media://")), "the dropped picture was not stored");
    const width = await until(() => js(session, "const img = document.querySelector('[data-page-view=\"Head\"] img'); return img && img.complete && img.naturalWidth > 0 ? img.naturalWidth : false;"), "the stored picture did not show");
    assert.equal(width, 2200);
  });

  test("a right click in a table cell offers merging and splitting only where they apply", async () => {
    const { session } = program;
    const cells = (...texts) => ({ cells: texts.map((t) => ({ type: "tableCell", props: {}, content: [{ type: "text", text: t, styles: {} }] })) });
    await addFreePage(session, "Table", "Таблица", [{ id: "t1", type: "table", props: {}, content: { type: "tableContent", rows: [cells("Камера", "Свет"), cells("50 мм", "мягкий")] }, children: [] }]);
    await openInOverview(session, "Table");
    const menu = () => js(session, "const m = document.querySelector('[data-table-menu]'); return m ? [m.querySelector('[data-table-merge]').disabled, m.querySelector('[data-table-split]').disabled] : null;");
    /** The screen point of the table cell holding `text`. */
    const cellAt = async (text) => {
      const p = await until(() => js(session, "const td = [...document.querySelectorAll('[data-page-view=\"Table\"] td')].find((e) => e.textContent.includes(arguments[0])); if (!td) return null; const r = td.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };", text), `no cell of ${text}`);
      return { x: win.x + p.x, y: win.y + p.y };
    };
    const cell = await cellAt("Камера");
    await pointer.clickAt(cell);
    await pointer.clickAt(cell, 3);
    await until(async () => (await menu()) !== null, "the table menu did not open");
    assert.deepEqual(await menu(), [true, true], "a single plain cell can be neither merged nor split");
    key("Escape");
    await until(async () => (await menu()) === null, "the table menu did not close");
    // Two cells of a row selected by a drag across them can be merged.
    const other = await cellAt("Свет");
    await pointer.drag(cell.x, cell.y, other.x - cell.x, other.y - cell.y);
    await pointer.clickAt(other, 3);
    await until(async () => (await menu())?.[0] === false, "two selected cells were not offered a merge");
    await js(session, "document.querySelector('[data-table-merge]').click();");
    await until(() => js(session, "return document.querySelector('[data-page-view=\"Table\"] td[colspan=\"2\"]') !== null;"), "the cells were not merged");
  });
});
