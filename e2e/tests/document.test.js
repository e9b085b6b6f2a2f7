// The document in the real window: loaded from the storage root, saved once
// per burst of edits, never written over while unreadable, brought back from
// a daily snapshot, and stored split and read back. Also times a large
// generated document through the store.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, watch, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { canvasNotes, storageRoot } from "../lib/documents.js";
import { inPage, pageValue, painted, shareStarts, shownCount, stretched, suiteProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-doc-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// A storage root with the given files, and the settings folder naming it.
const storage = (name, files = {}) => storageRoot(path.join(scratch, name), files);

const tasks = (n, prefix = "t") =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, title: `Задача ${i}`, status: "todo" }));
const docText = (extra = {}) => JSON.stringify({ schemaVersion: 19, tasks: tasks(2), notes: [], ...extra });

// The cases share one program, each on its own settings folder; the split
// document's case quits it to read the document back from the disk.
shareStarts();

async function open(env) {
  const program = await suiteProgram({ env });
  await waitForBridge(program.session);
  await program.session.wait(
    () => program.session.executeScript(
      "const s = window.__qnTest.store && window.__qnTest.store.getState(); return !!s && (s.data !== null || s.loadError !== null);"),
    BOUND, "the store did not finish loading");
  return program;
}

const page = pageValue;

// The store's quiet time after the last edit before it saves.
const SAVE_QUIET_MS = 700;

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

// Counts the times a new kestrix.json is renamed into place.
function countWrites(root) {
  let writes = 0;
  let first = null;
  const watcher = watch(root, (type, file) => {
    if (type === "rename" && file === "kestrix.json") {
      writes += 1;
      first ??= Date.now();
    }
  });
  return { count: () => writes, first: () => first, close: () => watcher.close() };
}

const readDoc = (root) => JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));

// One task's title edited and saved at once; what went as edits of stored
// parts (part name to the text sent) and the task as its area's part holds it.
async function editAndSave(session, root, id, title) {
  const sent = await pageValue(session, `
    const [id, title] = arguments;
    const q = window.__qnTest;
    const patched = {};
    const write = q.storage.writeSplit;
    q.storage.writeSplit = (index, parts, keep, patches = []) => {
      for (const p of patches) patched[p.name] = parts[p.name];
      return write(index, parts, keep, patches);
    };
    try {
      const s = q.store.getState();
      s.persist({ ...s.data, tasks: s.data.tasks.map((t) => (t.id === id ? { ...t, title } : t)) });
      await s.flush();
    } finally {
      q.storage.writeSplit = write;
    }
    return patched;`, id, title);
  const manage = readDoc(root).split.areas.manage;
  const task = JSON.parse(readFileSync(path.join(root, "doc", manage), "utf8")).tasks.find((t) => t.id === id);
  return { patched: sent, manage, stored: task?.title, text: JSON.stringify(task) };
}

