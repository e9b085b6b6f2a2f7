// The project folder watcher and commands seen from the page: a burst of
// outside writes arrives as one "projfs-changed", the program's own rename
// is left out, link files list under their target's name, and nothing comes
// after the watch ends. Whether something more came is read from the batch of
// a later marker file, not from a pause.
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

// Events come in batches, in order: once the batch of a file written now has
// come, any event still due for earlier writes has come too.
let marks = 0;
async function eventsUpTo(session, folder) {
  const mark = path.join(folder, `mark-${(marks += 1)}.txt`);
  writeFileSync(mark, "m");
  const deadline = Date.now() + 5000;
  for (;;) {
    const events = await received(session);
    const at = events.findIndex((e) => e.paths.includes(mark));
    if (at >= 0) return { events, before: events.slice(0, at), mark: events[at] };
    if (Date.now() > deadline) throw new Error(`no event for ${mark}: ${JSON.stringify(events)}`);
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
    const { events, mark } = await eventsUpTo(session, dir);
    assert.equal(events.length, 2, JSON.stringify(events));
    assert.equal(mark.paths.length, 1, JSON.stringify(events));
    assert.deepEqual(event.paths, [file]);
    const delay = event.at - first;
    assert.ok(delay >= 380 && delay < 1500, `the batch came ${delay} ms after the first write`);
  });

  test("a rename from the page reports the old path, not the new one", async () => {
    const base = (await received(session)).length;
    const from = path.join(dir, "draft.txt");
    writeFileSync(from, "x");
    await waitForEvents(session, base + 1);
    const to = await invokeValue(session, "projfs_rename", { path: from, name: "  final.txt " });
    assert.equal(to, path.join(dir, "final.txt"));
    await waitForEvents(session, base + 2);
    const { events, before, mark } = await eventsUpTo(session, dir);
    const after = [...before.slice(base + 1).flatMap((e) => e.paths), ...mark.paths.filter((p) => !p.includes("mark-"))];
    assert.deepEqual(after, [from], JSON.stringify(events));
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
    // The new folder is reported; the link file itself is the program's own.
    const paths = (await eventsUpTo(session, dir)).events.slice(before).flatMap((e) => e.paths);
    assert.ok(!paths.includes(link), JSON.stringify(paths));
  });

  test("after unwatch nothing more arrives", async () => {
    await invokeValue(session, "projfs_unwatch");
    assert.deepEqual(await invokeValue(session, "projfs_watched"), []);
    const before = (await received(session)).length;
    writeFileSync(path.join(dir, "later.txt"), "y");
    // Another folder watched after the write: its first event comes after any the old watch still had due.
    const other = mkdtempSync(path.join(os.tmpdir(), "qn-projfs-other-"));
    try {
      assert.equal(await invokeValue(session, "projfs_watch", { roots: [other] }), 1);
      const { events, mark } = await eventsUpTo(session, other);
      assert.equal(events.length, before + 1, JSON.stringify(events.slice(before)));
      assert.deepEqual(mark.paths, [path.join(other, `mark-${marks}.txt`)]);
    } finally {
      await invokeValue(session, "projfs_unwatch");
      rmSync(other, { recursive: true, force: true });
    }
  });
});
