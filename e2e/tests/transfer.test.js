// The work transfer in the real window on real folders: the panel in the
// settings window opened by qn-open-settings {cat: "storage/transfer"}; an export with collect and its
// tree, an unreadable source listed and the run still complete, a cancelled
// export inspected as partial, a second run copying only what is missing, an
// export from the panel into a folder picked in the real dialog; bringing a
// complete export picked in the panel into a fresh storage root; and collect of one
// task to a ZIP (tested by unzip and Python, then opened in a fresh root)
// and to a folder.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { pickInDialog, UNTITLED_DIALOG, until as poll } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-transfer-"));
const work = path.join(scratch, "work");
after(() => {
  spawnSync("chmod", ["-R", "u+rwX", scratch]);
  rmSync(scratch, { recursive: true, force: true });
});
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const MARKER = "ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt";

const exportRun = (session, root, opts = {}) =>
  pageValue(session, `const [root, opts] = arguments;
    const run = window.__qnTest.transfer.runExport(window.__qnTest.store.getState().data, { level: "saves", collect: true, root, app: "QN Veduzade", ...opts });
    const r = await run.promise; return { copied: r.copied, skipped: r.skipped, failed: r.failed, cancelled: r.cancelled, items: r.items };`, root, opts);
const inspect = (session, dir) => pageValue(session, "const r = await window.__qnTest.transfer.inspectExport(arguments[0]); return { kind: r.kind, projects: r.projects };", dir);

function unitWithFiles(id, name, files) {
  const unit = unitOnDisk(work, { id, name, canvas: [{ id: `c-${id}`, name: "Холст 1", type: "canvas", content: "{}" }] });
  for (const [rel, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(unit.root, rel)), { recursive: true });
    writeFileSync(path.join(unit.root, rel), body);
  }
  return unit;
}

