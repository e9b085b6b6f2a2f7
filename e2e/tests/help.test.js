// The help centre and the what's-new dialog in the real window, with the
// real keyboard, started once against the updates double: the dialog after
// an update waits for the first-run wizard, the area's guide opens from the
// help menu and keeps the keys to itself, and the release page falls back to
// the built-in history when the service is unreachable.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, readStoredDoc, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { startUpdateDouble } from "../lib/update_double.js";
import { findWindow, until, xdotool } from "../lib/x11.js";

const VERSION = "0.9.296";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const item = (version, notes, released) => ({ version, notes, notes_en: "", released_at: released });

describe("help centre", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-help-"));
  let double;
  let program;
  let session;
  let home;
  const page = (body, ...args) => pageValue(session, body, ...args);
  const value = (expr) => session.executeScript(`return ${expr};`);
  const attr = (sel, name) => value(`document.querySelector(${JSON.stringify(sel)})?.getAttribute(${JSON.stringify(name)}) ?? null`);
  const click = (sel) => page(`document.querySelector(${JSON.stringify(sel)}).click();`);
  const waitFor = (expr, what, ms = 15000) => until(() => value(expr), what, ms);
  const opened = () => value(`[...document.querySelectorAll("[data-relnote]")].map((x) => [x.dataset.relnote, x.hasAttribute("data-open")])`);
  const area = () => value("window.__qnTest.store.getState().data.workspaces.active");
  // Keys through the display reach the window in the order they are pressed:
  // what a key did is read from the state that a later key's effect shows.
  const key = async (combo) => {
    xdotool("key", "--clearmodifiers", combo);
  };
  const openMenuItem = async (id) => {
    await click("[data-help-button]");
    await waitFor(`!!document.querySelector('[data-help-item="${id}"]')`, `the help menu did not show ${id}`);
    await click(`[data-help-item="${id}"]`);
  };

  before(async () => {
    double = await startUpdateDouble();
    double.state.releaseNotes = [
      item("0.9.296", "## Новое\n- Справка по областям", 1760400000),
      item("0.9.290", "ускорен запуск; меньше памяти.", 1759900000),
      item("0.9.285", "## Исправлено\n- Падение при закрытии", 0),
    ];
    home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [{ id: "t1", title: "Ролик" }],
      notes: [],
      settings: { wizardDone: false, seenVersion: "0.9.280", ui: { lang: "ru" }, workspacesEnabled: { notes: true, canvas: true, edit: true, three: true, review: true } },
      workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
    });
    program = await startProgram({ env: { ...home.env, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.caFile } });
    session = program.session;
    await waitForBridge(session);
    await waitFor("!!document.querySelector('[data-root-area]') && !!window.__qnTest.store.getState().data", "the work frame did not show", 30000);
  });
  after(async () => {
    await program?.stop();
    await double?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("after an update the dialog waits for the wizard, shows the missed releases, and «Вся история» opens the history", async () => {
    await waitFor("!!document.querySelector('[data-screen=\"wizard\"]')", "the first-run wizard did not show");
    await sleep(1500);
    assert.equal(await value("!!document.querySelector('[data-whatsnew]')"), false);
    assert.equal(double.state.notesRequests, 0, "no release notes are asked while the wizard is due");

    await click('[data-screen="wizard"] [data-wiz-close]');
    await waitFor("!!document.querySelector('[data-whatsnew]')", "the what's-new dialog did not show");
    assert.deepEqual(await opened(), [["0.9.296", true], ["0.9.290", true], ["0.9.285", true]]);
    assert.match(await value("document.querySelector('[data-whatsnew-line]').textContent"), /Пропущенных выпусков: 3/);

    await click("[data-whatsnew-history]");
    await waitFor(`document.querySelector("[data-help-root]")?.dataset.helpRoot === "whatsnew" && document.querySelector("[data-help-releases]")?.dataset.helpReleases === "service"`,
      "the release page did not show the service's history");
    assert.deepEqual(await opened(), [["0.9.296", true], ["0.9.290", false], ["0.9.285", false]]);
    assert.equal(await value("!!document.querySelector('[data-whatsnew]')"), false);
    assert.equal(await value("window.__qnTest.store.getState().data.settings.seenVersion"), VERSION);
    await page("await window.__qnTest.store.getState().flush();");
    assert.equal(readStoredDoc(home.root).settings.seenVersion, VERSION);
  });

  test("from the 3D area «Справка: 3D» opens its guide, a sub-heading entry scrolls to it, and the keys stay in the overlay", async () => {
    const id = await findWindow(program.pid(), "QN Veduzade");
    xdotool("windowactivate", "--sync", id);
    await key("Escape");
    await waitFor("!document.querySelector('[data-help-root]')", "Escape did not close the help centre");

    await click('[data-area-btn="three"]');
    await until(async () => (await area()) === "three", "the 3D area did not show");
    await click("[data-help-button]");
    await waitFor(`!!document.querySelector('[data-help-item="area"]')`, "the help menu did not open");
    assert.equal(await value(`document.querySelector('[data-help-item="area"]').textContent`), "Справка: 3DF1");
    // From the click to the first frame painted with the overlay.
    const ms = await page(`
      const t0 = performance.now();
      document.querySelector('[data-help-item="area"]').click();
      while (!document.querySelector("[data-help-root]")) await new Promise((r) => requestAnimationFrame(r));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;`);
    console.info(`help: menu click to the overlay's first painted frame ${ms.toFixed(1)} ms`);
    assert.equal(await attr("[data-help-root]", "data-help-root"), "three");

    await click('[data-help-toc="3d-setup-check"]');
    const gap = `(() => { const r = document.querySelector("[data-help-root]"); const a = document.querySelector('[data-help-anchor="3d-setup-check"]');
      return a.getBoundingClientRect().top - r.getBoundingClientRect().top; })()`;
    await until(async () => Math.abs((await value(gap)) - 16) <= 1.5, "the sub-heading did not come 16 px below the top", 5000);
    assert.ok((await value(`document.querySelector("[data-help-root]").scrollTop`)) > 0);

    xdotool("windowactivate", "--sync", id);
    // The page notes what it showed while the help centre was open; Escape comes after both keys and closes it
    // (a palette opened over it would take the Escape instead).
    await page(`window.__underHelp = [];
      const note = () => { if (document.querySelector("[data-help-root]")) window.__underHelp.push([window.__qnTest.store.getState().data.workspaces.active, !!document.querySelector("[data-palette]")]); };
      window.__underHelpWatch = new MutationObserver(note);
      window.__underHelpWatch.observe(document.body, { childList: true, subtree: true, attributes: true });
      note();`);
    await key("alt+2");
    await key("ctrl+k");
    await key("Escape");
    await waitFor("!document.querySelector('[data-help-root]')", "Escape did not close the help centre");
    const underHelp = await value("(window.__underHelpWatch.disconnect(), window.__underHelp)");
    assert.ok(underHelp.every(([a]) => a === "three"), `the area changed under the help centre: ${JSON.stringify(underHelp)}`);
    assert.ok(underHelp.every(([, palette]) => palette === false), `the palette opened under the help centre: ${JSON.stringify(underHelp)}`);
    assert.equal(await area(), "three");
    assert.equal(await value("!!document.querySelector('[data-palette]') || !!document.querySelector('[data-cheat-sheet]')"), false);
    await key("alt+2");
    await until(async () => (await area()) === "notes", "Alt+2 did not work again once help was closed");
  });

  test("«Что нового» shows the service's history, and the built-in release while the service is unreachable", async () => {
    await openMenuItem("changes");
    await waitFor(`document.querySelector("[data-help-releases]")?.dataset.helpReleases === "service"`, "the service's history did not replace the built-in one");
    assert.deepEqual((await opened()).map(([v, open]) => open), [true, false, false]);
    await page(`document.querySelector("[data-help-close]").click();`);

    double.state.down = true;
    const asked = double.state.notesRequests;
    await openMenuItem("changes");
    await waitFor(`document.querySelector("[data-help-root]")?.dataset.helpRoot === "whatsnew"`, "the release page did not open");
    await until(() => double.state.notesRequests > asked, "the release page did not ask the service");
    await sleep(1000);
    assert.equal(await attr("[data-help-releases]", "data-help-releases"), "built-in");
    assert.deepEqual(await opened(), [[VERSION, true]]);
    assert.match(await value(`document.querySelector('[data-relnote="${VERSION}"] [data-relkind="new"]').textContent`), /Справка по областям/);
  });
});
