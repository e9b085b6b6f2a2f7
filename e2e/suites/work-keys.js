// The keys the work areas advertise, pressed as a user presses them: through
// the X server to the focused window. Ctrl+Space opens the task box of quick
// add with its preview in the today and Gantt views, and Enter makes the
// task; Ctrl+Shift+R turns the window into the small reference window and
// back from the manage area too, whose cheat sheet names the key.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pointer, typeText, until, windowManagerRuns, xdotool } from "../lib/x11.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-work-keys-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const pad = (n) => String(n).padStart(2, "0");
const dayAfter = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

const js = (session, body, ...args) => session.executeScript(body, ...args);
const data = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);
const area = (session) => js(session, "return document.querySelector('[data-root-area]')?.dataset.rootArea ?? null;");
const view = (session) => js(session, "return document.querySelector('[data-manage-area]')?.dataset.manageView ?? null;");
// A loaded machine answers a key later than an idle one; the state is waited for, never a time.
const wait = (check, what, timeoutMs = BOUND) => until(check, what, timeoutMs);

const shots = process.env.QN_E2E_SHOTS;
const shot = async (session, name) => {
  if (!shots) return;
  await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  writeFileSync(path.join(shots, name), await session.takeScreenshot(), "base64");
};

describe("the advertised keys of the work areas", { timeout: 300000, skip: !windowManagerRuns() && "no window manager" }, () => {
  let program;
  let session;
  let win;

  before(async () => {
    const place = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [{ id: "g", title: "Съёмка", date: dayAfter(0), estimate: 2 }],
      settings: { wizardDone: true, workspacesEnabled: { notes: true, canvas: true, edit: true, three: true, review: true } },
      workspaces: { active: "manage" },
    });
    program = await suiteProgram({ env: place.env });
    session = program.session;
    await waitForBridge(session);
    await wait(async () => (await view(session)) === "today", "the today view did not show", BOUND);
    win = await findWindow(program.pid(), "QN Veduzade");
    xdotool("windowactivate", "--sync", win);
    await wait(() => xdotool("getactivewindow") === win, "the window did not take the focus");
  });
  after(async () => {
    await program?.stop();
  });

  const showView = async (id, shown) => {
    await js(session, "window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: 'view', id: arguments[0] } }));", id);
    await wait(async () => (await view(session)) === shown, `the ${shown} view did not show`);
  };
  // The task box: its field holds the "/" of task mode and its "Добавить" button is there.
  const taskBox = () =>
    js(session, `const box = document.querySelector('.qn-qa');
      return box ? { text: box.querySelector('input').value, add: box.querySelector('[data-qa-add]')?.textContent ?? null,
        focused: document.activeElement === box.querySelector('input') } : null;`);

  for (const [viewId, shown] of [["view_today", "today"], ["view_timeline", "timeline"]]) {
    test(`Ctrl+Space in the ${shown} view opens the task box with its preview, and Enter makes the task`, async () => {
      await showView(viewId, shown);
      const before = await data(session, "return d.tasks.length;");
      xdotool("key", "--clearmodifiers", "ctrl+space");
      const box = await wait(async () => { const b = await taskBox(); return b?.focused && b; }, "Ctrl+Space opened no task box");
      assert.equal(box.text, "/", "the box did not open in task mode");
      assert.match(box.add, /^Добавить/);
      typeText("монтаж тизера завтра в 14:00 2ч !");
      const preview = await wait(async () => {
        const p = await js(session, "return document.querySelector('.qn-qa [data-qa-preview]')?.textContent ?? null;");
        return p?.includes("14:00–16:00") && p;
      }, "the preview did not show the parsed phrase");
      assert.match(preview, /монтаж тизера/);
      if (shown === "today") await shot(session, "quick-add.png");
      xdotool("key", "--clearmodifiers", "Return");
      await wait(async () => (await js(session, "return document.querySelector('.qn-qa') === null;")), "Enter did not close the box");
      const made = await wait(async () => {
        const tasks = await data(session, "return d.tasks.map((t) => ({ title: t.title, date: t.date, startMin: t.startMin ?? null, endMin: t.endMin ?? null, estimate: t.estimate, important: t.important === true, urgent: t.urgent === true }));");
        return tasks.length === before + 1 && tasks[tasks.length - 1];
      }, "Enter made no task");
      assert.deepEqual(made, { title: "монтаж тизера", date: dayAfter(1), startMin: 840, endMin: 960, estimate: 2, important: true, urgent: false });
    });
  }

  test("«/» typed into the palette opens the task box, not the command box", async () => {
    await showView("view_today", "today");
    xdotool("key", "--clearmodifiers", "ctrl+k");
    await wait(() => js(session, "return !!document.querySelector('[data-palette]');"), "Ctrl+K did not open the palette");
    xdotool("type", "/");
    const box = await wait(async () => { const b = await taskBox(); return b?.focused && b; }, "«/» opened no task box");
    assert.equal(box.text, "/");
    assert.match(box.add, /^Добавить/);
    xdotool("key", "--clearmodifiers", "Escape");
    await wait(() => js(session, "return document.querySelector('.qn-qa') === null;"), "Escape did not close the box");
  });

  test("Ctrl+Shift+R from the manage area makes the small reference window and brings the window back", async () => {
    await showView("view_today", "today");
    const big = geometry(win);
    xdotool("key", "--clearmodifiers", "ctrl+shift+r");
    await wait(() => js(session, "return document.querySelector('[data-ref-mode]') !== null;"), "Ctrl+Shift+R did not enter reference mode");
    await wait(() => { const g = geometry(win); return g.width === 520 && g.height === 420; }, "the window did not become 520 × 420");
    const layout = await js(session, `const header = document.querySelector('.qn-header');
      return { bar: !!document.querySelector('[data-titlebar-brand]'), header: header ? getComputedStyle(header).display : 'none' };`);
    assert.deepEqual(layout, { bar: false, header: "none" });
    await shot(session, "reference-mode.png");
    xdotool("key", "--clearmodifiers", "ctrl+shift+r");
    await wait(() => js(session, "return document.querySelector('[data-ref-mode]') === null;"), "Ctrl+Shift+R did not leave reference mode");
    await wait(() => { const g = geometry(win); return g.width === big.width && g.height === big.height; },
      `the window did not come back to ${big.width} × ${big.height}`);
  });
  // The middle of an element on the screen, for the real pointer.
  const onScreen = async (selector) => {
    const r = await js(session, "const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left + Math.min(r.width / 2, 40), y: r.top + r.height / 2 } : null;", selector);
    assert.ok(r, `${selector} is not shown`);
    const g = geometry(win);
    return { x: g.x + r.x, y: g.y + r.y };
  };

  test("a new notes page's title is typed into cleanly, and «Сохранить как шаблон» saves it with a notice", async () => {
    xdotool("key", "--clearmodifiers", "alt+2");
    await wait(async () => (await area(session)) === "notes", "Alt+2 did not show the notes area");
    await wait(() => js(session, "return !!document.querySelector('[data-home-new-page]');"), "the notes home did not show");
    const before = await data(session, "return d.pages.length;");
    await pointer.clickAt(await onScreen("[data-home-new-page]"));
    const id = await wait(async () => data(session, `return d.pages.length === ${before + 1} && d.pages[d.pages.length - 1].id;`), "«+ Страница» made no page");
    await wait(() => js(session, "return document.querySelector('[data-page-view]')?.dataset.pageView === arguments[0] && !!document.querySelector('[data-page-title]');", id),
      "the new page did not show");
    assert.equal(await js(session, "return document.querySelector('[data-page-title]').value;"), "Новая страница");
    await pointer.clickAt(await onScreen("[data-page-title]"));
    await wait(() => js(session, "return document.activeElement?.matches('[data-page-title]') === true;"), "a click did not put the focus in the title");
    typeText("Бриф: монтаж тизера");
    await wait(async () => (await data(session, `return d.pages.find((p) => p.id === ${JSON.stringify(id)}).title;`)) === "Бриф: монтаж тизера",
      "the typed title did not replace the default one");
    await shot(session, "notes-page.png");

    // The header settles after the rename ("Сохраняю…" comes and goes), so the button is found again for a
    // second click as a user would, if the first landed where it had been.
    const boxes = [];
    for (let i = 0; i < 3; i++) {
      const at = await onScreen("[data-page-more]");
      boxes.push(at);
      await pointer.clickAt(at);
      const open = await until(() => js(session, "return !!document.querySelector('[data-page-save-template]');"), "menu", 3000).catch(() => false);
      if (open) break;
      assert.ok(i < 2, `the page menu did not open; the button was at ${JSON.stringify(boxes)}`);
    }
    await pointer.clickAt(await onScreen("[data-page-save-template]"));
    await wait(async () => (await data(session, "return (d.pageTemplates ?? []).map((x) => x.title).join('|');")) === "Бриф: монтаж тизера", "no template was saved");
    const notice = await wait(() => js(session, "const n = document.querySelector('.qn-notice'); return n && n.getBoundingClientRect().height > 0 && n.textContent;"),
      "no notice told of the saved template");
    assert.match(notice, /Шаблон «Бриф: монтаж тизера» сохранён/);
    await shot(session, "notes-template-saved.png");
    xdotool("key", "--clearmodifiers", "alt+1");
    await wait(async () => (await area(session)) === "manage", "Alt+1 did not show the manage area");
  });
});