describe("the work transfer", { timeout: 600000 }, () => {
  const sketch = unitWithFiles("u1", "Эскиз", { "Исходники/Видео/a.mp4": "video", "cache/x.bin": "cache" });
  const clip = unitWithFiles("u2", "эскиз", { "Исходники/Звук/b.wav": "wave", "secret.bin": "locked" });
  const many = unitWithFiles("u3", "Много", Object.fromEntries(Array.from({ length: 1500 }, (_, i) => [`Исходники/f${i}.bin`, "x".repeat(512)])));
  // The sketch's one project item, a video inside its folder.
  const video = path.join(sketch.root, "Исходники", "Видео", "a.mp4");
  sketch.items = [{ id: "i1", kind: "file", media: "m1", name: "a.mp4", rel: "Исходники/Видео/a.mp4" }];
  const media = [{ id: "m1", name: "a.mp4", type: "video", extPath: video, homeId: "u1", projectId: "u1" }];
  const doc = unitsDocument([sketch, clip, many], { active: "u1", area: "canvas", media });
  doc.projects = [{ id: "p1", name: "Направление" }];
  doc.tasks = [{ id: "mt1", title: "Задача менеджмента", projectId: "p1" }];
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await startProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
    await program.session.manage().setTimeouts({ script: 300000 });
  });
  after(async () => program?.stop());

  test("the panel opens on qn-open-settings storage/transfer", async () => {
    const { session } = program;
    // Asked again until it shows: on a busy machine the settings' listener can mount after the store loaded.
    await until(() => session.executeScript(`if (!document.querySelector('[data-settings-modal]')) window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'storage/transfer' } }));
      return !!document.querySelector('[data-settings-modal] [data-transfer-panel] [data-xfer-export]') && !!document.querySelector('[data-settings-modal] [data-xfer-import]');`), "no transfer panel");
    await session.executeScript("document.querySelector('.qs-close').click();");
  });

  const out = path.join(scratch, "export");
  test("an export with collect writes the tree, the hub and the manifest, lists an unreadable source and removes the marker", async () => {
    // Root reads any file: there the copy is made to fail by a folder standing where the file must go.
    const asRoot = process.getuid?.() === 0;
    const blocker = path.join(out, "projects", "эскиз (2)", "secret.bin", "x");
    if (asRoot) mkdirSync(blocker, { recursive: true });
    else chmodSync(path.join(clip.root, "secret.bin"), 0);
    const r = await exportRun(program.session, out);
    assert.equal(r.cancelled, false);
    assert.deepEqual(r.failed.map((f) => f.src), [path.join(clip.root, "secret.bin")]);
    assert.ok(existsSync(path.join(out, "projects", "Эскиз", "Исходники", "Видео", "a.mp4")));
    assert.ok(existsSync(path.join(out, "projects", "эскиз (2)", "Исходники", "Звук", "b.wav")));
    assert.ok(existsSync(path.join(out, "projects", "Эскиз", "Эскиз.qnd")));
    assert.equal(existsSync(path.join(out, "projects", "Эскиз", "cache")), false);
    assert.equal(existsSync(path.join(out, MARKER)), false);
    const manifest = JSON.parse(readFileSync(path.join(out, "export.json"), "utf8"));
    assert.deepEqual([manifest.kind, manifest.level, manifest.collect], ["qn-export", "saves", true]);
    const hub = JSON.parse(readFileSync(path.join(out, "hub.qnhub"), "utf8"));
    assert.deepEqual(hub.refs.map((x) => x.path), ["projects/Эскиз", "projects/эскиз (2)", "projects/Много"]);
    const list = readFileSync(path.join(out, "не-скопировано.txt"), "utf8");
    assert.ok(list.startsWith("НЕ СКОПИРОВАЛОСЬ\r\n\r\nВывоз от "), list);
    assert.ok(list.includes(`${path.join(clip.root, "secret.bin")}\r\n    `), list);
    if (asRoot) rmSync(path.dirname(blocker), { recursive: true, force: true });
    else chmodSync(path.join(clip.root, "secret.bin"), 0o644);
  });

  test("a second run into the same folder copies only what is missing", async () => {
    const r = await exportRun(program.session, out);
    assert.deepEqual([r.copied, r.failed.length, r.skipped], [1, 0, r.items - 1]);
    assert.equal((await inspect(program.session, out)).kind, "collect");
  });

  test("a cancelled export leaves the marker and inspects as partial", async () => {
    const { session } = program;
    const cancelledAt = path.join(scratch, "cancelled");
    // Small files copy faster than the first progress event reaches the page and its cancel comes back,
    // so on a quick disk the run would end whole; large files, listed first, keep it copying while the cancel travels.
    const large = path.join(many.root, "Исходники", "0-крупные");
    mkdirSync(large, { recursive: true });
    const block = Buffer.alloc(4 * 1024 * 1024, 7);
    for (let i = 0; i < 48; i += 1) writeFileSync(path.join(large, `${i}.bin`), block);
    let r;
    try {
      r = await pageValue(session, `const root = arguments[0];
      let run; let asked = false;
      run = window.__qnTest.transfer.runExport(window.__qnTest.store.getState().data, { level: "saves", collect: true, root, app: "x",
        onStep: () => { if (!asked) { asked = true; void window.__qnTest.transfer.cancelJob(run.job); } } });
      const r = await run.promise; return { cancelled: r.cancelled, copied: r.copied, items: r.items };`, cancelledAt);
    } finally {
      rmSync(large, { recursive: true, force: true });
    }
    assert.equal(r.cancelled, true, JSON.stringify(r));
    assert.ok(existsSync(path.join(cancelledAt, MARKER)));
    assert.equal((await inspect(session, cancelledAt)).kind, "partial");
  });

  test("an export started from the panel goes into the folder picked in the real dialog", async () => {
    const { session } = program;
    const picked = path.join(scratch, "panel-out");
    mkdirSync(picked, { recursive: true });
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'storage/transfer' } }));");
    await until(() => session.executeScript("return !!document.querySelector('[data-xfer-choose]');"), "no transfer panel");
    await session.executeScript("document.querySelector('[data-xfer-choose]').click();");
    await pickInDialog("Папка вывоза", `${picked}/`);
    await until(() => session.executeScript("return document.querySelector('[data-xfer-root]')?.textContent === arguments[0] && !!document.querySelector('[data-xfer-weight]');", picked), "the picked folder was not weighed");
    await session.executeScript("document.querySelector('[data-xfer-start]').click();");
    await until(() => session.executeScript("return document.querySelector('[data-xfer-export]')?.getAttribute('data-xfer-state') === 'done';"), "the export from the panel did not finish");
    // Level "saves" without collect: the work files only.
    assert.ok(existsSync(path.join(picked, "projects", "Эскиз", "Эскиз.qnd")));
    assert.equal(existsSync(path.join(picked, "projects", "Эскиз", "Исходники")), false);
    assert.equal(existsSync(path.join(picked, MARKER)), false);
    const manifest = JSON.parse(readFileSync(path.join(picked, "export.json"), "utf8"));
    assert.deepEqual([manifest.level, manifest.collect], ["saves", false]);
    await session.executeScript("document.querySelector('.qs-close').click();");
  });

  const zipParent = path.join(scratch, "collected");
  test("a task collected to a ZIP passes unzip -t and Python's zipfile test; one collected to a folder holds every file", async () => {
    const { session } = program;
    mkdirSync(zipParent, { recursive: true });
    const collect = (mode) =>
      pageValue(session, `const [mode, parent] = arguments;
        const t = window.__qnTest.transfer; const doc = window.__qnTest.store.getState().data;
        const task = doc.units.find((u) => u.id === "u1");
        const plan = t.collectPlan(doc, task, { scope: "all" }, await t.resolveLibraryPaths(doc, task));
        const extras = await t.collectExtras(task, plan, { versions: true, renders: true });
        const r = await t.runCollect({ doc, task, plan, extras, mode, parent }).promise;
        return { path: r.path, copied: r.copied, failed: r.failed.length, cancelled: r.cancelled };`, mode, zipParent);
    const zip = await collect("zip");
    assert.equal(zip.failed, 0);
    assert.ok(zip.path.endsWith(".zip"), zip.path);
    assert.equal(spawnSync("unzip", ["-tq", zip.path]).status, 0);
    assert.equal(spawnSync("python3", ["-c", "import sys, zipfile; sys.exit(0 if zipfile.ZipFile(sys.argv[1]).testzip() is None else 1)", zip.path]).status, 0);
    const listing = spawnSync("unzip", ["-Z1", zip.path], { encoding: "utf8" }).stdout.split("\n");
    assert.ok(listing.includes("Эскиз/Эскиз.qnd"), listing.join(","));
    assert.ok(listing.includes("Эскиз/Исходники/Видео/a.mp4"), listing.join(","));
    const folder = await collect("folder");
    assert.equal(folder.failed, 0);
    assert.ok(existsSync(path.join(folder.path, "Эскиз.qnd")));
    assert.ok(existsSync(path.join(folder.path, "Исходники", "Видео", "a.mp4")));
  });

  test("bringing the export into a fresh storage root from the panel places the folders, merges the management and the units open", async () => {
    const fresh = storageWith(path.join(scratch, "fresh"), { schemaVersion: 19, tasks: [], notes: [], units: [], settings: { wizardDone: true } });
    mkdirSync(path.join(fresh.root, "Эскиз"), { recursive: true }); // a taken name
    const second = await startProgram({ env: fresh.env });
    try {
      const { session } = second;
      await waitForBridge(session);
      await until(() => session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the fresh store did not load");
      await session.manage().setTimeouts({ script: 300000 });
      // The export folder picked in the real dialog, its task folders placed into the storage root.
      // The settings are opened by the manage area, which a fresh start can mount after its store has loaded:
      // the request is made again every 2 s until the panel shows.
      let asked = 0;
      await until(async () => {
        if (await session.executeScript("return !!document.querySelector('[data-xfer-pick-dir]');")) return true;
        if (Date.now() - asked > 2000) {
          asked = Date.now();
          await session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'storage/transfer' } }));");
        }
        return false;
      }, "no transfer panel");
      // A second (empty) folder beside "projects", so that the dialog's location field completes nothing on its own.
      mkdirSync(path.join(out, "other"), { recursive: true });
      await session.executeScript("document.querySelector('[data-xfer-pick-dir]').click();");
      await pickInDialog("Что внести", `${out}/`);
      await until(() => session.executeScript("return document.querySelector('[data-xfer-import]')?.getAttribute('data-xfer-kind') === 'collect';"), "the picked export was not inspected")
        .catch(async (e) => {
          if (process.env.QN_E2E_SHOTS) spawnSync("ffmpeg", ["-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(process.env.QN_E2E_SHOTS, "bring-in-failed.png")]);
          throw new Error(`${e.message}: ${await session.executeScript("return document.querySelector('[data-xfer-import]')?.outerHTML;")}`);
        });
      await session.executeScript("document.querySelector('[data-xfer-place]').click();");
      const said = await until(() => session.executeScript("const m = document.querySelector('[data-xfer-message]'); return m && !document.querySelector('[data-xfer-busy]') ? m.textContent : null;"), "the folders were not placed", 120000);
      assert.ok(said.startsWith("Принято задач: 3, скопировано файлов: "), said);
      assert.ok(said.endsWith("Папки с занятыми именами получили номер: Эскиз (2), эскиз (2) (2)."), said);
      await pageValue(session, "await window.__qnTest.store.getState().flush(); return true;");
      const r = await pageValue(session, `const d = window.__qnTest.store.getState().data;
        return { units: d.units.map((u) => [u.id, u.root]), tasks: d.tasks.map((x) => x.id), projects: d.projects.map((x) => x.id) };`);
      assert.deepEqual(r.units, [["u3", path.join(fresh.root, "Много")], ["u1", path.join(fresh.root, "Эскиз (2)")], ["u2", path.join(fresh.root, "эскиз (2) (2)")]]);
      assert.deepEqual(r.tasks, ["mt1"]);
      assert.deepEqual(r.projects, ["p1"]);
      await session.executeScript("document.querySelector('.qs-close').click();");
      assert.ok(existsSync(path.join(fresh.root, "Эскиз (2)", "Эскиз.qnd")));
      // A placed unit opens: its tab woken from its new folder.
      await pageValue(session, `const s = window.__qnTest.store.getState(); const d = s.data;
        s.persist({ ...d, workspaces: { ...d.workspaces, active: "canvas", docs: { ...d.workspaces.docs, tabs: [{ id: "t-u1", kind: "unit", objectId: "u1", pageTabId: null }], activeTabId: "t-u1" } } }); return true;`);
      await until(async () => (await pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1')?.asleep === false;")), "the placed unit did not open");
    } finally {
      await second.stop();
    }
  });

  test("the collected ZIP opened through the task-file picker in a fresh root gives the task with its files", async () => {
    // Typed into the dialog key by key: the archive under a Latin name, which any keyboard map can type.
    const made = spawnSync("bash", ["-c", `ls "${zipParent}"/*.zip`], { encoding: "utf8" }).stdout.trim().split("\n")[0];
    const zip = path.join(scratch, "latin", "sketch.zip");
    mkdirSync(path.dirname(zip), { recursive: true });
    copyFileSync(made, zip);
    const fresh = storageWith(path.join(scratch, "fresh2"), { schemaVersion: 19, tasks: [], notes: [], units: [], settings: { wizardDone: true } });
    const third = await startProgram({ env: fresh.env });
    try {
      const { session } = third;
      await waitForBridge(session);
      // The frame hears the project door once it is drawn, which can come after the store has loaded.
      await until(() => session.executeScript("return window.__qnTest.store?.getState().data != null && !!document.querySelector('[data-root-area]');"), "the fresh frame did not show");
      await session.executeScript("window.dispatchEvent(new CustomEvent('qn:project-door', { detail: { kind: 'open' } }));");
      await pickInDialog(UNTITLED_DIALOG, zip);
      const unit = await until(() => pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1') ?? null;"), "the task did not open");
      assert.ok(existsSync(path.join(unit.root, "Исходники", "Видео", "a.mp4")), unit.root);
      assert.ok(existsSync(unit.file));
    } finally {
      await third.stop();
    }
  });
});
