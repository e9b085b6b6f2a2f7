// The project folder watcher and commands seen from the page: a burst of
// outside writes arrives as one "projfs-changed", the program's own rename
// is left out, link files list under their target's name, and nothing comes
// after the watch ends.
import assert from "node:assert/strict";
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeValue, pageValue, sharedProgram } from "../lib/session.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The events the page has received so far: [{at (wall clock ms), paths}].
const received = (session) => pageValue(session, "return window.__projfsEvents.slice();");

async function waitForEvents(session, count, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const events = await received(session);
    if (events.length >= count) return events;
    if (Date.now() > deadline) throw new Error(`${events.length} of ${count} events: ${JSON.stringify(events)}`);
    await sleep(50);
  }
}

describe("project folder watcher", () => {
  let session;
  let dir;
  sharedProgram((s) => { session = s; });

  before(() => {
    dir = mkdtempSync(path.join(os.tmpdir(), "qn-projfs-"));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test("the page watches a folder and hears a burst of outside writes once", async () => {
    await pageValue(session, `
      window.__projfsEvents = [];
      await window.__qnTest.listen("projfs-changed", (e) => window.__projfsEvents.push({ at: Date.now(), paths: e.payload }));
      return null;`);
    assert.equal(await invokeValue(session, "projfs_watch", { roots: [dir] }), 1);
    assert.deepEqual(await invokeValue(session, "projfs_watched"), [dir]);

    const file = path.join(dir, "render.png");
    const first = Date.now();
    for (let i = 0; i < 10; i += 1) {
      appendFileSync(file, String(i));
      await sleep(8);
    }
    const [event] = await waitForEvents(session, 1);
    await sleep(800);
    const events = await received(session);
    assert.equal(events.length, 1, JSON.stringify(events));
    assert.deepEqual(event.paths, [file]);
    const delay = event.at - first;
    assert.ok(delay >= 380 && delay < 1500, `the batch came ${delay} ms after the first write`);
  });

  test("a rename from the page reports the old path, not the new one", async () => {
    const from = path.join(dir, "draft.txt");
    writeFileSync(from, "x");
    await waitForEvents(session, 2);
    const to = await invokeValue(session, "projfs_rename", { path: from, name: "  final.txt " });
    assert.equal(to, path.join(dir, "final.txt"));
    const events = await waitForEvents(session, 3);
    await sleep(800);
    const after = (await received(session)).slice(2);
    assert.deepEqual(after.flatMap((e) => e.paths), [from], JSON.stringify(events));
  });

  test("a link file lists under its target's name and the missing target shows", async () => {
    const before = (await received(session)).length;
    const target = path.join(os.tmpdir(), "qn-nowhere", "clip.mp4");
    const link = await invokeValue(session, "projfs_link", { dir: path.join(dir, "links"), original: target });
    assert.equal(link, path.join(dir, "links", "clip.mp4.qnlink"));
    const entries = await invokeValue(session, "projfs_scan", { dir: path.join(dir, "links") });
    assert.deepEqual(entries, [
      { path: link, name: "clip.mp4", dir: false, link: true, target, size: entries[0].size, missing: true },
    ]);
    assert.deepEqual(await invokeValue(session, "projfs_resolve", { paths: [link, target] }), [target, target]);
    await sleep(800);
    // The new folder is reported; the link file itself is the program's own.
    const paths = (await received(session)).slice(before).flatMap((e) => e.paths);
    assert.ok(!paths.includes(link), JSON.stringify(paths));
  });

  test("after unwatch nothing more arrives", async () => {
    await invokeValue(session, "projfs_unwatch");
    assert.deepEqual(await invokeValue(session, "projfs_watched"), []);
    const before = (await received(session)).length;
    writeFileSync(path.join(dir, "later.txt"), "y");
    await sleep(900);
    assert.equal((await received(session)).length, before);
  });
});