describe("document", { timeout: stretched(300000) }, () => {
  test("loads kestrix.json and saves three quick edits once", async () => {
    const { root, env } = storage("load", { "kestrix.json": docText() });
    const program = await open(env);
    try {
      const { session } = program;
      await session.wait(async () => (await shownCount(session, "tasks")) === "2", BOUND, "the manage area shows no document");
      assert.deepEqual(await page(session, "return window.__qnTest.store.getState().data.tasks.map((t) => t.title);"),
        ["Задача 0", "Задача 1"]);
      const writes = countWrites(root);
      try {
        // Three edits 300 ms apart, well within the store's quiet time; the gaps the page really had are
        // measured, since a starved page can stretch them past it, and then a second save is right.
        const edits = await page(session, `
          const store = window.__qnTest.store;
          const gaps = [];
          const states = [];
          for (let i = 1; i <= 3; i++) {
            const s = store.getState();
            s.persist({ ...s.data, tasks: [...s.data.tasks, { id: "e" + i, title: "Правка " + i }] });
            states.push(store.getState().saveState);
            if (i < 3) { const t0 = performance.now(); await new Promise((r) => setTimeout(r, 300)); gaps.push(performance.now() - t0); }
          }
          return { gaps, states };`);
        await session.wait(async () => writes.count() > 0, BOUND, "no save after the edits");
        await session.wait(() => page(session, "await window.__qnTest.store.settled(); return window.__qnTest.store.getState().saveState === 'saved';"), BOUND, "the save did not end");
        if (edits.gaps.every((g) => g < SAVE_QUIET_MS - 100)) {
          assert.ok(!edits.states.includes("saving"), `a save began between the quick edits: ${edits.states}`);
          assert.equal(writes.count(), 1);
        } else {
          console.log(`# the page's gaps between the edits were ${edits.gaps.map(Math.round).join(", ")} ms: the one-save check is left out`);
        }
      } finally {
        writes.close();
      }
      assert.deepEqual(readDoc(root).tasks.map((t) => t.id), ["t0", "t1", "e1", "e2", "e3"]);
      assert.equal(await page(session, "return window.__qnTest.store.getState().saveState;"), "saved");
    } finally {
      await program.stop();
    }
  });

  test("review sessions load through their rules: a layout list cut to 500 ids, an unknown member kept", async () => {
    const order = Array.from({ length: 600 }, (_, i) => `v${i}`);
    const session0 = { id: "r1", name: "Ролик", fbLayout: { order, off: [] }, keepMe: { deep: [1, 2] }, versions: [{ id: "v0" }] };
    const { env } = storage("reviews", { "kestrix.json": docText({ reviews: [session0] }) });
    const program = await open(env);
    try {
      const got = await page(program.session, `
        const r = window.__qnTest.store.getState().data.reviews[0];
        return { n: r.fbLayout.order.length, last: r.fbLayout.order.at(-1), keepMe: r.keepMe, scope: r.scope,
          state: window.__qnTest.fbSnapshot().state };`);
      assert.deepEqual(got, { n: 500, last: "v499", keepMe: { deep: [1, 2] }, scope: "current", state: "checking" });
    } finally {
      await program.stop();
    }
  });

  test("an unreadable file shows the recovery screen, stays, and a snapshot brings the document back", async () => {
    const broken = '{"schemaVersion": 19, "tasks": [ {"id": "x"';
    const snapshot = JSON.stringify({ schemaVersion: 19, tasks: tasks(3, "s"), notes: [] });
    const { root, env } = storage("broken", { "kestrix.json": broken });
    writeFileSync(path.join(root, "backups", "2026-01-02.json"), snapshot);
    const program = await open(env);
    try {
      const { session } = program;
      // The store knows first; the screen follows with the next render.
      const screen = await session.wait(until.elementLocated(By.css('[data-screen="recovery"]')), BOUND, "no recovery screen");
      assert.match(await screen.getText(), /База не читается/);
      // Edits and a flush while unreadable must not reach the disk.
      await page(session, `
        const s = window.__qnTest.store.getState();
        s.persist({ schemaVersion: 19, tasks: [], notes: [] });
        await s.flush();
        return true;`);
      // Nothing of it is on its way to the disk: the store is not saving, and what the page drew since is drawn.
      await session.wait(() => page(session, "await window.__qnTest.store.settled(); return true;"), BOUND, "the store kept saving");
      await painted(session);
      assert.equal(readFileSync(path.join(root, "kestrix.json"), "utf8"), broken);

      const button = await session.wait(async () => {
        const found = await session.findElements(By.css('[data-snapshot="2026-01-02.json"]'));
        return found[0];
      }, BOUND, "no snapshot button");
      await button.click();
      // The count is shown a moment before the reloaded document fills it.
      const count = () => shownCount(session, "tasks");
      await session.wait(async () => (await count()) === "3", BOUND, "the document did not come back")
        .catch(async (error) => { throw new Error(`${error.message}: the count shows ${JSON.stringify(await count())}`); });
      assert.deepEqual(readDoc(root).tasks.map((t) => t.id), ["s0", "s1", "s2"]);
      const aside = readdirSync(path.join(root, ".qn", "backup")).filter((n) => n.startsWith("kestrix-unreadable-"));
      assert.equal(aside.length, 1);
      assert.equal(readFileSync(path.join(root, ".qn", "backup", aside[0]), "utf8"), broken);
    } finally {
      await program.stop();
    }
  });

  test("a split document round-trips through the disk", async () => {
    const longText = "Длинный текст. ".repeat(400);
    const settings = { features: { gpuEngine: { enabled: true, split: true } } };
    const pages = [{ id: "p1", title: "Страница", content: longText, parentId: null, ownerKind: null, ownerId: null }];
    const { root, env } = storage("split", { "kestrix.json": docText({ settings, pages }) });
    let program = await open(env);
    try {
      await page(program.session, `
        const s = window.__qnTest.store.getState();
        const more = Array.from({ length: 30 }, (_, i) => ({ id: "m" + i, title: "Задача " + i }));
        s.persist({ ...s.data, tasks: [...s.data.tasks, { id: "n1", title: "После разбиения" }, ...more] });
        await s.flush();
        return true;`);
      const index = readDoc(root);
      assert.equal(index.split?.kind, "qn-split");
      assert.ok(readdirSync(path.join(root, "doc")).some((n) => n.startsWith("d-p1-")), "the long text has no part");
      // A second edit of one task goes as edits of the stored area; the
      // next start reads every part only if it holds the text its name promises.
      await page(program.session, `
        const s = window.__qnTest.store.getState();
        s.persist({ ...s.data, tasks: s.data.tasks.map((t) => (t.id === "m7" ? { ...t, title: "Вторая правка 😀" } : t)) });
        await s.flush();
        return true;`);
      const manage = readDoc(root).split.areas.manage;
      assert.notEqual(manage, index.split.areas.manage);
      assert.deepEqual(readdirSync(path.join(root, "doc")).filter((n) => n.startsWith("a-manage-")), [manage]);
    } finally {
      await program.stop({ end: true });
    }
    program = await open(env);
    try {
      const data = await page(program.session, `
        const { data, loadError } = window.__qnTest.store.getState();
        return { loadError, ids: data.tasks.map((t) => t.id), titleOf7: data.tasks.find((t) => t.id === "m7")?.title,
          content: data.pages.find((p) => p.id === "p1")?.content };`);
      assert.equal(data.loadError, null);
      assert.deepEqual(data.ids, ["t0", "t1", "n1", ...Array.from({ length: 30 }, (_, i) => "m" + i)]);
      assert.equal(data.titleOf7, "Вторая правка 😀");
      assert.equal(data.content, longText);
      // The tasks made above were stored as the page wrote them and the load
      // completed them, so this first save cannot build on the part it read.
      const title = await editAndSave(program.session, root, "m9", "Правка после запуска");
      assert.equal(title.stored, "Правка после запуска");
    } finally {
      await program.stop({ end: true });
    }
    // Stored as the load completes it: the first save after this start sends the edited task, not its area.
    program = await open(env);
    try {
      const again = await editAndSave(program.session, root, "m9", "Правка после второго запуска");
      assert.equal(again.stored, "Правка после второго запуска");
      assert.deepEqual(again.patched, { [again.manage]: again.text });
    } finally {
      await program.stop();
    }
  });

  test("benchmark: a 17 MB canvas document, normalised and saved whole and split", async () => {
    const text = JSON.stringify({ schemaVersion: 19, tasks: tasks(500), notes: canvasNotes() });
    assert.ok(text.length > 16e6, `only ${text.length} bytes`);
    const { root, env } = storage("bench", { "kestrix.json": text });
    const program = await open(env);
    try {
      // A figure, not a bound: a loaded machine may take minutes over it.
      await program.session.manage().setTimeouts({ script: stretched(300000) });
      const times = await page(program.session, `
        const store = window.__qnTest.store;
        const at = () => performance.now();
        let t0 = at();
        await store.getState().load();
        const load = at() - t0;
        const edit = (patch) => { const s = store.getState(); s.persist({ ...s.data, settings: { ...s.data.settings, ...patch } }); };
        edit({ theme: "light" });
        t0 = at(); await store.getState().flush(); const whole = at() - t0;
        const features = store.getState().data.settings.features;
        edit({ features: { ...features, gpuEngine: { ...features.gpuEngine, enabled: true, split: true } } });
        t0 = at(); await store.getState().flush(); const splitFirst = at() - t0;
        edit({ theme: "dark" });
        t0 = at(); await store.getState().flush(); const splitNext = at() - t0;
        return { load, whole, splitFirst, splitNext, loadError: store.getState().loadError };`);
      assert.equal(times.loadError, null);
      const f = (ms) => `${Math.round(ms)} ms`;
      console.log(`[bench] ${(text.length / 1e6).toFixed(1)} MB, 100,000 rectangles: read+parse+normalise ${f(times.load)}; ` +
        `whole save ${f(times.whole)}; first split save ${f(times.splitFirst)}; split save after a settings edit ${f(times.splitNext)}`);
      assert.equal(readDoc(root).split?.kind, "qn-split");
      assert.ok(existsSync(path.join(root, "doc")));
    } finally {
      await program.stop();
    }
  });
});
