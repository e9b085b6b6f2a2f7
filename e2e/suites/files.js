// The files area in the real window: the store's housekeeping sweeps the
// trash after the load, and the page's files wrappers make an object folder,
// save a picture drawn on a canvas, list, move and delete it, the last
// reference sending its stored copy to the trash.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeIn, pageValue, suiteProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-files-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");
const trash = path.join(root, "files", "_trash");
const meta = () => JSON.parse(readFileSync(path.join(trash, "_meta.json"), "utf8"));
const stamp = (hoursAgo) => new Date(Date.now() - hoursAgo * 3600 * 1000).toISOString().replace("Z", "+00:00");
const fresh = stamp(1);

mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
mkdirSync(path.join(root, "backups"), { recursive: true });
mkdirSync(trash, { recursive: true });
writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
writeFileSync(path.join(root, "kestrix.json"), JSON.stringify({ schemaVersion: 19, tasks: [], notes: [] }));
writeFileSync(path.join(trash, "old.png"), "old");
writeFileSync(path.join(trash, "fresh.png"), "fresh");
writeFileSync(path.join(trash, "_meta.json"),
  JSON.stringify({ "old.png": stamp(400 * 24), "fresh.png": fresh }));


const files = (call) => pageValue(session, `return await window.__qnTest.files.${call};`);

let program;
let session;
describe("files area", { timeout: 120000 }, () => {
  before(async () => {
    program = await suiteProgram({ env: { XDG_CONFIG_HOME: config } });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the store's housekeeping sweeps old trash after the load", async () => {
    const swept = await session.wait(async () => !existsSync(path.join(trash, "old.png")), 60000).then(() => true, () => false);
    if (!swept) {
      const state = await pageValue(session, `const s = window.__qnTest.store.getState();
        return { loaded: !!s.data, loadError: s.loadError, readOnly: s.readOnly };`);
      assert.fail(`the old file was not swept; the store: ${JSON.stringify(state)}`);
    }
    assert.equal(readFileSync(path.join(trash, "fresh.png"), "utf8"), "fresh");
    // The trash's record is written after the files are gone.
    await session.wait(async () => JSON.stringify(meta()) === JSON.stringify({ "fresh.png": fresh }), 30000).catch(() => undefined);
    assert.deepEqual(meta(), { "fresh.png": fresh });
  });

  test("a drawn picture goes through an object's attachments into the trash", async () => {
    const first = await files('ensureFolder("obj-1", "Афиша: черновик")');
    assert.equal(first, path.join(root, "files", "Афиша_ черновик"));
    assert.equal(await files('ensureFolder("obj-1", "Другое имя")'), first);
    const second = await files('ensureFolder("obj-2", "Финал")');

    const picture = await pageValue(session, `
      const canvas = document.createElement("canvas");
      canvas.width = 64; canvas.height = 32;
      const g = canvas.getContext("2d");
      g.fillStyle = "#d33"; g.fillRect(0, 0, 64, 32);
      g.fillStyle = "#fff"; g.fillRect(8, 8, 16, 16);
      const data = canvas.toDataURL("image/png").split(",")[1];
      return { data, entry: await window.__qnTest.files.saveAttachment("obj-1", "рисунок.png", data) };`);
    const bytes = Buffer.from(picture.data, "base64");
    assert.equal(picture.entry.name, "рисунок.png");
    assert.equal(picture.entry.size, bytes.length);
    assert.match(picture.entry.hash, /^[0-9a-f]{16}\.png$/);
    assert.deepEqual(readFileSync(path.join(first, "рисунок.png")), bytes);
    assert.deepEqual(await files('listAttachments("obj-1")'), [picture.entry]);

    assert.equal(await files('moveAttachment("obj-1", "obj-2", "рисунок.png")'), "рисунок.png");
    assert.deepEqual(await files('listAttachments("obj-1")'), []);
    assert.deepEqual(readFileSync(path.join(second, "рисунок.png")), bytes);

    assert.equal(await files('deleteAttachment("obj-2", "рисунок.png")'), null);
    assert.ok(!existsSync(path.join(second, "рисунок.png")));
    assert.ok(!readdirSync(path.join(root, "files", "_attachments")).includes(picture.entry.hash));
    assert.deepEqual(readFileSync(path.join(trash, picture.entry.hash)), bytes);
    assert.match(meta()[picture.entry.hash], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$/);
  });

  test("a fractional retention is refused with the argument's text", async () => {
    const reply = await invokeIn(session, "sweep_attachment_trash", { retentionDays: 1.5 });
    assert.deepEqual(reply, {
      ok: false,
      error: "invalid args `retentionDays` for command `sweep_attachment_trash`: invalid type: floating point `1.5`, expected i64",
    });
  });
});
