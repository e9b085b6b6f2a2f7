// The media library's clean-up on every tenth start: a picture named only
// inside a sleeping unit's work file stays, an unused one is moved out; when
// that work file cannot be read, nothing is moved.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, renameSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { startProgram, storageWith, waitForBridge, invokeValue } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-media-gc-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} within ${timeoutMs} ms`);
    await sleep(150);
  }
}

const unit = unitOnDisk(path.join(scratch, "work"), {
  id: "u1",
  name: "Sleeper",
  canvas: [{ id: "c1", name: "Холст 1", type: "canvas", content: JSON.stringify({ v: 2, items: [{ id: "i1", src: "local-media://used.png" }] }) }],
});

/** The document of this start: the unit asleep and no tab open, the clean-up counter at `runs`. */
function documentWith(runs) {
  const doc = unitsDocument([unit], { active: "u1", area: "manage", settings: { mediaGcRuns: runs } });
  doc.workspaces.docs.tabs = [];
  doc.workspaces.docs.activeTabId = null;
  return doc;
}

async function withProgram(runs, body) {
  const store = storageWith(path.join(scratch, "store"), documentWith(runs));
  const program = await startProgram({ env: store.env });
  try {
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
    return await body(program.session);
  } finally {
    await program.stop();
  }
}

// Two days old: the clean-up leaves files younger than a day.
function oldFile(file) {
  writeFileSync(file, "png");
  const at = new Date(Date.now() - 2 * 86_400_000);
  utimesSync(file, at, at);
}

describe("the media clean-up at start", { timeout: 240000 }, () => {
  let media;

  test("on the tenth start the file used in a sleeping work file stays and the unused one goes", async () => {
    // Where the library keeps its files, under the storage root.
    media = path.join(storageWith(path.join(scratch, "store"), documentWith(9)).root, "files", "_media");
    mkdirSync(media, { recursive: true });
    oldFile(path.join(media, "used.png"));
    oldFile(path.join(media, "unused.png"));
    await withProgram(9, async (session) => {
      // The program stores its files there: what it stores now is found in that folder.
      const name = await invokeValue(session, "save_media", { base64Data: "cG5n", ext: "png" });
      assert.equal(path.dirname(await invokeValue(session, "get_media_path", { relpath: name })), media);
      await until(() => !existsSync(path.join(media, "unused.png")), "the unused picture was not moved");
    });
    assert.ok(existsSync(path.join(media, "used.png")), "the used picture was moved");
  });

  test("with that work file unreadable nothing is moved", async () => {
    oldFile(path.join(media, "unused2.png"));
    // The work file is away: the unit's home cannot be read.
    renameSync(unit.file, `${unit.file}.away`);
    try {
      await withProgram(19, async (session) => {
        // The clean-up has run its course once the counter is stored.
        await until(() => session.executeScript("return window.__qnTest.store.getState().data.settings.mediaGcRuns === 20;"), "no start count");
        await sleep(3000);
      });
    } finally {
      renameSync(`${unit.file}.away`, unit.file);
    }
    assert.ok(existsSync(path.join(media, "used.png")));
    assert.ok(existsSync(path.join(media, "unused2.png")), "a file was moved though a work file could not be read");
  });
});
