// Benchmark of the notes' export and databases in the real window: a
// generated page of 2,000 blocks written as plain text, Markdown, HTML and
// printable HTML (rows once, then each writer), and a database of 1,000 rows
// shown as a table and as a board, with the time from setting one cell to
// the view showing it. It prints the figures and checks only that each step
// did its work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/notes-blocks-bench.js [--blocks 2000] [--rows 1000] [--rounds 5]
import assert from "node:assert/strict";
import path from "node:path";
import { framesScript, median, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const BLOCKS = option("--blocks", 2000);
const ROWS = option("--rows", 1000);
const ROUNDS = option("--rounds", 5);
const text = (t) => [{ type: "text", text: t, styles: {} }];

function exportBlocks() {
  const blocks = [];
  for (let i = 0; i < BLOCKS; i += 1) {
    const id = `b${i}`;
    if (i % 50 === 0) blocks.push({ id, type: "heading", props: { level: 1 + ((i / 50) % 4) }, content: text(`Раздел ${i / 50 + 1}`), children: [] });
    else if (i % 13 === 0) blocks.push({ id, type: "codeBlock", props: {}, content: text(`const x${i} = a * b_${i};`), children: [] });
    else if (i % 7 === 0) blocks.push({ id, type: "checkListItem", props: { checked: false }, content: text(`Пункт ${i}`), children: [] });
    else if (i % 5 === 0) blocks.push({ id, type: "bulletListItem", props: {}, content: text(`Строка *списка* ${i}`), children: [] });
    else if (i % 11 === 0) blocks.push({ id, type: "quote", props: {}, content: text(`Цитата ${i} <с разметкой> & знаками`), children: [] });
    else blocks.push({ id, type: "paragraph", props: {}, content: [...text(`Абзац ${i}: текст со `), { type: "link", href: "https://example.test", content: text("ссылкой") }, ...text(" и [скобками].")], children: [] });
  }
  return blocks;
}

const STATUS = "status";
const OPTIONS = ["o1", "o2", "o3"];

function generated() {
  const page = (id, title, blocks, extra = {}) => ({ id, title, content: JSON.stringify(blocks), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null, ...extra });
  const rows = Array.from({ length: ROWS }, (_, i) =>
    page(`r${i}`, `Строка ${i}`, [], { parentId: "host", dbId: "db", props: { [STATUS]: OPTIONS[i % 3], num: i, text: `т${i}` } }));
  const db = {
    id: "db",
    name: "Съёмки",
    columns: [
      { id: STATUS, name: "Статус", type: "select", options: OPTIONS.map((id, i) => ({ id, name: `Вариант ${i}`, color: ["grey", "blue", "green"][i] })), width: 160 },
      { id: "num", name: "Число", type: "number", options: [], width: 120 },
      { id: "text", name: "Текст", type: "text", options: [], width: 160 },
    ],
    views: [{ id: "v1", name: "Таблица", kind: "table" }, { id: "v2", name: "Канбан", kind: "board", groupBy: STATUS }],
  };
  return {
    schemaVersion: 19,
    pages: [page("export", "Длинная выгрузка", exportBlocks()), page("host", "База", [{ id: "h1", type: "database", props: { dbId: "db" }, children: [] }]), ...rows],
    databases: [db],
    settings: { wizardDone: true, appMode: "manage", workspacesEnabled: { notes: true } },
  };
}

const FRAMES = framesScript(180000);
const SHOW = (pageId) => `{
  const s = window.__qnTest.store.getState(); const d = s.data; const ws = d.workspaces;
  const tabs = ws.docs.tabs.map((x) => (x.kind === "overview" ? { ...x, pageTabId: ${JSON.stringify(pageId)} } : x));
  s.persist({ ...d, workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, activeTabId: tabs.find((x) => x.kind === "overview").id } } });
}`;

async function main(scratch) {
  const store = storageWith(path.join(scratch, "store"), generated());
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    await pageValue(session, `${FRAMES} await until(() => window.__qnTest.store.getState().data && document.querySelector("[data-root-area]"), "the window did not show"); return true;`);

    const exports = await pageValue(session, `
      const x = window.__qnTest.notesExport;
      const page = window.__qnTest.store.getState().data.pages.find((p) => p.id === "export");
      const time = (fn) => { const t0 = performance.now(); const out = fn(); return { ms: performance.now() - t0, out }; };
      const out = { rows: [], txt: [], md: [], html: [], print: [], sizes: {} };
      for (let i = 0; i < ${ROUNDS}; i += 1) {
        const rows = time(() => x.pageExportRows(page));
        out.rows.push(rows.ms);
        for (const [key, fn] of [["txt", x.plainTextExport], ["md", x.markdownExport], ["html", x.htmlExport], ["print", x.printableHtml]]) {
          const written = time(() => fn(page.title, rows.out));
          out[key].push(written.ms);
          out.sizes[key] = written.out.length;
        }
        out.count = rows.out.length;
      }
      return out;`);
    assert.equal(exports.count, BLOCKS, "every block gave a row");

    // The database as a table: open, then one cell set, timed to the frame that shows it.
    const cell = (view) => `${FRAMES}
      ${SHOW("host")}
      // A long table lists its rows in a window of its own and draws only those in view.
      const shown = () => ${view === "table"
        ? `Number(document.querySelector('[data-database="db"] [data-db-rows]')?.dataset.dbRows ?? 0)`
        : `document.querySelectorAll('[data-database="db"] [data-db-card]').length`};
      const s = window.__qnTest.store.getState();
      const d = s.data;
      const started = performance.now();
      s.persist({ ...d, databases: d.databases.map((db) => ({ ...db, views: ${view === "table" ? "db.views" : "[...db.views].reverse()"} })) });
      await until(() => shown() >= ${ROWS}, "the database did not show its rows");
      await frame();
      const open = performance.now() - started;
      const times = [];
      for (let i = 0; i < ${ROUNDS}; i += 1) {
        const now = window.__qnTest.store.getState().data;
        const target = ${view === "table" ? "'т-изменено-' + i" : "i % 2 ? 'o1' : 'o3'"};
        const key = ${view === "table" ? "'text'" : "'status'"};
        const t0 = performance.now();
        window.__qnTest.store.getState().persist({ ...now, pages: now.pages.map((p) => (p.id === "r0" ? { ...p, props: { ...p.props, [key]: target } } : p)) });
        ${view === "table"
          ? `await until(() => document.querySelector('[data-db-row="r0"] [data-db-cell="text"]')?.value === target, "the cell did not change");`
          : `await until(() => !!document.querySelector('[data-db-lane="' + target + '"] [data-db-card="r0"]'), "the card did not move");`}
        times.push(performance.now() - t0);
        await frame();
      }
      // The same wait after a change of another page, not shown: what the rest of the window costs per page change.
      const idle = [];
      for (let i = 0; i < ${ROUNDS}; i += 1) {
        const now = window.__qnTest.store.getState().data;
        const t0 = performance.now();
        window.__qnTest.store.getState().persist({ ...now, pages: now.pages.map((p) => (p.id === "export" ? { ...p, benchTick: i } : p)) });
        await frame();
        idle.push(performance.now() - t0);
      }
      return { open, times, idle, rows: shown() };`;
    const table = await pageValue(session, cell("table"));
    const board = await pageValue(session, cell("board"));
    assert.ok(table.rows >= ROWS && board.rows >= ROWS, "every row is listed");

    const f = (list) => median(list).toFixed(1);
    console.log(
      `notes export of a page of ${BLOCKS} blocks (median of ${ROUNDS}): rows ${f(exports.rows)} ms; ` +
        `plain text ${f(exports.txt)} ms, Markdown ${f(exports.md)} ms, HTML ${f(exports.html)} ms, printable HTML ${f(exports.print)} ms (goal under 100 ms each)`,
    );
    console.log(
      `notes database of ${ROWS} rows: table shown in ${table.open.toFixed(0)} ms, one cell set to shown median ${f(table.times)} ms, worst ${Math.max(...table.times).toFixed(1)} ms, another page changed to the next frame ${f(table.idle)} ms; ` +
        `board shown in ${board.open.toFixed(0)} ms, one card moved median ${f(board.times)} ms, worst ${Math.max(...board.times).toFixed(1)} ms, another page changed ${f(board.idle)} ms (goal one 16 ms frame)`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-notes-blocks-bench-", main);
