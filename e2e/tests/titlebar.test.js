// The program's own title bar, driven with the real pointer under the
// display's window manager: the window buttons minimise, maximise, restore
// and close the window, the drag area moves it and a double click on it
// toggles maximising. What counts is what the window manager did, read from
// the X server, and what the program reports back to the page.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, startProgram, waitForBridge, invokeValue, pageValue, processEnded, readStoredDoc } from "../lib/session.js";
import { findWindow, geometry, mapped, netState, pointer, screenSize, until, windowManagerRuns, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-titlebar-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// A storage root with a finished first run, in the given application mode.
function storage(name, appMode) {
  const root = path.join(scratch, name, "root");
  const config = path.join(scratch, name, "config");
  mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
  mkdirSync(path.join(root, "backups"), { recursive: true });
  writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
  const doc = { schemaVersion: 19, tasks: [], settings: { wizardDone: true, appMode } };
  writeFileSync(path.join(root, "kestrix.json"), JSON.stringify(doc));
  return { root, env: { XDG_CONFIG_HOME: config } };
}

const page = pageValue;
const invoke = invokeValue;

// Records every command the page sends, in window.__sent. The handler object
// is kept referenced: a wrapper the page does not hold may be replaced by a
// fresh one, which would drop the spy.
const spyCommands = (session) => page(session, `
  const handler = window.webkit.messageHandlers.qn;
  window.__qnHandler = handler;
  const real = handler.postMessage.bind(handler);
  window.__sent = [];
  const spy = (message) => {
    window.__sent.push(message.cmd);
    return real(message);
  };
  Object.defineProperty(handler, "postMessage", { configurable: true, writable: true, value: spy });
  return window.webkit.messageHandlers.qn.postMessage === spy;`);
const sent = (session, cmd) => session.executeScript("return window.__sent.filter((c) => c === arguments[0]).length;", cmd);

const CSS = {
  button: (label) => `[data-titlebar-buttons] button[aria-label="${label}"]`,
  middle: "[data-titlebar-buttons] button:nth-child(2)",
};

// A page point on the screen: the window's place plus the point in the page.
function toScreen(id, point) {
  const g = geometry(id);
  return { x: g.x + point.x * point.scale, y: g.y + point.y * point.scale };
}

// The centre of the element.
async function onScreen(session, id, css) {
  const point = await session.executeScript(`
    const el = document.querySelector(arguments[0]);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, scale: window.devicePixelRatio };`, css);
  assert.ok(point, `no ${css} in the page`);
  return toScreen(id, point);
}

// A point of the bar's free drag area: between the brand and the buttons,
// and nothing else on top of it there.
async function dragSpot(session, id) {
  const point = await session.executeScript(`
    const bar = document.querySelector("header[data-win-drag]");
    if (!bar) return null;
    const brand = bar.querySelector("[data-titlebar-brand]").getBoundingClientRect();
    const buttons = bar.querySelector("[data-titlebar-buttons]").getBoundingClientRect();
    const box = bar.getBoundingClientRect();
    const x = (brand.right + buttons.left) / 2;
    const y = box.top + box.height / 2;
    const hit = document.elementFromPoint(x, y);
    const free = hit && bar.contains(hit) && !hit.closest("button, a, input, [data-titlebar-brand], [data-titlebar-buttons]");
    return free ? { x, y, scale: window.devicePixelRatio } : null;`);
  assert.ok(point, "the title bar has no free drag area between the brand and the buttons");
  return toScreen(id, point);
}

async function open(env) {
  const program = await startProgram({ env });
  await waitForBridge(program.session);
  // The frame shows before the document is read; edits need the document.
  await program.session.wait(
    () => program.session.executeScript("return !!document.querySelector('[data-titlebar-buttons]') && !!window.__qnTest.store.getState().data;"),
    30000, "the title bar or the document did not show");
  const pid = program.pid();
  assert.ok(pid, "the program's process was not found");
  return { ...program, pid, id: await findWindow(pid, "^QN Veduzade$") };
}

const tooltip = (session) => session.executeScript(`return document.querySelector(arguments[0]).title;`, CSS.middle);
const maximized = (session) => invoke(session, "plugin:window|is_maximized");
const MAX = ["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"];

// Maximised as the window manager, the program and the button see it.
async function expectMaximized(session, id) {
  const screen = screenSize();
  await until(async () => (await maximized(session)) === true, "the program does not report the window maximised");
  await until(() => MAX.every((s) => netState(id).includes(s)), "the window manager did not maximise the window");
  await until(() => {
    const g = geometry(id);
    return g.x === 0 && g.y === 0 && g.width === screen.width && g.height === screen.height && g;
  }, "the maximised window does not cover the screen");
  await until(async () => (await tooltip(session)) === "Восстановить", "the middle button does not offer restoring");
  assert.equal((await session.executeScript("return document.querySelectorAll('[data-resize]').length;")), 0,
    "the resize handles stay on a maximised window");
}

// Back to the size and place it had before.
async function expectRestored(session, id, former) {
  await until(async () => (await maximized(session)) === false, "the program still reports the window maximised");
  await until(() => !MAX.some((s) => netState(id).includes(s)), "the window manager kept the window maximised");
  await until(() => {
    const g = geometry(id);
    return g.x === former.x && g.y === former.y && g.width === former.width && g.height === former.height;
  }, `the window did not come back to ${JSON.stringify(former)}: ${JSON.stringify(geometry(id))}`);
  await until(async () => (await tooltip(session)) === "Развернуть", "the middle button does not offer maximising");
}

describe("title bar in the real window", { timeout: 300000 }, () => {
  let program;
  let session;
  let id;

  before(async () => {
    assert.ok(windowManagerRuns(), "no window manager runs on the display; scripts/run-e2e starts one");
    program = await open(storage("window", "manage").env);
    ({ session, id } = program);
    // A known place with room around it for the drag.
    xdotool("windowmove", "--sync", id, 60, 40);
    await until(() => geometry(id).x === 60 && geometry(id).y === 40, "the window did not move to its start place");
    assert.equal(await spyCommands(session), true);
  });

  after(async () => {
    await program?.stop();
  });

  test("the maximise button maximises, and pressed again restores size and place", async () => {
    const former = geometry(id);
    assert.equal(await maximized(session), false);
    assert.equal(await tooltip(session), "Развернуть");

    await pointer.clickAt(await onScreen(session, id, CSS.button("Развернуть")));
    await expectMaximized(session, id);
    // The button has moved with the window's right edge.
    await pointer.clickAt(await onScreen(session, id, CSS.button("Восстановить")));
    await expectRestored(session, id, former);

    assert.equal(await sent(session, "plugin:window|toggle_maximize"), 2);
    assert.equal(await sent(session, "plugin:window|start_dragging"), 0, "a button click started a drag");
  });

  test("a double click on the drag area toggles maximising", async () => {
    const former = geometry(id);
    const asked = await sent(session, "titlebar_double_click_action");
    const spot = await dragSpot(session, id);
    pointer.moveTo(spot.x, spot.y);
    pointer.doubleClick();
    await expectMaximized(session, id);
    assert.equal(await sent(session, "titlebar_double_click_action"), asked + 1, "the system preference was not asked");

    const again = await dragSpot(session, id);
    pointer.moveTo(again.x, again.y);
    pointer.doubleClick();
    await expectRestored(session, id, former);
    assert.equal(await sent(session, "titlebar_double_click_action"), asked + 2);
  });

  test("pressing on the drag area and moving the pointer moves the window with it", async () => {
    const start = geometry(id);
    const drags = await sent(session, "plugin:window|start_dragging");
    const spot = await dragSpot(session, id);
    await pointer.drag(spot.x, spot.y, 200, 120);
    const moved = await until(() => {
      const g = geometry(id);
      return Math.abs(g.x - start.x - 200) <= 3 && Math.abs(g.y - start.y - 120) <= 3 && g;
    }, `the window did not follow the pointer from ${JSON.stringify(start)}: ${JSON.stringify(geometry(id))}`);
    assert.equal(await sent(session, "plugin:window|start_dragging"), drags + 1);
    assert.equal(moved.width, start.width);
    assert.equal(moved.height, start.height);
    assert.equal(await maximized(session), false);
    // The program reads the new place back as the window manager has it.
    const { x, y } = await invoke(session, "plugin:window|outer_position");
    assert.deepEqual({ x, y }, { x: moved.x, y: moved.y });
  });

  test("the minimise button iconifies the window, and activating it shows it again", async () => {
    await pointer.clickAt(await onScreen(session, id, CSS.button("Свернуть")));
    await until(() => netState(id).includes("_NET_WM_STATE_HIDDEN"), "the window manager did not iconify the window");
    await until(() => !mapped(id), "the iconified window is still shown");
    await until(async () => (await invoke(session, "plugin:window|is_minimized")) === true,
      "the program does not report the window minimised");

    xdotool("windowactivate", "--sync", id);
    await until(() => !netState(id).includes("_NET_WM_STATE_HIDDEN"), "the window stayed iconified");
    await until(() => mapped(id), "the window did not show again");
    await until(async () => (await invoke(session, "plugin:window|is_minimized")) === false,
      "the program still reports the window minimised");
    assert.equal(await maximized(session), false);
  });
});

describe("the title bar's close button", { timeout: 120000 }, () => {
  test("in design mode runs the exit flow: pending edits are saved and the program ends", async () => {
    const { root, env } = storage("close", "design");
    const program = await open(env);
    try {
      const { session, id, pid } = program;
      await page(session, `
        const s = window.__qnTest.store.getState();
        s.persist({ ...s.data, tasks: [{ id: "late", title: "Перед закрытием" }] });
        return true;`);
      assert.deepEqual(readDoc(root).tasks, []);
      await pointer.clickAt(await onScreen(session, id, CSS.button("Закрыть")));
      await until(() => processEnded(pid), "the program did not end", 10000);
      assert.deepEqual(readDoc(root).tasks.map((t) => t.id), ["late"]);
    } finally {
      await program.stop();
    }
  });
});

const readDoc = readStoredDoc;

