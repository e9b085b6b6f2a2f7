// The new-project dialog and the disk explorer of a work in the real window:
// the tab strip's "+" makes a flat project folder with its work file and
// first documents, a taken name shows its free name in the preview, Mod+Alt+N
// opens the dialog from inside a text field; the 3D area's side panel lists
// the work's folder, lists it again by itself after an outside change, and
// makes and renames folders; its project panel deletes into the storage's trash and
// takes a file dragged from an outside program by its real path; the project
// settings rename the folder and move it to another disk.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { pageValue, programPath, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pickInDialog, pointer, until as poll, xdotool } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-project-explorer-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const projects = path.join(scratch, "projects");
const data = path.join(scratch, "data");

const until = (check, what, timeoutMs = 30000) => poll(async () => { try { return await check(); } catch { return false; } }, what, timeoutMs);
const has = (session, selector) => session.executeScript("return !!document.querySelector(arguments[0]);", selector);
const click = (session, selector) => session.executeScript("document.querySelector(arguments[0]).click();", selector);
const press = (session, ...keys) => {
  const actions = session.actions();
  for (const k of keys) actions.keyDown(k);
  for (const k of [...keys].reverse()) actions.keyUp(k);
  return actions.perform();
};
const state = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);

describe("new projects and the disk explorer", { timeout: 300000 }, () => {
  mkdirSync(path.join(projects, "Ролик"), { recursive: true });
  const other = unitOnDisk(path.join(scratch, "work"), { id: "w1", name: "Работа" });
  const store = storageWith(path.join(scratch, "store"), unitsDocument([other], { active: "w1", area: "canvas", settings: { newProjectDir: projects } }));
  let program;

  before(async () => {
    program = await startProgram({ env: { ...store.env, XDG_DATA_HOME: data } });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null && !!document.querySelector('[data-tab-new]');"), "the tab strip did not show");
  });
  after(async () => program?.stop());

  test("the tab strip's + opens the dialog; a taken name previews its free name; Создать makes the flat folder", async () => {
    const { session } = program;
    await click(session, "[data-tab-new]");
    await until(() => has(session, "[data-new-project] [data-np-name]"), "the new-project dialog did not open");
    const name = await session.findElement({ css: "[data-new-project] input" });
    await name.sendKeys("Ролик");
    await until(async () => (await session.executeScript("return document.querySelector('[data-np-preview]')?.dataset.npPreview;")) === "Ролик (2)", "the preview did not show the free name");
    const shown = await session.executeScript("return document.querySelector('[data-np-preview]').textContent;");
    assert.equal(shown, path.join(projects, "Ролик (2)", "Ролик.qnd"));
    await click(session, "[data-np-create]");
    await until(() => state(session, "return d.units.some((u) => u.name === 'Ролик');"), "no unit was added");
    const unit = await state(session, "return d.units.find((u) => u.name === 'Ролик');");
    assert.equal(unit.root, path.join(projects, "Ролик (2)"));
    assert.equal(unit.layout, "type");
    assert.deepEqual(unit.tabs.map((x) => x.name), ["Холст 1", "Монтаж 1", "Сцена 1"]);
    await until(() => existsSync(path.join(projects, "Ролик (2)", "Ролик.qnd")), "no work file on disk");
    assert.deepEqual(readdirSync(path.join(projects, "Ролик (2)")).filter((n) => !n.startsWith(".")), ["Ролик.qnd"]);
    const notes = await state(session, `return d.pages.filter((p) => p.ownerId === ${JSON.stringify(unit.id)}).map((p) => p.title);`);
    assert.deepEqual(notes, ["Ролик"]);
    const active = await state(session, "const w = d.workspaces.docs; return w.tabs.find((t) => t.id === w.activeTabId).objectId;");
    assert.equal(active, unit.id);
    assert.equal(await state(session, "return d.settings.newProjectDir;"), projects);
  });

  test("Mod+Alt+N opens the dialog from inside a text field", async () => {
    const { session } = program;
    await session.executeScript("const i = document.createElement('input'); i.id = 'qn-e2e-field'; document.body.appendChild(i); i.focus();");
    await press(session, Key.CONTROL, Key.ALT, "n");
    await until(() => has(session, "[data-new-project]"), "Mod+Alt+N did not open the dialog");
    await press(session, Key.ESCAPE);
    await until(async () => !(await has(session, "[data-new-project]")), "Escape did not close the dialog");
    await session.executeScript("document.getElementById('qn-e2e-field').remove();");
  });

  test("the 3D side panel lists the work's folder, follows outside changes, makes and renames folders", async () => {
    const { session } = program;
    // The work made above: its tab is active and it has its scene page.
    const work = await state(session, "return d.units.find((u) => u.name === 'Ролик');");
    await click(session, "[data-area-btn='three']");
    await until(() => has(session, "[data-area-side-panel] [data-side-tab='explorer']"), "the 3D area shows no side panel");
    await click(session, "[data-side-tab='explorer']");
    await until(() => has(session, "[data-area-side-panel] [data-disk-explorer][data-fx-place='project'] [data-fx-listed]"), "the explorer did not list the project folder");
    const row = (p) => `[data-fx-row="${p.replace(/"/g, '\\"')}"]`;
    await until(() => has(session, row(work.file)), "the work file is not listed", 10000);
    const outside = path.join(work.root, "снаружи.txt");
    writeFileSync(outside, "x");
    const t0 = Date.now();
    await until(() => has(session, row(outside)), "a file made outside did not appear by itself", 10000);
    console.log(`explorer re-listed an outside change after ${Date.now() - t0} ms`);

    await click(session, "[data-fx-mkdir]");
    const made = path.join(work.root, "Новая папка");
    await until(() => existsSync(made) && has(session, "[data-fx-rename]"), "no new folder in rename");
    // Typed into the focused field as a user types: the whole name selected, then replaced.
    await press(session, Key.CONTROL, "a");
    await session.actions().sendKeys("Эскизы", Key.ENTER).perform();
    await until(() => existsSync(path.join(work.root, "Эскизы")) && !existsSync(made), "the folder was not renamed");
    await until(() => has(session, row(path.join(work.root, "Эскизы"))), "the renamed folder is not listed");
    await click(session, "[data-fx-mkdir]");
    await until(() => existsSync(made), "the second new folder was not made");
    await press(session, Key.ESCAPE);
  });

  test("double-clicking a video in the explorer opens the file preview, and the film plays", async () => {
    const { session } = program;
    const work = await state(session, "return d.units.find((u) => u.name === 'Ролик');");
    const film = path.join(work.root, "проба.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an", film], { timeout: 120000 });
    const row = `[data-fx-row="${film.replace(/"/g, '\\"')}"]`;
    await until(() => has(session, row), "the film is not listed", 10000);
    // A real double click, as a user gives it.
    const el = await session.findElement({ css: row });
    await session.executeScript("arguments[0].scrollIntoView({ block: 'center' });", el);
    await session.actions().doubleClick(el).perform();
    // The preview plays the small film, read whole, at once: its time runs.
    const seen = "const p = document.querySelector('.qn-file-preview'); const v = p?.querySelector('video'); return JSON.stringify({ state: p?.dataset.state, ready: v?.readyState ?? -1, time: v?.currentTime ?? -1, paused: v?.paused ?? null, ended: v?.ended ?? null, error: v?.error?.code ?? null });";
    await until(async () => {
      const s = JSON.parse(await session.executeScript(seen));
      return s.state === "video" && s.error === null && (!s.paused || s.ended) && s.time > 0.3;
    }, "the preview's film did not play", 60000).catch(async (e) => {
      throw new Error(`${e.message}: ${await session.executeScript(seen)}`);
    });
    await press(session, Key.ESCAPE);
    await until(async () => !(await has(session, ".qn-file-preview")), "Escape did not close the preview");
  });

  test("deleting from the project panel moves the file to the storage's trash 12 s later, «Отменить» keeps it, a linked file loses only its row", async () => {
    const { session } = program;
    const work = await state(session, "return d.units.find((u) => u.name === 'Ролик');");
    const outside = path.join(scratch, "снаружи.png");
    for (const f of [path.join(work.root, "a.png"), path.join(work.root, "b.png"), outside]) writeFileSync(f, "png");
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, units: d.units.map((u) => u.id !== ${JSON.stringify(work.id)} ? u : { ...u, items: [
        { id: "i-a", kind: "file", name: "a.png", rel: "a.png", at: "2026-01-01" },
        { id: "i-b", kind: "file", name: "b.png", rel: "b.png", at: "2026-01-02" },
        { id: "i-l", kind: "file", name: "снаружи.png", abs: ${JSON.stringify(outside)}, link: true, at: "2026-01-03" },
      ] }) });`);
    await click(session, "[data-side-tab='project']");
    await until(() => has(session, "[data-project-panel] [data-pp-item='i-l']"), "the panel does not list the items");
    const rows = () => session.executeScript("return [...document.querySelectorAll('[data-pp-item]')].map((e) => e.dataset.ppItem).filter((id) => id.startsWith('i-')).sort();");
    const del = async (...ids) => {
      for (const [i, id] of ids.entries()) {
        await session.executeScript(`document.querySelector("[data-pp-item='${id}']").dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: ${i > 0} }));`);
      }
      await session.executeScript("const p = document.querySelector('[data-project-panel]'); p.focus(); p.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }));");
    };
    const deleted = Date.now();
    await del("i-a", "i-l");
    await until(async () => JSON.stringify(await rows()) === JSON.stringify(["i-b"]), "the rows did not leave");
    await until(() => !existsSync(path.join(work.root, "a.png")), "the file did not go to the trash", 30000);
    assert.ok(Date.now() - deleted >= 11000, `the file went to the trash ${Date.now() - deleted} ms after the delete, before 12 s`);
    // In the storage's own trash, where an undo finds it again.
    assert.ok(existsSync(path.join(store.root, "files", "_trash", "a.png")), "the file is not in the storage's trash");
    assert.ok(existsSync(outside), "the linked file's target was touched");

    // What follows checks the order of the moves, not their delay: 3 s instead of 12.
    await pageValue(session, "window.__qnTest.trashDelay(3000); return true;");
    await del("i-b");
    await until(async () => JSON.stringify(await rows()) === "[]", "the row did not leave");
    const undo = "[...document.querySelectorAll('[role=status] button')].find((b) => b.textContent.includes('Отменить'))";
    await until(() => session.executeScript(`return !!${undo};`), "no «Отменить» in the toast");
    await session.executeScript(`${undo}.click();`);
    await until(async () => JSON.stringify(await rows()) === JSON.stringify(["i-b"]), "«Отменить» did not bring the row back");
    // A file deleted after «Отменить» goes to the trash a delay later; had the
    // earlier move not been stopped, it would have gone before that one.
    writeFileSync(path.join(work.root, "c.png"), "png");
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, units: d.units.map((u) => u.id !== ${JSON.stringify(work.id)} ? u : { ...u, items: [...u.items,
        { id: "i-c", kind: "file", name: "c.png", rel: "c.png", at: "2026-01-04" }] }) });`);
    await until(() => has(session, "[data-project-panel] [data-pp-item='i-c']"), "the panel does not list the later item");
    await del("i-c");
    await until(async () => JSON.stringify(await rows()) === JSON.stringify(["i-b"]), "the later row did not leave");
    try {
      await until(() => !existsSync(path.join(work.root, "c.png")), "the later file did not go to the trash", 30000);
      assert.ok(existsSync(path.join(work.root, "b.png")), "the file went to the trash after «Отменить»");
    } finally {
      await pageValue(session, "window.__qnTest.trashDelay(null); return true;");
    }
  });

  test("a file dragged from an outside program onto the project panel is imported by its real path", async () => {
    const { session } = program;
    const work = await state(session, "return d.units.find((u) => u.name === 'Ролик');");
    // Left in place, the row keeps the path it came from: the bytes alone would give it none.
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, units: d.units.map((u) => u.id !== ${JSON.stringify(work.id)} ? u : { ...u, importKeep: true }) });`);
    const desk = path.join(scratch, "Рабочий стол");
    mkdirSync(desk, { recursive: true });
    const dropped = path.join(desk, "кадр с рабочего стола.png");
    writeFileSync(dropped, Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a3a0c6e90000000049454e44ae426082", "hex"));
    await click(session, "[data-side-tab='project']");
    await until(() => has(session, "[data-project-panel] .qn-pp__list"), "the panel is not shown");
    const box = await session.executeScript("const r = document.querySelector('[data-project-panel] .qn-pp__list').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + Math.min(r.height / 2, 120), w: window.innerWidth };");
    const win = geometry(await findWindow(program.pid(), "QN Veduzade"));
    const target = { x: win.x + box.x, y: win.y + box.y };

    const source = spawn(path.join(path.dirname(programPath()), "qn_uri_drag_source"), ["qn-drag-source", dropped], { stdio: ["ignore", "pipe", "inherit"] });
    let said = "";
    source.stdout.on("data", (b) => (said += b));
    try {
      await until(() => said.includes("ready"), "the drag source did not show", 15000);
      const id = await findWindow(source.pid, "qn-drag-source");
      // Away from the panel, so the drop lands on the program's window.
      xdotool("windowmove", "--sync", id, box.x < box.w / 2 ? win.x + win.width - 300 : win.x + 40, win.y + 200);
      xdotool("windowactivate", "--sync", id);
      const from = geometry(id);
      await pointer.drag(from.x + from.width / 2, from.y + from.height / 2, target.x - (from.x + from.width / 2), target.y - (from.y + from.height / 2), 24);
      await until(() => said.includes("drop"), "the drag did not end", 15000);
      assert.match(said, /drop ok/, `the program refused the drop: ${said}`);
      await until(
        () => state(session, `return d.media.some((r) => r.homeId === ${JSON.stringify(work.id)} && r.extPath === ${JSON.stringify(dropped)});`),
        "the dropped file was not taken by its real path",
        30000,
      ).catch(async (e) => {
        const rows = await state(session, `return JSON.stringify(d.media.filter((r) => r.homeId === ${JSON.stringify(work.id)}).map((r) => ({ name: r.name, extPath: r.extPath })));`);
        throw new Error(`${e.message}: the work's rows ${rows}; the drag source said ${JSON.stringify(said)}`);
      });
      assert.ok(existsSync(dropped), "the dropped file left its place");
    } finally {
      if (source.exitCode === null) source.kill();
    }
  });

  test("the project settings show the folder's size, rename the folder with its work file and move it to another disk", async () => {
    const { session } = program;
    const unitId = await state(session, "return d.units.find((u) => u.name === 'Ролик').id;");
    const openSettings = async () => {
      // The palette's key, given to the window itself (the focus may sit in the page's last field).
      await session.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true }));");
      await until(() => has(session, "[data-palette] input"), "the palette did not open");
      await session.actions().sendKeys("Настройки проекта").perform();
      await until(() => session.executeScript("return [...document.querySelectorAll('[data-pal-idx]')].some((e) => e.textContent.includes('Настройки проекта…'));"), "no project settings row");
      await session.executeScript("[...document.querySelectorAll('[data-pal-idx]')].find((e) => e.textContent.includes('Настройки проекта…')).click();");
      await until(() => has(session, `[data-project-settings="${unitId}"]`), "the project settings did not open");
    };
    await openSettings();
    await until(async () => /^Файлов в папке: \d+ · \d+\.\d ГБ · строк в медиатеке: \d+$/.test(await session.executeScript("return document.querySelector('[data-pset-size]')?.dataset.psetSize ?? '';")), "no size line");

    await click(session, "[data-pset-rename-open]");
    await until(() => has(session, "[data-pset-rename]"), "no rename field");
    await press(session, Key.CONTROL, "a");
    await session.actions().sendKeys("Ролик финал", Key.ENTER).perform();
    const renamed = path.join(projects, "Ролик финал");
    await until(async () => (await state(session, `return d.units.find((u) => u.id === ${JSON.stringify(unitId)}).root;`)) === renamed, "the folder did not move under the new name");
    const unit = await state(session, `return d.units.find((u) => u.id === ${JSON.stringify(unitId)});`);
    assert.equal(unit.file, path.join(renamed, "Ролик финал.qnd"));
    assert.ok(existsSync(unit.file), "the renamed work file is not on disk");
    assert.ok(!existsSync(path.join(projects, "Ролик (2)")), "the old folder stayed");
    // The explorer follows the new place.
    await press(session, Key.ESCAPE);
    await click(session, "[data-side-tab='explorer']");
    await until(() => has(session, `[data-fx-row="${unit.file.replace(/"/g, '\\"')}"]`), "the explorer did not show the new place");

    // Another file system: a tmpfs folder picked in the real folder dialog.
    await openSettings();
    const shm = mkdtempSync("/dev/shm/qn-move-");
    try {
      await click(session, "[data-pset-move]");
      await pickInDialog("Переместить проект…", `${shm}/`);
      const moved = path.join(shm, "Ролик финал");
      await until(async () => (await state(session, `return d.units.find((u) => u.id === ${JSON.stringify(unitId)}).root;`)) === moved, "the project did not move to the other disk", 60000);
      assert.ok(existsSync(path.join(moved, "Ролик финал.qnd")), "the work file did not come along");
      assert.ok(!existsSync(renamed), "the old folder stayed after the copy");
      await until(() => has(session, `[data-fx-row="${path.join(moved, "Ролик финал.qnd").replace(/"/g, '\\"')}"]`), "the explorer did not show the other disk");
    } finally {
      rmSync(shm, { recursive: true, force: true });
    }
    await press(session, Key.ESCAPE);
  });
});
