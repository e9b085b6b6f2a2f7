// Benchmark of the notes page editor in the real window on a generated page
// of 2,000 blocks (headings, paragraphs, lists, check items, tables and
// pictures): the time from showing the page to its last block drawn, the
// time from a key press to the editor's change of the page (the DOM update
// made in the same transaction as its change notification), and the time
// from the last key to the page's text in the store (the 800 ms pause plus
// the save itself), with the key's time split into the window's own input,
// the editor's new state and its redraw. It prints the figures and checks
// only that each step did its work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/notes-editor-bench.js [--blocks 2000] [--keys 20]
import assert from "node:assert/strict";
import path from "node:path";
import { By } from "selenium-webdriver";
import { framesScript, median, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const BLOCKS = option("--blocks", 2000);
const KEYS = option("--keys", 20);
const SAVE_PAUSE_MS = 800;

// A 2 × 2 PNG, so pictures take part without a file on disk.
const PICTURE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mP8z8DwnwEJMDKgA0YGBgA7fwP9+L7i2QAAAABJRU5ErkJggg==";
const text = (t) => [{ type: "text", text: t, styles: {} }];
const cell = (t) => ({ type: "tableCell", props: {}, content: text(t) });

function generatedPage() {
  const blocks = [];
  for (let i = 0; i < BLOCKS; i += 1) {
    const id = `b${i}`;
    if (i % 50 === 0) blocks.push({ id, type: "heading", props: { level: 1 + ((i / 50) % 3) }, content: text(`Раздел ${i / 50 + 1}`), children: [] });
    else if (i % 97 === 0) blocks.push({ id, type: "table", props: {}, content: { type: "tableContent", rows: [0, 1, 2].map((r) => ({ cells: [0, 1, 2].map((c) => cell(`${r}:${c}`)) })) }, children: [] });
    else if (i % 41 === 0) blocks.push({ id, type: "image", props: { url: PICTURE, name: "точка.png", caption: "" }, children: [] });
    else if (i % 7 === 0) blocks.push({ id, type: "checkListItem", props: { checked: i % 2 === 0 }, content: text(`Пункт ${i}`), children: [] });
    else if (i % 5 === 0) blocks.push({ id, type: "bulletListItem", props: {}, content: text(`Строка списка ${i}`), children: [] });
    else if (i % 11 === 0) blocks.push({ id, type: "numberedListItem", props: {}, content: text(`Шаг ${i}`), children: [] });
    else blocks.push({ id, type: "paragraph", props: {}, content: text(`Абзац ${i}: текст, который пишут на странице заметок, чтобы её было что читать.`), children: [] });
  }
  return blocks;
}

function generated() {
  const page = { id: "bench", title: "Длинная страница", content: JSON.stringify(generatedPage()), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null };
  return { schemaVersion: 19, tasks: [], notes: [], pages: [page], settings: { wizardDone: true, appMode: "manage", workspacesEnabled: { notes: true } }, workspaces: { active: "notes" } };
}

const FRAMES = framesScript(180000);

async function main(scratch) {
  const store = storageWith(path.join(scratch, "store"), generated());
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    const open = await pageValue(session, `${FRAMES}
      await until(() => window.__qnTest.store.getState().data && document.querySelector("[data-root-area]"), "the window did not show");
      const s = window.__qnTest.store.getState();
      const d = s.data;
      const ws = d.workspaces;
      const tabs = ws.docs.tabs.map((x) => (x.kind === "overview" ? { ...x, pageTabId: "bench" } : x));
      const started = performance.now();
      s.persist({ ...d, workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, activeTabId: tabs.find((x) => x.kind === "overview").id } } });
      const count = () => document.querySelectorAll('[data-page-view="bench"] .bn-editor .bn-block-outer').length;
      await until(() => count() >= ${BLOCKS}, "the page's blocks did not show");
      await frame();
      return { ms: performance.now() - started, blocks: count() };`);
    assert.ok(open.blocks >= BLOCKS, "every block is drawn");

    // The caret at the end of a paragraph in the middle of the page.
    const target = await session.findElement(By.css(`[data-page-view="bench"] [data-id="b${Math.floor(BLOCKS / 2) + 1}"] .bn-inline-content`));
    await session.executeScript("arguments[0].scrollIntoView({ block: 'center' });", target);
    await target.click();
    await pageValue(session, `
      const editor = document.querySelector('[data-page-view="bench"] .bn-editor');
      const bench = (window.__notesBench = { keys: [], changes: [], frames: [], input: [], apply: [], redraw: [] });
      const sinceKey = () => performance.now() - bench.keys[bench.keys.length - 1];
      // Where a key's time goes: the window's own input (to its input event), then the editor's
      // new state and its redraw of the page, timed around the editor's view where it is reachable.
      window.addEventListener("input", () => bench.input.push(sinceKey()), true);
      const view = editor.editor?.view;
      if (view?.updateState && view.state?.applyTransaction) {
        const timed = (list, fn) => function (...args) {
          const at = performance.now();
          try {
            return fn.apply(this, args);
          } finally {
            list.push(performance.now() - at);
          }
        };
        const stateProto = Object.getPrototypeOf(view.state);
        stateProto.applyTransaction = timed(bench.apply, stateProto.applyTransaction);
        view.updateState = timed(bench.redraw, view.updateState);
      }
      window.addEventListener("keydown", () => {
        const at = performance.now();
        bench.keys.push(at);
        // The frame that shows the key: the editor's work, then style and layout of the page.
        requestAnimationFrame(() => bench.frames.push(performance.now() - at));
      }, true);
      new MutationObserver(() => {
        if (bench.changes.length < bench.keys.length) bench.changes.push(performance.now());
      }).observe(editor, { subtree: true, characterData: true, childList: true });
      return true;`);
    for (let i = 0; i < KEYS; i += 1) {
      await session.actions().sendKeys(String.fromCharCode(1072 + (i % 32))).perform();
      await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => r())); return true;");
    }
    const typed = await pageValue(session, `${FRAMES}
      const bench = window.__notesBench;
      await until(() => bench.changes.length >= bench.keys.length && bench.frames.length >= bench.keys.length, "a key press changed nothing");
      const last = bench.keys[bench.keys.length - 1];
      const stored = () => window.__qnTest.store.getState().data.pages.find((p) => p.id === "bench").content;
      const before = stored();
      await until(() => stored() !== before, "the typed text was not saved", 30000);
      const perKey = (list) => list.reduce((a, b) => a + b, 0) / bench.keys.length;
      return { keys: bench.keys.map((k, i) => bench.changes[i] - k), frames: bench.frames, save: performance.now() - last,
        input: bench.input, apply: bench.apply.length ? perKey(bench.apply) : null, redraw: bench.redraw.length ? perKey(bench.redraw) : null };`);
    assert.equal(typed.keys.length, KEYS, "every key changed the page");

    console.log(
      `notes editor, a page of ${open.blocks} blocks in the window: open to the last block drawn ${open.ms.toFixed(0)} ms; ` +
        `key press to the editor's change median ${median(typed.keys).toFixed(1)} ms, worst ${Math.max(...typed.keys).toFixed(1)} ms, ` +
        `of which the window's input to its input event median ${median(typed.input).toFixed(1)} ms` +
        (typed.apply !== null ? `, the editor's new state ${typed.apply.toFixed(1)} ms and its redraw ${typed.redraw.toFixed(1)} ms a key` : "") +
        `; until the frame that shows it median ${median(typed.frames).toFixed(1)} ms, worst ${Math.max(...typed.frames).toFixed(1)} ms (goal one 16 ms frame); ` +
        `last key to the text in the store ${typed.save.toFixed(0)} ms, of which the save beyond its ${SAVE_PAUSE_MS} ms pause ${(typed.save - SAVE_PAUSE_MS).toFixed(0)} ms`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-notes-editor-bench-", main);
