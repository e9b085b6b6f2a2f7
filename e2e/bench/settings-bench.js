// Benchmark of the settings window in the real window: the gear's click to
// the window's first painted frame; a keystroke of the settings search over
// the whole index; the hotkey page with every action of the table, its first
// drawing and a keystroke of its search. It prints the figures and checks
// only that each step did its work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/settings-bench.js [--rounds 7]
import assert from "node:assert/strict";
import path from "node:path";
import { framesScript, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const at = process.argv.indexOf("--rounds");
const ROUNDS = at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : 7;
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const shown = (list) => `median ${median(list).toFixed(1)} ms (${list.map((v) => v.toFixed(0)).join("/")})`;

// In the page: frames, a bounded wait for a state, and typing into a React field.
const PAGE = `${framesScript(60000)}
  const type = (input, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  // A keystroke: the field's change, its render in script, and the frame that paints it.
  const keystroke = async (input, text, drawn) => {
    const started = performance.now();
    type(input, text);
    await Promise.resolve();
    const script = performance.now() - started;
    await until(drawn, "the keystroke did not show");
    await frame();
    return { script, painted: performance.now() - started };
  };
`;

async function main(scratch) {
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    tasks: [],
    notes: [],
    settings: { wizardDone: true, sounds: false, ui: { lang: "ru" } },
    workspaces: { active: "manage" },
  });
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    const figures = await pageValue(session, `${PAGE}
      await until(() => !!document.querySelector("[data-settings-button]") && !!window.__qnTest.store.getState().data, "the work frame did not show");
      const modal = () => document.querySelector("[data-settings-modal]");
      const opening = [];
      for (let i = 0; i < arguments[0]; i += 1) {
        await frame();
        const started = performance.now();
        document.querySelector("[data-settings-button]").click();
        await until(() => !!modal(), "the settings window did not open");
        await frame();
        opening.push(performance.now() - started);
        modal().querySelector(".qs-close").click();
        await until(() => !modal(), "the settings window did not close");
      }

      document.querySelector("[data-settings-button]").click();
      await until(() => !!modal(), "the settings window did not open");
      const search = modal().querySelector("[data-set-search]");
      const queries = ["ма", "мас", "масш", "тема", "тема ц", "кеш", "корз", "звук"];
      const search_ = [];
      let hits = 0;
      for (let i = 0; i < arguments[0]; i += 1) {
        const q = queries[i % queries.length];
        type(search, "");
        await frame();
        search_.push(await keystroke(search, q, () => !!modal().querySelector("[data-set-results]")));
        hits = Math.max(hits, modal().querySelectorAll("[data-set-result]").length);
      }
      type(search, "");
      await frame();

      // The window opens on the work hours; the hotkeys are an item of the general group.
      modal().querySelector("[data-set-group=general]").click();
      await until(() => !!modal().querySelector("[data-set-item=hotkeys]"), "the general group did not open");
      await frame();
      const hkStarted = performance.now();
      modal().querySelector("[data-set-item=hotkeys]").click();
      await until(() => modal().querySelectorAll("[data-hotkey]").length > 0, "the hotkey page did not show");
      await frame();
      const hkFirst = performance.now() - hkStarted;
      const rows = modal().querySelectorAll("[data-hotkey]").length;
      const hkSearch = modal().querySelector("[data-hk-search]");
      const hk = [];
      for (let i = 0; i < arguments[0]; i += 1) {
        type(hkSearch, "");
        await until(() => modal().querySelectorAll("[data-hotkey]").length === rows, "the full list did not return");
        await frame();
        const q = i % 2 === 0 ? "вы" : "ctrl+s";
        hk.push(await keystroke(hkSearch, q, () => modal().querySelectorAll("[data-hotkey]").length < rows));
      }
      return { opening, search: search_, hits, hkFirst, rows, hk };`, ROUNDS);

    assert.ok(figures.hits > 0, "the search found entries");
    assert.ok(figures.rows > 100, "the hotkey page lists the table");
    console.log(
      `settings window: gear click to the first painted frame ${shown(figures.opening)}, goal 100 ms; ` +
        `search keystroke over the index, to its painted frame ${shown(figures.search.map((k) => k.painted))}, in script ${shown(figures.search.map((k) => k.script))}, goal one 16 ms frame; ` +
        `hotkey page of ${figures.rows} actions, first drawing ${figures.hkFirst.toFixed(0)} ms; ` +
        `its search keystroke to the painted frame ${shown(figures.hk.map((k) => k.painted))}, in script ${shown(figures.hk.map((k) => k.script))}`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-settings-bench-", main);
