// Benchmark of the settings pages in the real window: the first render of
// "Проекты и команда" for 200 directions with 2,000 projects, of "Хранилище"
// for 500 task units until every alive dot has its colour, and the transfer
// plan of 200 tasks with folders. It prints the figures and checks only that
// each step did its work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/settings-pages-bench.js [--rounds 5]
import assert from "node:assert/strict";
import path from "node:path";
import { FRAMES, median, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { unitOnDisk } from "../lib/units.js";

const ROUNDS = option("--rounds", 5);
const DIRECTIONS = 200;
const PER_DIRECTION = 10;
const UNITS = 500;
const PLANNED = 200;
const shown = (list) => `median ${median(list).toFixed(1)} ms (${list.map((v) => v.toFixed(0)).join("/")})`;

function documentOf(work) {
  const projects = [];
  for (let d = 0; d < DIRECTIONS; d += 1) {
    projects.push({ id: `d${d}`, name: `Направление ${d}`, color: "#5FB3A1", deadline: "2027-01-15" });
    for (let p = 0; p < PER_DIRECTION; p += 1) projects.push({ id: `d${d}p${p}`, name: `Проект ${d}.${p}`, parentId: `d${d}`, color: "#7A8FD4" });
  }
  // Every fifth unit's folder is gone, so both colours are drawn.
  const units = Array.from({ length: UNITS }, (_, i) =>
    i % 5 === 4
      ? { id: `gone${i}`, name: `Пропавшая ${i}`, root: path.join(work, `gone${i}`), file: path.join(work, `gone${i}`, "x.qnd"), asleep: true, tabs: [] }
      : unitOnDisk(work, { id: `u${i}`, name: `Задача ${i}` }),
  );
  return {
    schemaVersion: 19,
    tasks: [],
    notes: [],
    projects,
    units,
    settings: { wizardDone: true, sounds: false, ui: { lang: "ru" } },
    workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
  };
}

async function main(scratch) {
  const store = storageWith(path.join(scratch, "store"), documentOf(path.join(scratch, "work")));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    const figures = await pageValue(session, `${FRAMES}
      await until(() => !!document.querySelector("[data-settings-button]") && !!window.__qnTest.store.getState().data, "the work frame did not show");
      const modal = () => document.querySelector("[data-settings-modal]");
      document.querySelector("[data-settings-button]").click();
      await until(() => !!modal(), "the settings window did not open");
      // From a light item of the same group, so the click draws the page alone.
      const show = async (group, from, item, drawn) => {
        if (!modal().querySelector("[data-set-item=" + from + "]")) modal().querySelector("[data-set-group=" + group + "]").click();
        await until(() => !!modal().querySelector("[data-set-item=" + from + "]"), "the group did not open");
        modal().querySelector("[data-set-item=" + from + "]").click();
        await until(() => modal().querySelector("[data-set-page]").dataset.setPage === from, from + " did not show");
        await frame();
        const started = performance.now();
        modal().querySelector("[data-set-item=" + item + "]").click();
        const script = performance.now() - started;
        await until(drawn, item + " did not draw");
        const first = performance.now() - started;
        await frame();
        return { first, script, painted: performance.now() - started, started };
      };
      const team = [];
      const teamScript = [];
      const storageScript = [];
      const storage = [];
      const dots = [];
      for (let i = 0; i < arguments[0]; i += 1) {
        const tm = await show("work", "time", "team", () => modal().querySelectorAll("[data-set-direction]").length === ${DIRECTIONS});
        team.push(tm.painted);
        teamScript.push(tm.script);
        const s = await show("system", "backup", "storage", () => modal().querySelectorAll("[data-set-unit]").length === ${UNITS});
        storage.push(s.painted);
        storageScript.push(s.script);
        await until(() => !modal().querySelector("[data-set-alive=wait]"), "the dots did not colour");
        dots.push(performance.now() - s.started);
      }
      const gone = modal().querySelectorAll("[data-set-alive=gone]").length;
      const all = window.__qnTest.store.getState().data;
      const doc = { ...all, units: all.units.slice(0, ${PLANNED}) };
      const plans = [];
      let planned = null;
      for (let i = 0; i < arguments[0]; i += 1) {
        const started = performance.now();
        planned = await window.__qnTest.transfer.weighExport(doc, { level: "saves", collect: false, root: arguments[1] });
        plans.push(performance.now() - started);
      }
      return { team, teamScript, storage, storageScript, dots, gone, plans, planned };`, ROUNDS, scratch);

    assert.equal(figures.gone, UNITS / 5, "every missing folder is red");
    assert.equal(figures.planned.withFolder, PLANNED, "the plan counts every task with a folder");
    console.log(
      `settings pages: Проекты и команда with ${DIRECTIONS} directions and ${DIRECTIONS * PER_DIRECTION} projects, click to the painted frame ${shown(figures.team)} (in script ${shown(figures.teamScript)}), goal 100 ms; ` +
        `Хранилище with ${UNITS} task units, to the painted frame ${shown(figures.storage)} (in script ${shown(figures.storageScript)}), goal 100 ms; every alive dot coloured ${shown(figures.dots)}, goal 1000 ms; ` +
        `transfer plan of ${PLANNED} tasks with folders (level saves) ${shown(figures.plans)}`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-settings-pages-bench-", main);
