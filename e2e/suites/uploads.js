// Uploads in the real window: the interface's own wrappers stream a Blob of
// two 8 MiB chunks and a short one in raw bodies and each finishing command
// lands it byte for byte (bench/upload-bench.js streams a GiB); a cancelled upload leaves nothing in files/_uploads. The store's
// housekeeping purges the downloader's leftovers after the load.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";

const MIB = 1024 * 1024;
// Past two whole chunks, so that the last one is short and does not end on a MiB.
const SIZE = 17 * MIB + 1234;
const PIECES = Math.ceil(SIZE / MIB);
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-uploads-"));
const { root, env } = storageWith(scratch, { schemaVersion: 19, tasks: [], notes: [] });
const files = path.join(root, "files");
mkdirSync(path.join(files, "_tools", "ffmpeg"), { recursive: true });
mkdirSync(path.join(files, "_logs"), { recursive: true });
writeFileSync(path.join(files, "_tools", "leftover.zip"), "zip");
writeFileSync(path.join(files, "_tools", "ffmpeg", "_version"), "7.1");
writeFileSync(path.join(files, "_logs", "downloads.log"), "log");

// Byte j of MiB i; the same rule builds the Blob in the page.
const piece = (i) => {
  const out = new Uint8Array(Math.min(MIB, SIZE - i * MIB));
  for (let j = 0; j < out.length; j++) out[j] = (i * 31 + j * 7 + (j >> 9)) & 255;
  return out;
};
const expected = (() => {
  const hash = createHash("sha256");
  for (let i = 0; i < PIECES; i++) hash.update(piece(i));
  return hash.digest("hex");
})();
const sha256Of = (file) =>
  new Promise((resolve, reject) => {
    const hash = createHash("sha256");
    createReadStream(file).on("data", (d) => hash.update(d)).on("end", () => resolve(hash.digest("hex"))).on("error", reject);
  });


const upload = (call) => pageValue(session, `const blob = window.__uploadBlob; const u = window.__qnTest.uploads; return await ${call};`);

let program;
let session;
describe("uploads", { timeout: 900000 }, () => {
  before(async () => {
    program = await suiteProgram({ env });
    session = program.session;
    await waitForBridge(session);
    const built = await pageValue(session, `
      const parts = [];
      for (let i = 0; i < ${PIECES}; i++) {
        const out = new Uint8Array(Math.min(${MIB}, ${SIZE} - i * ${MIB}));
        for (let j = 0; j < out.length; j++) out[j] = (i * 31 + j * 7 + (j >> 9)) & 255;
        parts.push(out);
      }
      window.__uploadBlob = new Blob(parts);
      return window.__uploadBlob.size;`);
    assert.equal(built, SIZE);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the store's housekeeping purges the downloader's leftovers", async () => {
    await session.wait(async () => !existsSync(path.join(files, "_logs")), 60000, "the leftovers were not purged");
    assert.ok(!existsSync(path.join(files, "_tools", "leftover.zip")));
    assert.ok(existsSync(path.join(files, "_tools", "ffmpeg", "_version")));
  });

  test("a raw body reaches the channel, so chunks go as 8 MiB bodies", async () => {
    assert.equal(await pageValue(session, `return await window.__qnTest.invoke("upload_channel");`), "json");
    assert.equal(await pageValue(session, `return await window.__qnTest.uploads.uploadChunkSize();`), 8 * MIB);
  });

  test("uploadMedia lands the Blob under its content name", async () => {
    const name = await upload(`u.uploadMedia(blob, "BIN")`);
    assert.match(name, /^[0-9a-f]{16}\.bin$/);
    const placed = path.join(files, "_media", name);
    assert.equal(await sha256Of(placed), expected);
    // The library names a file by its content: storing the landed file again answers the same name.
    const again = await pageValue(session, `return await window.__qnTest.mediaLibrary.saveMediaFromPath(${JSON.stringify(placed)});`);
    assert.equal(again, name);
  });

  test("uploadInto and uploadPut place the Blob in a folder", async () => {
    // Placement goes only where the user keeps files: here inside the storage root.
    const dir = path.join(root, "out", "new");
    const into = await upload(`u.uploadInto(blob, ${JSON.stringify(dir)}, "film.bin")`);
    assert.equal(into, path.join(dir, "film.bin"));
    assert.equal(await sha256Of(into), expected);
    const put = await upload(`u.uploadPut(blob, ${JSON.stringify(dir)}, "film.bin")`);
    assert.deepEqual(put, { path: into, created: false });
    const other = await upload(`u.uploadPut(blob, ${JSON.stringify(dir)}, "copy.bin")`);
    assert.deepEqual(other, { path: path.join(dir, "copy.bin"), created: true });
    assert.equal(await sha256Of(other.path), expected);
  });

  test("uploadAttachment stores the Blob as an attachment", async () => {
    const folder = await pageValue(session, `return await window.__qnTest.files.ensureFolder("obj-up", "Загрузки");`);
    const entry = await upload(`u.uploadAttachment(blob, "obj-up", "фильм.bin")`);
    assert.equal(entry.name, "фильм.bin");
    assert.equal(entry.size, SIZE);
    assert.equal(await sha256Of(path.join(folder, "фильм.bin")), expected);
  });

  test("an upload cancelled through its signal leaves no part file", async () => {
    const outcome = await pageValue(session, `
      const control = new AbortController();
      try {
        await window.__qnTest.uploads.uploadPut(window.__uploadBlob, ${JSON.stringify(path.join(root, "cancel"))}, "x.bin",
          { signal: control.signal, onProgress: () => control.abort() });
        return "finished";
      } catch (e) {
        return e instanceof Error ? e.message : String(e);
      }`);
    assert.equal(outcome, "cancelled");
    assert.deepEqual(readdirSync(path.join(files, "_uploads")).filter((n) => n.endsWith(".part")), []);
    assert.ok(!existsSync(path.join(root, "cancel", "x.bin")));
  });
});
