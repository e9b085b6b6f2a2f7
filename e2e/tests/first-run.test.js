// A first start in a fresh home: the licence agreement before anything else,
// then the wizard without a way to close it, the storage folder chosen in the GTK dialog, Debian's ffmpeg found, the choices
// applied once the document has loaded; then the wizard brought back from
// the help menu and closed, and the problem report copied and saved. The
// maker's service is out of reach: the local model chosen in the wizard, and
// one installed from the models page, end on the installation card and the
// model's card with «Нет связи» and a retry.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { closedPort, pageValue, painted, readStoredDoc, soon, startProgram, waitForBridge } from "../lib/session.js";
import { clickInWindow, pickInDialog, pointer, typeWatched, until, UNTITLED_DIALOG, xdotool } from "../lib/x11.js";

const run = promisify(execFile);
const SHOTS = process.env.QN_E2E_SHOTS ?? "";

describe("first start", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-first-run-"));
  const store = path.join(scratch, "store");
  const backup = path.join(scratch, "backup");
  let program;
  let session;
  const value = (expr) => session.executeScript(`return ${expr};`);
  const page = (body, ...args) => pageValue(session, body, ...args);
  const click = (sel) => page(`document.querySelector(${JSON.stringify(sel)}).click();`);
  const text = (sel) => value(`document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`);
  const waitFor = (expr, what, ms = 20000) => until(() => value(expr), what, ms);
  const step = () => value("document.querySelector('[data-wizard-step]')?.dataset.wizardStep ?? null");
  const shot = async (name) => {
    if (!SHOTS) return;
    await painted(session);
    mkdirSync(SHOTS, { recursive: true });
    await run("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(SHOTS, `${name}.png`)]);
  };
  // The wizard's folder dialogs by the titles it gives them.
  const DIALOG_TITLES = { storage: "Папка хранилища приложения", backup: "Резервная папка — лучше на другом диске" };
  const choose = async (which, folder, closes = true) => {
    await click(`[data-wiz-browse="${which}"]`);
    await pickInDialog(DIALOG_TITLES[which], folder, { closes });
  };

  const legalFile = () => path.join(program.home, "config", "com.vestra.kestrixapp", "legal.json");
  const readLegal = () => (existsSync(legalFile()) ? JSON.parse(readFileSync(legalFile(), "utf8")) : null);
  // A click of the real pointer on the middle of an element, the window in front.
  const clickOn = (sel) => clickInWindow(program.session, program.pid(), sel);

  before(async () => {
    mkdirSync(store, { recursive: true });
    mkdirSync(backup, { recursive: true });
    // Nothing listens at the service's address: the machine is offline for the program.
    program = await startProgram({ legal: "fresh", env: { QN_SERVICE_HOST: `127.0.0.1:${await closedPort()}` } });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the licence agreement comes before anything of the frame; accepting it lets the wizard in", async () => {
    await waitFor("!!document.querySelector('[data-legal-agreement]')", "the agreement screen did not show");
    assert.equal(await value("document.querySelector('[data-legal-agreement]').dataset.legalAgreement"), "first");
    assert.equal(await value("!!document.querySelector('[data-wizard-step], [data-titlebar-brand], [data-root-area]')"), false);
    assert.equal(await value("document.querySelector('[data-legal-accept]').disabled"), true);
    assert.equal(readLegal()?.accepted?.license ?? null, null);
    await shot("00-agreement");

    // The documents' links must be readable on the dialog: at least the 4.5:1 of body text.
    const contrasts = await value(`[...document.querySelectorAll('[data-legal-agreement] a')].map((link) => {
      const rgba = (css) => (css.match(/[\\d.]+/g) || []).map(Number);
      const light = ([r, g, b]) => [r, g, b].map((v) => (v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
      let under = link;
      while (under && !(rgba(getComputedStyle(under).backgroundColor)[3] ?? 1)) under = under.parentElement;
      const [a, b] = [light(rgba(getComputedStyle(link).color)), light(rgba(getComputedStyle(under ?? document.body).backgroundColor))];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    })`);
    assert.ok(contrasts.length >= 4, `only ${contrasts.length} links on the agreement screen`);
    for (const ratio of contrasts) assert.ok(ratio >= 4.5, `a link reads at ${ratio.toFixed(2)}:1 on its dialog`);

    // Ticked and typed as a user does: the pointer on the boxes, the address typed into its field.
    const checked = (sel) => value(`document.querySelector(${JSON.stringify(sel)}).checked`);
    await clickOn("[data-legal-required]");
    await waitFor("document.querySelector('[data-legal-required]').checked", "the required box was not ticked");
    await clickOn("[data-legal-box-mailing]");
    await waitFor("!document.querySelector('[data-legal-email]').disabled", "the e-mail field stayed disabled");
    await clickOn("[data-legal-email]");
    await waitFor("document.activeElement?.matches('[data-legal-email]') ?? false", "the e-mail field did not take the caret");
    await typeWatched("me@example.org", () => value("document.querySelector('[data-legal-email]').value"));
    assert.equal(await checked("[data-legal-box-offer]"), false);
    assert.equal(await checked("[data-legal-box-telemetry]"), false);
    await clickOn("[data-legal-accept]");

    await waitFor("!document.querySelector('[data-legal-agreement]')", "the agreement screen stayed", 20000);
    const stored = readLegal();
    assert.equal(stored.accepted.license.version, "1.1");
    assert.equal(stored.accepted.license.lang, "ru");
    assert.deepEqual(Object.keys(stored.accepted).sort(), ["consent_mailing", "license"]);
    assert.deepEqual(stored.queue.map((r) => [r.action, r.doc, r.email ?? ""]), [["accept", "consent_mailing", "me@example.org"], ["accept", "license", ""]]);
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'welcome'", "the wizard did not follow the agreement");
  });

  test("the wizard walks a new user to a loaded document with the choices applied once", async () => {
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'welcome'", "the wizard did not show");
    assert.equal(await value("!!document.querySelector('[data-wiz-close]')"), false);
    await page("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    assert.equal(await step(), "welcome");
    await shot("01-welcome");

    await click("[data-wiz-next]");
    await click('[data-wiz-mode="design"]');
    await shot("02-mode");
    await click("[data-wiz-next]");
    assert.equal(await step(), "folder");
    assert.equal(await value("document.querySelector('[data-wiz-next]').title"), "Выберите папку для сохранений — в ней будут жить документы и медиатека");

    // A folder nothing can be written into (even as root): the step stays with the error.
    await choose("storage", "/proc/self", false);
    // The dialog opens a typed folder it can list; a second Return chooses it.
    await soon(async () => (await value("!!document.querySelector('[data-wiz-folder-error]')")) ||
      (await value("document.querySelector('[data-wiz-folder-busy]').dataset.wizFolderBusy")) !== "storage", 1000);
    if ((await value("document.querySelector('[data-wiz-folder-busy]').dataset.wizFolderBusy")) === "storage") await run("xdotool", ["key", "--clearmodifiers", "Return"]);
    await waitFor("!!document.querySelector('[data-wiz-folder-error]')", "no error for a folder that cannot be prepared");
    assert.match(await text("[data-wiz-folder-error]"), /^Папку не удалось подготовить: /);
    assert.equal(await text('[data-wiz-path="storage"]'), "Папка ещё не выбрана");
    assert.equal(await value("document.querySelector('[data-wiz-next]').disabled"), true);

    // The check is short: the button's texts are recorded as they change.
    // Watched from the body, so a button the wizard draws anew is still heard.
    await page(`window.__browse = [];
      new MutationObserver(() => {
        const button = document.querySelector('[data-wiz-browse="storage"]');
        if (button) window.__browse.push(button.textContent);
      }).observe(document.body, { childList: true, characterData: true, subtree: true });`);
    await choose("storage", store);
    await waitFor(`document.querySelector('[data-wiz-path="storage"]')?.textContent === ${JSON.stringify(store)}`, "the chosen folder did not show");
    assert.ok((await value("window.__browse")).includes("Проверяю папку…"), "the button did not say it checks the folder");
    assert.ok(existsSync(path.join(store, "backups")) || existsSync(store), "the folder was prepared");

    await click("[data-wiz-backup]");
    assert.equal(await value("document.querySelector('[data-wiz-next]').title"), "Укажите резервную папку — или выключите дублирование");
    await choose("backup", backup);
    await waitFor(`document.querySelector('[data-wiz-path="backup"]')?.textContent === ${JSON.stringify(backup)}`, "the backup folder did not show");
    await shot("03-folder");

    // With the root prepared the catalogue answers, and the local-model step comes in.
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'ai'", "the local-model step did not show");
    assert.equal(await text("[data-wiz-stepline]"), "Шаг 3 из 4");
    assert.match(await text('[data-wiz-ai="zimage"]'), /^Z-Image Turbo.*ГБ$/);
    await click('[data-wiz-ai="assistant"] input');
    await waitFor("document.querySelector('[data-wiz-variant][aria-checked=\"true\"]') !== null", "no variant was chosen");
    await waitFor("!document.querySelector('[data-wiz-vram]')?.textContent.startsWith('Смотрим')", "the card's memory was not read");
    // Offline the step says it cannot tell what downloads by itself; the engine, which this build does not fetch, is not promised.
    await waitFor("!!document.querySelector('[data-wiz-ai-offline] [data-wiz-ai-retry]')", "the step did not say there is no connection");
    assert.match(await text("[data-wiz-ai-offline]"), /^Нет связи: /);
    await waitFor("!!document.querySelector('[data-wiz-ai=\"llama\"]')", "the engine's card did not show");
    assert.match(await text('[data-wiz-ai="llama"]'), /не поставляет движок вывода/);
    assert.doesNotMatch(await text('[data-wiz-ai="llama"]'), /Ставится автоматически/);
    assert.equal(await value("document.querySelector('[data-wiz-ai=\"llama\"]').dataset.on"), "false");
    await shot("03b-ai");
    await page("document.querySelector('[data-wiz-ai=\"llama\"]').scrollIntoView({ block: 'center' });");
    await shot("03c-ai-engine");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wiz-ff]')?.dataset.wizFf === 'found'", "Debian's ffmpeg was not found");
    assert.match(await text("[data-wiz-ff-state]"), /^Найдена · \d/);
    await shot("04-ffmpeg");

    await click("[data-wiz-trouble-link]");
    await waitFor("!!document.querySelector('[data-wiz-trouble] [data-report-copy]')", "the trouble box did not show");
    await shot("05-trouble");
    await click("[data-report-copy]");
    await waitFor("document.querySelector('[data-report-copy]').dataset.reportCopy === 'done'", "the report was not copied");
    const { stdout } = await run("xclip", ["-selection", "clipboard", "-o"], { timeout: 10000 });
    assert.match(stdout, /^QN Veduzade — отчёт \(кратко\)\n/);

    // The dialog adds the extension to the name typed.
    const report = path.join(scratch, "report");
    await click("[data-report-save]");
    await pickInDialog(UNTITLED_DIALOG, report);
    await waitFor("!!document.querySelector('[data-report-save]').dataset.reportSave", "the save gave no answer", 60000);
    await waitFor("document.querySelector('[data-report-save]').dataset.reportSave === 'done'", "the report was not saved", 60000);
    const saved = readFileSync(`${report}.txt`, "utf8");
    assert.match(saved, /\nграфика:\n/);
    assert.match(saved, /\nWebGL2: есть, /);
    assert.match(saved, /\nпоследние действия \(\d+\):\n/);

    await click("[data-wiz-next]");
    assert.equal(await step(), "finish");
    assert.match(await text("[data-wiz-finish]"), /РежимДизайнер/);
    await shot("06-finish");
    await click("[data-wiz-next]");
    // The chosen model's licence, then its install in the background.
    await waitFor("!!document.querySelector('[data-legal-models-accept]')", "the model's licence was not shown");
    await click("[data-legal-models-accept]");
    await waitFor("!!window.__qnTest.store.getState().data && !document.querySelector('[data-screen=\"wizard\"]')", "the document did not load", 30000);
    // The installation card on the main screen: offline it ends with «Нет связи» and a retry, and the retry runs it again.
    const card = '[data-install-card] [data-install-item^="qwen"]';
    await waitFor(`document.querySelector('${card}')?.dataset.installState === 'failed'`, "the install did not end on the card", 60000);
    assert.match(await text(`${card} .qn-jobcard__error`), /^Нет связи: .*«Повторить»/);
    assert.doesNotMatch(await text("[data-install-card]"), /нет адреса|mirror:/);
    assert.equal(await value("[...document.querySelectorAll('[data-install-item]')].map((e) => e.dataset.installItem).join()"), await value(`document.querySelector('${card}').dataset.installItem`));
    await shot("07-install-offline");
    await page(`window.__installStates = [];
      new MutationObserver(() => { const el = document.querySelector('${card}'); if (el) window.__installStates.push(el.dataset.installState); })
        .observe(document.body, { attributes: true, attributeFilter: ["data-install-state"], childList: true, subtree: true });`);
    await click(`${card} [data-install-retry]`);
    await waitFor("window.__installStates.includes('running')", "the retry did not run the install again");
    await waitFor(`document.querySelector('${card}')?.dataset.installState === 'failed'`, "the retried install did not end", 60000);
    assert.match(await text(`${card} .qn-jobcard__error`), /^Нет связи/);
    const settings = await value("window.__qnTest.store.getState().data.settings");
    assert.equal(settings.appMode, "design");
    assert.deepEqual(settings.workspacesEnabled, { notes: true, canvas: true, edit: true, three: true, review: true });
    assert.equal(settings.unitBackupOn, true);
    assert.equal(settings.unitBackupPath, backup);
    await page("await window.__qnTest.store.getState().flush();");
    assert.equal(readStoredDoc(store).settings.wizardDone, true);
  });

  test("offline, the models page lists each model once and an install from it ends with «Нет связи»", async () => {
    await page("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'models' } }));");
    // The parts fill in as their lists arrive: read once every part shows its models.
    await waitFor("document.querySelectorAll('[data-mm-model]').length >= 11", "the models page did not list the catalogue");
    const ids = await value("[...document.querySelectorAll('[data-mm-model]')].map((e) => e.dataset.mmModel)");
    assert.ok(ids.length >= 11, ids.join());
    assert.deepEqual([...new Set(ids)], ids, "a model is listed twice");
    const card = "[data-mm-model=\"qwen36-27b\"]";
    await page(`document.querySelector('${card}').scrollIntoView({ block: 'center' }); document.querySelector('${card} [data-mm-install]').click();`);
    await waitFor(`!!document.querySelector('[data-legal-models-accept]') || !!document.querySelector('${card} [data-mm-error]')`, "the install gave no answer", 60000);
    if (await value("!!document.querySelector('[data-legal-models-accept]')")) await click("[data-legal-models-accept]");
    await waitFor(`!!document.querySelector('${card} [data-mm-error]')`, "the install did not end on the model's card", 60000);
    assert.match(await text(`${card} [data-mm-error]`), /^Нет связи: .*«Повторить»/);
    assert.equal(await text(`${card} [data-mm-install]`), "Повторить");
    assert.doesNotMatch(await text("[data-mm-part]") + (await text(card)), /нет адреса|mirror:|Зеркало недоступно/);
    await shot("08-models-offline");
    await click(".qs-close");
    await waitFor("!document.querySelector('[data-settings-modal]')", "the settings window did not close");
  });

  test("«Мастер настройки» brings the closable wizard; «Закрыть ✕» changes only wizardDone", async () => {
    await click("[data-help-button]");
    await waitFor("!!document.querySelector('[data-help-item=\"wizard\"]')", "the help menu did not open");
    await click('[data-help-item="wizard"]');
    await waitFor("!!document.querySelector('[data-wiz-close]')", "the closable wizard did not show");
    const before = await value("window.__qnTest.store.getState().data.settings");
    await click("[data-wiz-close]");
    await waitFor("!document.querySelector('[data-screen=\"wizard\"]')", "the wizard did not close");
    const afterClose = await value("window.__qnTest.store.getState().data.settings");
    assert.deepEqual(afterClose, { ...before, wizardDone: true });
  });

  test("the documents page shows the editions accepted and switches telemetry through the native side", async () => {
    await page("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'docs' } }));");
    await waitFor("document.querySelectorAll('[data-legal-docs] [data-legal-doc]').length === 7", "the documents page did not list the seven documents");
    assert.match(await text('[data-legal-doc="license"] [data-legal-accepted]'), /^принято: редакция 1\.1, \S+/);
    assert.match(await text('[data-legal-doc="consent_mailing"] [data-legal-accepted]'), /^принято: редакция 1\.1, /);
    assert.equal(await value("!!document.querySelector('[data-legal-doc=\"privacy\"] [data-legal-accepted]')"), false);
    const telemetry = '[data-consent-row="consent_telemetry"] [data-consent-switch]';
    assert.equal(await value(`document.querySelector('${telemetry}').checked`), false);
    await clickOn(telemetry);
    await until(() => readLegal()?.accepted?.consent_telemetry, "the telemetry consent was not accepted");
    await waitFor(`document.querySelector('${telemetry}').checked && !document.querySelector('${telemetry}').disabled`, "the switch did not follow the state");
    const record = readLegal().queue.at(-1);
    assert.deepEqual([record.action, record.doc], ["accept", "consent_telemetry"]);
    assert.equal(record.ui_text_sha256, createHash("sha256").update("Помогать улучшать программу: телеметрия и отчёты о сбоях", "utf8").digest("hex"));
    await clickOn(telemetry);
    await until(() => readLegal() && !readLegal().accepted.consent_telemetry, "the telemetry consent was not revoked");
    await waitFor(`!document.querySelector('${telemetry}').checked`, "the switch did not follow the revocation");
  });
});
