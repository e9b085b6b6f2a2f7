// The first project of a new user, in the real window on a fresh profile
// (a home with no documents folder): the wizard proposes the default place,
// the page keeps painting behind the GTK folder dialog, Ctrl+Alt+N and Enter
// make the project there, the work file is named as the preview says, and a
// place that cannot be made is told in the dialog, which keeps what was
// typed. Then the window's last size, restored after the program was killed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, painted, screenshot, startProgram, stretched, waitForBridge } from "../lib/session.js";
import { activate, findWindow, geometry, pickInDialog, typeWatched, until, visibleWindows, waitForDialog, xdotool } from "../lib/x11.js";

const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-first-project-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// One pixel of the display as [r, g, b].
function pixel(x, y) {
  const out = execFileSync("ffmpeg", ["-v", "error", "-f", "x11grab", "-video_size", "1x1", "-i", `${process.env.DISPLAY}+${x},${y}`,
    "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", "pipe:1"]);
  return [...out.subarray(0, 3)];
}

describe("the first project on a fresh profile", { timeout: 600000 }, () => {
  const store = path.join(scratch, "store");
  let program;
  let session;
  let home;
  let win;
  const value = (expr) => session.executeScript(`return ${expr};`);
  const page = (body, ...args) => pageValue(session, body, ...args);
  const click = (sel) => page(`document.querySelector(${JSON.stringify(sel)}).click();`);
  const waitFor = (expr, what, ms = 20000) => until(() => value(expr), what, ms);
  const state = (body) => page(`const d = window.__qnTest.store.getState().data; ${body}`);
  const focus = async () => {
    xdotool("windowactivate", "--sync", win);
    await until(() => xdotool("getactivewindow") === win, "the window did not take the focus");
  };
  const shot = async (name) => {
    if (!SHOTS) return;
    mkdirSync(SHOTS, { recursive: true });
    await screenshot(SHOTS, name);
  };
  // Ctrl+Alt+N, a name typed, the dialog as it then stands.
  const openNewProject = async (name) => {
    await focus();
    if (await value("!!document.querySelector('[data-new-project]')")) {
      xdotool("key", "--clearmodifiers", "Escape");
      await waitFor("!document.querySelector('[data-new-project]')", "an earlier dialog did not close");
    }
    xdotool("key", "--clearmodifiers", "ctrl+alt+n");
    await waitFor("!!document.querySelector('[data-new-project]')", "Ctrl+Alt+N did not open the new-project dialog");
    await waitFor("document.activeElement?.matches('[data-np-name]') ?? false", "the caret is not in the project's name");
    await typeWatched(name, () => value("document.querySelector('[data-np-name]').value"));
    await waitFor(`document.querySelector('[data-np-name]').value === ${JSON.stringify(name)}`, `the name ${name} was not typed`).catch(async (e) => {
      throw new Error(`${e.message}: the field holds ${JSON.stringify(await value("document.querySelector('[data-np-name]').value"))}`);
    });
    await waitFor("!!document.querySelector('[data-np-preview]')?.dataset.npPreview", "the preview did not learn the free folder name");
  };

  before(async () => {
    mkdirSync(store, { recursive: true });
    program = await startProgram();
    session = program.session;
    home = program.home;
    await waitForBridge(session);
    win = await findWindow(program.pid(), "QN Veduzade");
  });
  after(async () => {
    await program?.stop();
  });

  test("the wizard proposes the default place and the page keeps painting behind its folder dialog", async () => {
    const proposed = path.join(home, "Documents", "QN Veduzade");
    assert.equal(existsSync(path.join(home, "Documents")), false, "the profile is not fresh");
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'welcome'", "the wizard did not show", 30000);
    await click("[data-wiz-next]");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'folder'", "the folder step did not show");
    await waitFor(`document.querySelector('[data-wiz-path="projects"]')?.textContent === ${JSON.stringify(proposed)}`, "the default place was not proposed");
    // The backup switch is the theme's, not the browser's box.
    assert.equal(await value("getComputedStyle(document.querySelector('[data-wiz-backup]')).appearance"), "none");
    await shot("first-project-01-wizard-folder");

    await click('[data-wiz-browse="projects"]');
    const dialog = await waitForDialog("Папка для новых проектов");
    // A change of the page beside the dialog reaches the screen while the dialog is open.
    const at = geometry(win);
    const x = at.x + 40;
    const y = at.y + Math.round(at.height / 2);
    const d = geometry(dialog);
    assert.ok(x < d.x || x >= d.x + d.width, "the probe lies under the dialog");
    await page(`const m = document.createElement('div'); m.id = 'qn-paint-probe';
      m.style.cssText = 'position:fixed;left:10px;top:0;width:60px;height:100%;background:rgb(255,0,255);z-index:2147483647';
      document.body.append(m); return true;`);
    await until(() => { const [r, g, b] = pixel(x, y); return r > 230 && g < 30 && b > 230; }, "the page did not paint while the dialog was open", stretched(60000));
    await shot("first-project-02-folder-dialog");
    await page("document.getElementById('qn-paint-probe').remove(); return true;");
    await activate(dialog);
    xdotool("key", "--clearmodifiers", "Escape");
    await until(async () => !(await visibleWindows()).has(dialog), "the folder dialog did not close", stretched(60000));
    assert.equal(await value(`document.querySelector('[data-wiz-path="projects"]')?.textContent`), proposed);

    await click('[data-wiz-browse="storage"]');
    await pickInDialog("Папка хранилища приложения", store);
    await waitFor(`document.querySelector('[data-wiz-path="storage"]')?.textContent === ${JSON.stringify(store)}`, "the storage folder did not show");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep !== 'folder'", "the wizard did not leave the folder step");
    for (let i = 0; i < 4 && (await value("!!document.querySelector('[data-screen=\"wizard\"]')")); i += 1) {
      await waitFor("!document.querySelector('[data-wiz-next]')?.disabled", "the wizard's next step stayed closed", 30000);
      await click("[data-wiz-next]");
      await painted(session);
    }
    await waitFor("!!window.__qnTest.store.getState().data && !document.querySelector('[data-screen=\"wizard\"]')", "the document did not load", 30000);
  });

  test("Ctrl+Alt+N and Enter make the first project in the proposed place", async () => {
    const proposed = path.join(home, "Documents", "QN Veduzade");
    await openNewProject("Первый проект");
    assert.equal(await value("document.querySelector('[data-np-dir]').textContent"), proposed);
    const preview = await value("document.querySelector('[data-np-preview]').textContent");
    assert.equal(preview, path.join(proposed, "Первый проект", "Первый проект.qnd"));
    // The marker holds the whole dialog, its footer's buttons too.
    assert.equal(await value("!!document.querySelector('[data-new-project] [data-np-create]')"), true);
    await shot("first-project-03-new-project");
    xdotool("key", "--clearmodifiers", "Return");
    await waitFor("!document.querySelector('[data-new-project]')", "the dialog did not close after «Создать»", 30000);
    const unit = await state("return d.units.find((u) => u.name === 'Первый проект') ?? null;");
    assert.ok(unit, "no project was added");
    assert.equal(unit.file, preview);
    await until(() => existsSync(preview), "the work file was not written where the preview said", 20000);
    assert.deepEqual(await value("window.__qnTest.browserDialogs"), []);
  });

  test("a name with separators and wildcards reaches the disk as the preview shows it", async () => {
    const name = "Тизер: «Весна»/../*?";
    await openNewProject(name);
    const preview = await value("document.querySelector('[data-np-preview]').textContent");
    assert.equal(path.basename(preview), "Тизер_ «Весна»_..___.qnd");
    assert.equal(path.basename(path.dirname(preview)), "Тизер_ «Весна»_..___");
    xdotool("key", "--clearmodifiers", "Return");
    await waitFor("!document.querySelector('[data-new-project]')", "the dialog did not close", 30000);
    const unit = await state(`return d.units.find((u) => u.name === ${JSON.stringify(name)}) ?? null;`);
    assert.equal(unit?.file, preview);
    await until(() => existsSync(preview), "the work file is not where the preview said", 20000);
  });

  test("a default place that cannot be made is told in the dialog, which keeps the typed name", async () => {
    const documents = path.join(home, "Documents");
    rmSync(documents, { recursive: true, force: true });
    writeFileSync(documents, "not a folder");
    await openNewProject("Второй проект");
    xdotool("key", "--clearmodifiers", "Return");
    await waitFor("!!document.querySelector('[data-np-error]')", "no error was shown in the dialog", 30000);
    const error = await value("document.querySelector('[data-np-error]').textContent");
    assert.ok(error.startsWith(`Не вышло завести папку для новых проектов ${path.join(documents, "QN Veduzade")}: `), error);
    assert.equal(await value("document.querySelector('[data-np-name]').value"), "Второй проект");
    assert.equal(await value("!!document.querySelector('[data-new-project]')"), true);
    assert.deepEqual(await value("window.__qnTest.browserDialogs"), []);
    await shot("first-project-04-place-refused");
    await focus();
    xdotool("key", "--clearmodifiers", "Escape");
    await waitFor("!document.querySelector('[data-new-project]')", "Escape did not close the dialog");
  });
});

describe("the window's last size", { timeout: 300000 }, () => {
  const config = path.join(scratch, "config");
  const stateFile = path.join(config, "com.vestra.kestrixapp", ".window-state.json");
  const saved = () => {
    try {
      return JSON.parse(readFileSync(stateFile, "utf8")).main ?? null;
    } catch {
      return null;
    }
  };
  let program;
  after(async () => {
    await program?.stop();
  });

  test("comes back after the program was killed", async () => {
    mkdirSync(config, { recursive: true });
    program = await startProgram({ env: { XDG_CONFIG_HOME: config } });
    await waitForBridge(program.session);
    const first = await findWindow(program.pid(), "QN Veduzade");
    xdotool("windowsize", "--sync", first, 1100, 700);
    await until(() => { const s = saved(); return s?.width === 1100 && s?.height === 700; }, "the new size was not saved while the program ran", 15000);
    process.kill(program.pid(), "SIGKILL");
    await program.stop();

    program = await startProgram({ env: { XDG_CONFIG_HOME: config } });
    await waitForBridge(program.session);
    const again = await findWindow(program.pid(), "QN Veduzade");
    const { width, height } = geometry(again);
    assert.deepEqual({ width, height }, { width: 1100, height: 700 });
  });
});
