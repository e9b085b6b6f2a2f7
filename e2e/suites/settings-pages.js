// The work, storage and backup pages of the settings window in the real
// window on real folders, started once and restarted once at the end: a
// snapshot restored in place and undone; the external backup folder chosen in
// the GTK dialog, refused inside the storage, and a backup written; an
// outside change found; the mirror sent; task folders alive and gone; the
// view cache and unused pictures cleaned; the transfer panel's export and
// bringing-in; statuses reordered and still so after a restart.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeValue, pageValue, painted, readStoredDoc, soon, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { unitOnDisk } from "../lib/units.js";
import { pickInDialog, until, visibleWindows, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-settings-pages-"));
const DAY = 86_400_000;
const GROUP_OF = { time: "work", team: "work", storage: "system", backup: "system" };
const dayKey = (ms) => new Date(ms).toISOString().slice(0, 10);

describe("settings pages", { timeout: stretched(900000) }, () => {
  const work = path.join(scratch, "work");
  const board = JSON.stringify({ v: 2, items: [{ id: "i1", src: "local-media://used-pic.png" }] });
  const alive = unitOnDisk(work, { id: "u1", name: "Клип", canvas: [{ id: "c1", name: "Холст 1", type: "canvas", content: board }] });
  writeFileSync(path.join(alive.root, "кадр.png"), "x".repeat(4096));
  const gone = { id: "u2", name: "Пропавший", root: path.join(work, "Пропавший"), file: path.join(work, "Пропавший", "Пропавший.qnd"), asleep: true, tabs: [] };
  const outside = path.join(scratch, "outside");
  const mirror = path.join(scratch, "mirror");
  const exportDir = path.join(scratch, "export");
  const placed = path.join(scratch, "placed");
  for (const d of [outside, mirror, exportDir, placed]) mkdirSync(d, { recursive: true });
  const home = storageWith(path.join(scratch, "home"), {
    schemaVersion: 19,
    tasks: [{ id: "now1", title: "Сегодняшняя задача" }],
    projects: [{ id: "d1", name: "Клипы", color: "#5FB3A1" }, { id: "p1", name: "Весна", parentId: "d1" }],
    notes: [],
    units: [alive, gone],
    settings: { wizardDone: true, theme: "dark", ui: { lang: "ru" }, syncEnabled: true, syncFolderPath: mirror },
    workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
  });
  const snapDay = dayKey(Date.now() - 3 * DAY);
  writeFileSync(
    path.join(home.root, "backups", `${snapDay}.json`),
    JSON.stringify({ schemaVersion: 19, tasks: [{ id: "old1", title: "Из снимка" }, { id: "old2", title: "Тоже из снимка" }], notes: [], settings: { wizardDone: true } }),
  );

  let program;
  let session;
  const page = (body, ...args) => pageValue(session, body, ...args);
  const value = (expr, ...args) => session.executeScript(`return ${expr};`, ...args);
  // Generous: a busy machine takes seconds over what a quiet one does at once.
  const waitFor = (expr, what, ms = stretched(60000)) => until(() => value(expr), what, ms);
  const click = (sel) => page(`const e = document.querySelector(arguments[0]); if (!e) throw new Error("no " + arguments[0]); e.click();`, sel);
  const textOf = (sel) => value("document.querySelector(arguments[0])?.textContent ?? null", sel);
  const storeDoc = () => page("return window.__qnTest.store.getState().data;");
  const shot = async (name) => {
    const dir = process.env.QN_E2E_SHOTS;
    if (!dir) return;
    await painted(session);
    writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
  };
  const goTo = async (item) => {
    if (!(await value("!!document.querySelector('[data-settings-modal]')"))) {
      await click("[data-settings-button]");
      await waitFor("!!document.querySelector('[data-settings-modal]')", "the settings window did not open");
    }
    // Only the open group lists its items.
    if (!(await value(`!!document.querySelector('[data-set-item=${item}]')`))) await click(`[data-set-group=${GROUP_OF[item]}]`);
    await click(`[data-set-item=${item}]`);
    await waitFor(`document.querySelector('[data-set-page]')?.dataset.setPage === ${JSON.stringify(item)}`, `the page ${item} did not show`);
  };
  const closeWindow = async () => {
    await click(".qs-close");
    await waitFor("!document.querySelector('[data-settings-modal]')", "the settings window did not close");
  };
  /**
   * Clicks a button that opens the native folder dialog and answers it with the
   * folder. The first Return may only go into the folder (a completion popup
   * takes it), so Return is pressed again while the dialog stays; a folder
   * with a single sub-folder would have that one completed into the field.
   */
  const chooseFolder = async (sel, folder) => {
    const before = await visibleWindows();
    await click(sel);
    await pickInDialog(before, folder, { closes: false });
    const closed = async () => [...(await visibleWindows())].every((w) => before.has(w));
    for (let i = 0; i < 5; i += 1) {
      // A busy machine takes a while to close the dialog: Return is pressed again only when it stays longer.
      await soon(closed, 2000);
      const left = [...(await visibleWindows())].filter((w) => !before.has(w));
      if (left.length === 0) return;
      // The dialog, not the completion popup beside it: the larger window.
      const area = (id) => {
        const g = Object.fromEntries(xdotool("getwindowgeometry", "--shell", id).split("\n").map((l) => l.split("=")));
        return Number(g.WIDTH) * Number(g.HEIGHT);
      };
      const dialog = left.sort((a, b) => area(b) - area(a))[0];
      xdotool("windowfocus", "--sync", dialog);
      xdotool("key", "--clearmodifiers", "Return");
    }
    if (await soon(closed, stretched(60000))) return;
    throw new Error(`the folder dialog for ${folder} did not close`);
  };
  const start = async () => {
    program = await suiteProgram({ env: home.env });
    session = program.session;
    await waitForBridge(session);
    await waitFor("!!document.querySelector('[data-settings-button]') && !!window.__qnTest.store.getState().data", "the work frame did not show");
  };

  before(start);
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("Копии и данные lists the snapshot of three days ago; restoring it replaces the document and Ctrl+Z brings the old one back", async () => {
    await goTo("backup");
    await waitFor(`!!document.querySelector('[data-snapshot="${snapDay}"]')`, "the snapshot is not listed");
    await shot("settings-backup");
    await click(`[data-snapshot="${snapDay}"] [data-snapshot-restore]`);
    await click(`[data-snapshot="${snapDay}"] [data-snapshot-restore-yes]`);
    await waitFor("window.__qnTest.store.getState().data.tasks.map((t) => t.id).join() === 'old1,old2'", "the snapshot did not replace the document");
    await page("await window.__qnTest.store.getState().flush();");
    assert.deepEqual(readStoredDoc(home.root).tasks.map((t) => t.id), ["old1", "old2"]);
    // The restore closes the window itself.
    await waitFor("!document.querySelector('[data-settings-modal]')", "the settings window stayed open");
    await page("document.activeElement?.blur?.();");
    xdotool("key", "--clearmodifiers", "ctrl+z");
    await waitFor("window.__qnTest.store.getState().data.tasks.map((t) => t.id).join() === 'now1'", "Ctrl+Z did not bring the document back");
  });

  test("the storage root is refused as the backup folder; a folder outside gets a backup and the line counts it", async () => {
    await goTo("backup");
    await chooseFolder("[data-set-ext-pick]", home.root);
    await waitFor("document.querySelector('[data-set-ext-note]')?.textContent === 'Эта папка внутри хранилища — копия пропадёт вместе с ним. Выберите другое место.'", "the storage root was not refused");
    assert.equal((await storeDoc()).settings.extBackupPath ?? null, null);
    await chooseFolder("[data-set-ext-pick]", outside);
    await waitFor(`window.__qnTest.store.getState().data.settings.extBackupPath === ${JSON.stringify(outside)}`, "the folder was not stored");
    await click("[data-set-ext-now]");
    await waitFor("document.querySelector('[data-set-ext-status]')?.textContent.endsWith(' · всего 1')", "the status line does not count the backup");
    assert.equal(readdirSync(path.join(outside, "QNZoverira-backups")).length, 1);
    await shot("settings-backup-ext");
  });

  test("the transfer panel exports at level saves into a folder and brings it into another, the marker gone at the end", async () => {
    await goTo("backup");
    await chooseFolder("[data-transfer-panel] [data-xfer-export] .qn-xfer__row .qn-xfer__btn", exportDir);
    await waitFor("!!document.querySelector('[data-xfer-weight]') && !document.querySelector('[data-xfer-start]').disabled", "no weighing");
    await click("[data-xfer-start]");
    await waitFor("document.querySelector('[data-xfer-export]')?.dataset.xferState === 'done'", "the export did not finish");
    assert.ok(existsSync(path.join(exportDir, "hub.qnhub")));
    assert.ok(existsSync(path.join(exportDir, "projects", "Клип", "Клип.qnd")));
    assert.ok(!existsSync(path.join(exportDir, "ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt")));
    assert.equal(JSON.parse(readFileSync(path.join(exportDir, "export.json"), "utf8")).app.startsWith("QN Veduzade "), true);
    // A second sub-folder, so the dialog does not complete "projects" into its field.
    mkdirSync(path.join(exportDir, "notes"));
    await chooseFolder("[data-xfer-import] .qn-xfer__row .qn-xfer__btn", exportDir);
    await until(async () => !!(await value("document.querySelector('[data-xfer-import]')?.dataset.xferKind")), "the export was not inspected");
    assert.equal(await value("document.querySelector('[data-xfer-import]').dataset.xferKind"), "saves", await textOf("[data-xfer-import]"));
    await chooseFolder("[data-xfer-import] [data-xfer-place] ~ .qn-xfer__btn", placed);
    await waitFor("!!document.querySelector('[data-xfer-message]') && !document.querySelector('[data-xfer-import]').hasAttribute('data-xfer-busy')", "the bringing-in did not finish");
    assert.ok(existsSync(path.join(placed, "Клип", "Клип.qnd")));
    assert.match(await textOf("[data-xfer-message]"), /^Принято задач: \d+, скопировано файлов: [1-9]\d*, не удалось: 0\./);
    await shot("settings-transfer");
  });

  test("Проверить изменения finds kestrix.json changed outside; Отправить сейчас writes the mirror", async () => {
    await goTo("storage");
    await page("await window.__qnTest.store.getState().flush();");
    const file = path.join(home.root, "kestrix.json");
    const doc = JSON.parse(readFileSync(file, "utf8"));
    writeFileSync(file, JSON.stringify({ ...doc, tasks: [...doc.tasks, { id: "x1", title: "снаружи" }] }));
    await click("[data-set-check]");
    await waitFor("document.querySelector('[data-set-check-result]')?.textContent.startsWith('База на диске изменилась — ')", "the outside change was not found");
    await click("[data-set-push]");
    await waitFor("document.querySelector('[data-set-push-result]')?.textContent === 'Отправлено'", "the mirror was not sent");
    assert.ok(readdirSync(mirror).length > 0, "the mirror folder is empty");
    await shot("settings-storage");
  });

  test("a current task folder is green and weighs; a deleted one is red with Убрать из списка", async () => {
    await goTo("storage");
    // The editor's preview caches are listed with their figures.
    await waitFor("['sys', 'frames'].every((n) => /записей \\d+/.test(document.querySelector(`[data-set-cache-row='${n}']`)?.textContent ?? ''))", "the preview caches are not listed");
    await page("document.querySelector('[data-set-cache-list]').scrollIntoView({ block: 'center' });");
    await shot("settings-caches");
    await waitFor("document.querySelector('[data-set-unit=u1]')?.dataset.setAlive === 'alive' && document.querySelector('[data-set-unit=u2]')?.dataset.setAlive === 'gone'", "the dots did not colour");
    await click("[data-set-unit=u1] [data-set-weigh]");
    await waitFor("Number(document.querySelector('[data-set-unit=u1] [data-set-size]')?.dataset.setSize) > 0", "no sizes");
    assert.match(await textOf("[data-set-unit=u1] [data-set-size]"), /^Сохранение \S+ МБ · материалы \S+ МБ \(\d+ файлов\)/);
    await click("[data-set-unit=u2] [data-set-forget]");
    await waitFor("!window.__qnTest.store.getState().data.units.some((u) => u.id === 'u2')", "the missing folder stayed in the list");
  });

  test("Очистить кеш empties the view cache; Неиспользуемые файлы moves an unused picture and says so", async () => {
    const piece = path.join(scratch, "piece.bin");
    writeFileSync(piece, "y".repeat(8192));
    await invokeValue(session, "view_cache_put", { comp: "c1", index: 0, hash: "h0", src: piece, limitBytes: null });
    assert.ok((await invokeValue(session, "view_cache_size", {})) > 0);
    const name = await invokeValue(session, "save_media", { base64Data: "cG5n", ext: "png" });
    const media = path.dirname(await invokeValue(session, "get_media_path", { relpath: name }));
    const unused = path.join(media, "unused-pic.png");
    const used = path.join(media, "used-pic.png");
    const old = new Date(Date.now() - 2 * DAY);
    for (const file of [unused, used]) {
      writeFileSync(file, "png");
      utimesSync(file, old, old);
    }
    await goTo("storage");
    await click("[data-set-cache-clear]");
    await waitFor("document.querySelector('[data-set-cache-used]')?.dataset.setCacheUsed === '0'", "the view cache was not emptied");
    assert.equal(await invokeValue(session, "view_cache_size", {}), 0);
    await click("[data-set-gc]");
    await waitFor("document.querySelector('[data-set-gc-result], [data-set-gc-error]')", "no clean-up report");
    assert.match(await textOf("[data-set-gc-result], [data-set-gc-error]"), /^убрано: картинок 1, прокси 0 · освободилось /);
    assert.ok(!existsSync(unused), "the unused picture is still there");
    assert.ok(existsSync(used), "the picture a task uses was moved");
  });

  test("Проекты и команда: + проект opens the project dialog over the window; statuses reordered stay so after a restart", async () => {
    await goTo("team");
    await click("[data-set-add-project=d1]");
    await waitFor("!!document.querySelector('[data-project-save]')", "no project dialog");
    const onTop = await value("(() => { const b = document.querySelector('[data-project-save]').getBoundingClientRect(); return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2)?.closest('[data-project-save]') != null; })()");
    assert.equal(onTop, true, "the project dialog is under the settings window");
    await page("document.querySelector('.qn-modal .qm-btn').click();");
    // A vertical drag of the rows, dispatched in the page: the same drag by the row's handle with the real
    // pointer reorders nothing (the row list's drag does not start; the manage views' drags do).
    await page(`const rows = () => [...document.querySelectorAll('[data-set-status]')];
      const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      fire(rows()[4], "dragstart");
      await new Promise((r) => setTimeout(r, 50));
      fire(rows()[0], "dragover");
      await new Promise((r) => setTimeout(r, 50));
      fire(rows()[0], "drop");
      fire(rows()[0], "dragend");`);
    await waitFor("document.querySelector('[data-set-statuses]')?.dataset.setStatuses === 'done,todo,doing,review,changes'", "the rows did not move");
    await shot("settings-team");
    await page("await window.__qnTest.store.getState().flush();");
    await program.stop({ end: true });
    program = null;
    assert.deepEqual(readStoredDoc(home.root).settings.statuses.map((s) => s.id), ["done", "todo", "doing", "review", "changes"]);
    await start();
    await goTo("team");
    await waitFor("document.querySelector('[data-set-statuses]')?.dataset.setStatuses === 'done,todo,doing,review,changes'", "the order did not survive the restart");
  });
});
