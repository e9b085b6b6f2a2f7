// Project folders driven from the page: the interface's own placeFile copies
// a large file with progress and is cancelled through its signal, then
// places it whole; a project folder made with areas is carried to /dev/shm.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, truncateSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, sharedProgram } from "../lib/session.js";

const SIZE = 500 * 1000 * 1000;

// Runs placeFile in the page; answers {ok, error, path, ratios, events}.
const place = (session, dir, src, cancel) =>
  pageValue(session, `
    const [dir, src, cancel] = arguments;
    const events = [];
    const stop = await window.__qnTest.listen("file-copy", (e) => events.push(e.payload));
    const controller = new AbortController();
    const ratios = [];
    const onProgress = (r) => { ratios.push(r); if (cancel) controller.abort(); };
    let outcome;
    try {
      const placed = await window.__qnTest.placeFile(dir, src, false, { onProgress, signal: controller.signal });
      outcome = { ok: true, path: placed };
    } catch (error) {
      outcome = { ok: false, error: typeof error === "string" ? error : String(error?.message ?? error) };
    }
    stop();
    return { ...outcome, ratios, events };`, dir, src, cancel);

describe("project tree operations from the page", () => {
  let session;
  let dir;
  let shm;
  sharedProgram((s) => { session = s; });

  before(() => {
    dir = mkdtempSync(path.join(os.tmpdir(), "qn-tree-"));
    shm = mkdtempSync("/dev/shm/qn-tree-");
  });
  after(() => {
    rmSync(dir, { recursive: true, force: true });
    rmSync(shm, { recursive: true, force: true });
  });

  test("placeFile reports progress, stops on its signal and then places the file whole", async () => {
    const src = path.join(dir, "take.mov");
    writeFileSync(src, "");
    truncateSync(src, SIZE);  // sparse: the copy still moves every byte
    const target = path.join(dir, "project", "Исходники");

    const cancelled = await place(session, target, src, true);
    assert.equal(cancelled.ok, false);
    assert.equal(cancelled.error, "cancelled");
    assert.ok(cancelled.events.length >= 1, "file-copy reached the page");
    assert.equal(cancelled.events[0].total, SIZE);
    assert.deepEqual(readdirSync(target), [], "no partial file stays");

    const placed = await place(session, target, src, false);
    assert.equal(placed.ok, true, placed.error);
    assert.equal(placed.path, path.join(target, "take.mov"));
    assert.equal(statSync(placed.path).size, SIZE);
    const last = placed.events.at(-1);
    assert.equal(last.done, last.total);
    assert.equal(placed.ratios.at(-1), 1);
    assert.deepEqual(readdirSync(target), ["take.mov"]);
  });

  test("a project folder made with areas is carried to another file system", async () => {
    const made = await pageValue(session, `
      const [parent] = arguments;
      const name = await window.__qnTest.projects.freeName(parent, "Ролик");
      return await window.__qnTest.projects.create(parent, name, name, ["review", "edit", "x"], false);`, dir);
    assert.equal(made.root, path.join(dir, "Ролик"));
    assert.equal(made.file, path.join(dir, "Ролик", "Ролик.qnproject"));
    assert.deepEqual(made.folders, [path.join(made.root, "Монтаж"), path.join(made.root, "Фидбек")]);
    writeFileSync(path.join(made.root, "Монтаж", "Звук", "voice.wav"), "voice");

    const moved = await pageValue(session, `
      const [from, toParent] = arguments;
      return await window.__qnTest.projects.move(from, toParent, "Ролик");`, made.root, shm);
    assert.equal(moved, path.join(shm, "Ролик"));
    assert.equal(existsSync(made.root), false);
    assert.equal(statSync(path.join(moved, "Монтаж", "Звук", "voice.wav")).size, 5);
    assert.ok(statSync(path.join(moved, "Фидбек")).isDirectory());
  });
});
