// The main thread stays free while the document is saved: large saves in a
// row are written whole without a hang (the longest wait of the watchdog's
// heartbeat during them is a figure of the channel benchmark), saves asked
// for together land in the order asked, and a save asked for just before the
// end is on disk after it.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, invokeValue, readStoredDoc, startProgram, storageWith, waitForBridge } from "../lib/session.js";

describe("the main thread while the document is saved", { timeout: 300000 }, () => {
  let scratch;
  let storage;
  let program;
  let session;

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), "qn-main-thread-"));
    storage = storageWith(scratch, { schemaVersion: 19, tasks: [] });
    program = await startProgram({ env: storage.env });
    session = program.session;
    await waitForBridge(session);
  });

  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("large saves one after another are written whole and hang nothing", async (t) => {
    await invokeValue(session, "qn_test_stalls", { reset: true });
    const saves = await inPage(session, `
      const doc = JSON.stringify({ schemaVersion: 19, notes: [{ id: "n", text: "ж".repeat(12 << 20) }] });
      for (let i = 0; i < 3; i++) await window.__qnTest.invoke("write_kestrix_json", { json: doc });
      return 3;`);
    assert.equal(saves.ok, true, JSON.stringify(saves));
    const stalls = await invokeValue(session, "qn_test_stalls", {});
    t.diagnostic(`${saves.value} saves of 24 MB; longest heartbeat wait ${stalls.longest_ms} ms, hangs ${stalls.hangs}`);
    assert.equal(stalls.hangs, 0);
    assert.equal(readStoredDoc(storage.root).notes[0].text.length, 12 << 20);
  });

  // Arguments under 64 Ki units travel as script messages, which reach the
  // program in the order the page sends them; the saves are not awaited one
  // by one, so they are all in the program at once.
  const rowOfSaves = (tag, count) => `
    const docs = Array.from({ length: ${count} }, (_, i) =>
      JSON.stringify({ schemaVersion: 19, save: "${tag}-" + i, filler: "z".repeat(60000 - 40) }));
    window.__answered = [];
    window.__row = Promise.all(docs.map((doc, i) =>
      window.__qnTest.invoke("write_kestrix_json", { json: doc }).then(() => window.__answered.push(i))));`;

  test("saves asked for in a row land in that order: the last one stays", async () => {
    const answered = await pageResult(session, `${rowOfSaves("row", 24)}
      await window.__row;
      return window.__answered;`);
    assert.deepEqual(answered, Array.from({ length: 24 }, (_, i) => i));
    assert.equal(readStoredDoc(storage.root).save, "row-23");
  });

  test("saves asked for right before the end are all on disk after it", async () => {
    // The quit follows the saves on the same channel; the window may be gone
    // before this script's answer comes back.
    await session.executeScript(`${rowOfSaves("end", 40)}
      setTimeout(() => window.__qnTest.invoke("quit_app", {}), 0);
      return true;`).catch(() => undefined);
    await session.wait(async () => program.pid() === null, 60000, "the program did not end");
    assert.equal(readStoredDoc(storage.root).save, "end-39");
    await program.stop();
    program = null;
  });
});

async function pageResult(session, body) {
  const result = await inPage(session, body);
  assert.equal(result.ok, true, JSON.stringify(result));
  return result.value;
}
