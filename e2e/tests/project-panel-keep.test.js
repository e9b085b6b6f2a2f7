// Nothing the user brings into a work is lost on the way, in the real window:
// a file deleted in the editor's project panel waits in the storage's trash,
// and the undo key given to the panel through the X server brings back both
// its row and its file.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, recordToasts, startProgram, storageWith, toastsRaised, waitFor, waitForBridge } from "../lib/session.js";
import { clickInWindow, xdotool } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-panel-keep-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const state = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);
const PNG = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a3a0c6e90000000049454e44ae426082", "hex");

describe("the project panel keeps what it deletes", { timeout: 300000 }, () => {
  const work = unitOnDisk(path.join(scratch, "work"), { id: "w1", name: "Ролик", edit: [{ id: "e1", name: "Монтаж 1", type: "edit", content: "" }] });
  const store = storageWith(path.join(scratch, "store"), unitsDocument([work], { active: "w1", area: "edit", settings: { extBackupAsked: true } }));
  let program;

  before(async () => {
    program = await startProgram({ env: store.env });
    await waitForBridge(program.session);
    await waitFor(program.session, () => program.session.executeScript("return !!document.querySelector('[data-editor-side] [data-project-panel=\"w1\"]');"), "the editor's project panel did not show");
  });
  after(async () => program?.stop());

  test("a row deleted in the editor's panel goes to the storage's trash, and Ctrl+Z brings back the row and the file", async () => {
    const { session } = program;
    const file = path.join(work.root, "Исходники", "Картинки", "проба.png");
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, PNG);
    // An imported file as the import leaves it: a row of the work with its copy in the work's folder, no panel item.
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, media: [...d.media, { id: "m-take", projectId: "w1", ownerId: "w1", homeId: "w1", name: "проба.png", type: "image/png",
        size: ${PNG.length}, hash: null, extPath: ${JSON.stringify(file)}, at: "2026-01-01T00:00:00.000Z", thumb: null }] }); return true;`);
    const row = "[data-editor-side] [data-pp-item='m-take']";
    await waitFor(session, () => session.executeScript("return !!document.querySelector(arguments[0]);", row), "the panel does not list the row");
    await pageValue(session, "window.__qnTest.trashDelay(1500); return true;");
    try {
      await recordToasts(session);
      await clickInWindow(session, program.pid(), row);
      xdotool("key", "--clearmodifiers", "Delete");
      await waitFor(session, () => state(session, "return !d.media.some((r) => r.id === 'm-take');"), "the row did not leave");
      assert.ok((await toastsRaised(session)).includes("Удалено: «проба.png»"), `the toast does not name the file: ${JSON.stringify(await toastsRaised(session))}`);
      const trashed = path.join(store.root, "files", "_trash", "проба.png");
      await waitFor(session, () => existsSync(trashed) && !existsSync(file), "the file did not go to the storage's trash");
      const meta = JSON.parse(readFileSync(path.join(store.root, "files", "_trash", "_meta.json"), "utf8"));
      assert.ok(meta["проба.png"], `the trash does not record the file: ${JSON.stringify(meta)}`);

      // The undo key as the user gives it, with the panel still holding the focus.
      xdotool("key", "--clearmodifiers", "ctrl+z");
      await waitFor(session, () => state(session, "return d.media.some((r) => r.id === 'm-take' && r.extPath === arguments[0]);".replace("arguments[0]", JSON.stringify(file))), "Ctrl+Z did not bring the row back");
      await waitFor(session, () => existsSync(file) && !existsSync(trashed), "Ctrl+Z did not bring the file back to its place");
      assert.deepEqual(readFileSync(file), PNG);
      await waitFor(session, () => session.executeScript("return !!document.querySelector(arguments[0]);", row), "the panel does not list the row again");
      const left = JSON.parse(readFileSync(path.join(store.root, "files", "_trash", "_meta.json"), "utf8"));
      assert.equal(left["проба.png"], undefined, "the trash still records the file that came back");
    } finally {
      await pageValue(session, "window.__qnTest.trashDelay(null); return true;");
    }
  });
});
