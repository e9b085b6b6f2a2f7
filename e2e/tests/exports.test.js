// Collecting a project to ZIP from the page, with one "export:progress"
// event per packed file and a second run cancelled through abort_job; then
// the archive opened through the project door as a user does: the file
// picker, the unpacking beside the archive and the work file inside it.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, truncateSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";
import { unitEntries, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-exports-"));
const runtime = path.join(scratch, "run");
after(() => rmSync(scratch, { recursive: true, force: true }));

const until = (check, what, timeoutMs = 30000) => poll(check, what, timeoutMs);

const activeUnit = (session) =>
  pageValue(session, `const d = window.__qnTest.store.getState().data.workspaces.docs;
    const tab = d.tabs.find((x) => x.id === d.activeTabId); return tab && tab.kind === "unit" ? tab.objectId : null;`);

describe("collect to ZIP and opening the archive", { timeout: 300000 }, () => {
  const project = path.join(scratch, "Packed");
  const out = path.join(scratch, "out");
  const store = storageWith(path.join(scratch, "store"), unitsDocument([], { active: null }));
  const env = { ...store.env, XDG_RUNTIME_DIR: runtime };
  let program;

  before(async () => {
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    mkdirSync(path.join(project, "media"), { recursive: true });
    writeFileSync(path.join(project, "media", "a.txt"), "alpha");
    writeFileSync(path.join(project, "notes.txt"), "beta");
    // Sparse and large, so that the cancel lands while it is read.
    writeFileSync(path.join(project, "big.bin"), "");
    truncateSync(path.join(project, "big.bin"), 3 * 1024 * 1024 * 1024);
    mkdirSync(out, { recursive: true });
    program = await startProgram({ env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
  });
  after(async () => program?.stop());

  test("collect_zip reports one event per packed file; a second run is cancelled by abort_job", async () => {
    const { session } = program;
    const items = [
      { src: path.join(project, "media", "a.txt"), rel: "Packed/media/a.txt" },
      { src: path.join(project, "notes.txt"), rel: "Packed/notes.txt" },
    ];
    const docs = [{ rel: "Packed/Packed.qnd", entries: unitEntries({ id: "z1", name: "Packed" }) }];
    const report = await pageValue(session, `
      const events = [];
      const stop = await window.__qnTest.listen("export:progress", (e) => { if (e.payload.job === "collect-1") events.push(e.payload); });
      const report = await window.__qnTest.invoke("collect_zip", { job: "collect-1", out: ${JSON.stringify(path.join(out, "Packed.zip"))},
        items: ${JSON.stringify(items)}, docs: ${JSON.stringify(docs)}, pool: null, poolPrefix: null });
      for (let i = 0; i < 50 && events.length < 2; i += 1) await new Promise((r) => setTimeout(r, 100));
      stop();
      return { report, events };`);
    assert.equal(report.report.path, path.join(out, "Packed.zip"));
    assert.equal(report.report.copied, 2);
    assert.deepEqual(report.events.map((e) => [e.file, e.done, e.total]), [["a.txt", 1, 2], ["notes.txt", 2, 2]]);

    const cancelled = await pageValue(session, `
      const job = "collect-2";
      let started = false;
      const stop = await window.__qnTest.listen("export:progress", (e) => { if (e.payload.job === job) started = true; });
      const running = window.__qnTest.invoke("collect_zip", { job, out: ${JSON.stringify(path.join(out, "Big.zip"))},
        items: [{ src: ${JSON.stringify(path.join(project, "notes.txt"))}, rel: "n.txt" }, { src: ${JSON.stringify(path.join(project, "big.bin"))}, rel: "big.bin" }],
        docs: [] });
      for (let i = 0; i < 300 && !started; i += 1) await new Promise((r) => setTimeout(r, 50));
      const found = await window.__qnTest.invoke("abort_job", { key: job });
      const report = await running;
      stop();
      return { found, report };`);
    assert.equal(cancelled.found, true);
    assert.equal(cancelled.report.cancelled, true);
    assert.equal(cancelled.report.path, null);
    assert.equal(existsSync(path.join(out, "Big.zip.part")), false);
    assert.equal(existsSync(path.join(out, "Big.zip")), false);
  });

  test("the project door opens the archive: unpacked beside it, the work file inside opened", async () => {
    const { session } = program;
    const beforeIds = await visibleWindows();
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn:project-door', { detail: { kind: 'open', bindTo: null } }));");
    await pickInDialog(beforeIds, path.join(out, "Packed.zip"));
    await until(async () => (await activeUnit(session)) === "z1", "the unit in the archive did not open", 60000);
    assert.ok(existsSync(path.join(out, "Packed", "Packed", "Packed.qnd")), "not unpacked beside the archive");
    assert.ok(existsSync(path.join(out, "Packed", "Packed", "media", "a.txt")));
  });
});
