// Benchmark of large payloads on the command channel, in the real window, in
// one run with interleaved pairs of program and floor:
//   save: a generated 21 MB document (Cyrillic in it) through
//         write_kestrix_json, against the same bytes as a raw ipc:// body to
//         a command that only writes them plainly (write, fsync, rename);
//         and the store's own save of the document after a one-task edit
//         (serialised, sent while it is made, written), against that floor;
//   open: the store's load of that document, against a fetch of the same
//         file from the page plus one JSON.parse;
//   64 MiB: a 64 MiB text argument to a command, against a bare script
//         message carrying the same string;
// the round trip of an empty main-thread command, of an empty task command
// and of a task command answering 1 MiB;
// the longest wait of the watchdog's heartbeat on the main thread while the
// saves run (qn_test_stalls; the watchdog's report names 200 ms as long
// work), and the longest frame the page drops while an autosave of the
// document runs, from a requestAnimationFrame trace. It prints the medians and ratios
// and checks only that every road carried the whole payload: a figure, never
// failing on timing.
//
// With --split the store's saves and the autosave rounds run on split
// storage (only what an edit changed is sent), after one first save of
// every part.
//
// With --after-load (and --split) it then starts the program afresh for
// each pair on the split store it left, and times the first save after the
// load, of one edited task, against the floor: the bytes the page sent, the
// longest frame during the save (and of the page at rest just before), and
// the web process's memory once the load has settled and after the save.
//
// --tasks sets how many tasks the document holds (4000), --rects how many
// canvas rectangles (100000), --text-mib the size of the large argument (64).
//
//   QN_PROGRAM=<program> node bench/channel-bench.js [--pairs 5] [--split [--after-load]] [--tasks 4000] [--rects 100000] [--text-mib 64]
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { canvasNotes, storageRoot } from "../lib/documents.js";
import { invokeValue, pageValue, startProgram, waitForBridge } from "../lib/session.js";
import { smapsMiB, webProcessOf } from "../lib/soak.js";

const at = process.argv.indexOf("--pairs");
const PAIRS = at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : 5;
const FRAME_ROUNDS = PAIRS > 1 ? 3 : 1;
const SPLIT = process.argv.includes("--split");
const AFTER_LOAD = SPLIT && process.argv.includes("--after-load");
const tasksAt = process.argv.indexOf("--tasks");
const TASKS = tasksAt > 0 && process.argv[tasksAt + 1] ? Number(process.argv[tasksAt + 1]) : 4000;
const number = (name, fallback) => { const i = process.argv.indexOf(name); return i > 0 && process.argv[i + 1] ? Number(process.argv[i + 1]) : fallback; };
const RECTS = number("--rects", 100000);
const TEXT_MIB = number("--text-mib", 64);
// The page at rest is traced this long before each autosave, for comparison.
const IDLE_MS = PAIRS > 1 ? 2500 : 500;

// 100,000 canvas rectangles in 50 canvas notes, and tasks whose titles and
// notes are Russian text, about 21 MB in all.
function generatedDocument() {
  const words = "съешь же ещё этих мягких французских булок да выпей чаю".split(" ");
  const tasks = Array.from({ length: TASKS }, (_, i) => ({
    id: `t${i}`, title: `Задача ${i}: ${words[i % words.length]}`, status: "todo",
    log: [{ at: "2026-01-02T10:00:00.000Z", text: words.join(" ").repeat(3) }],
  }));
  return JSON.stringify({ schemaVersion: 19, tasks, notes: canvasNotes(RECTS) });
}

// Page helpers for frame traces: the longest gap between animation frames,
// a trace of the page at rest for `ms`, and a trace running until stopped.
const FRAME_TRACE = `
  const longestOf = (stamps) => {
    let longest = 0;
    for (let i = 1; i < stamps.length; i++) longest = Math.max(longest, stamps[i] - stamps[i - 1]);
    return longest;
  };
  const restTrace = (ms) => new Promise((done) => {
    const idle = [];
    const tick = (t) => { idle.push(t); if (t - idle[0] < ms) requestAnimationFrame(tick); else done(idle); };
    requestAnimationFrame(tick);
  });
  const frameTrace = () => {
    const trace = { stamps: [], tracing: true };
    const tick = (t) => { trace.stamps.push(t); if (trace.tracing) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    return trace;
  };`;

// The program on the store, once its page has loaded the document; each
// phase is one script, given time enough on a slow machine.
async function startLoaded(env) {
  const program = await startProgram({ env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.wait(() => session.executeScript(
      "const s = window.__qnTest.store && window.__qnTest.store.getState(); return !!s && s.data !== null;"),
      60000, "the store did not load the document");
    await session.manage().setTimeouts({ script: 300000 });
    return program;
  } catch (error) {
    await program.stop();
    throw error;
  }
}

// One fresh start on the split store: the memory once the load settled, then
// one task edited and saved while the frames are traced, and the floor.
async function firstSaveAfterLoad(env, file, round) {
  const program = await startLoaded(env);
  try {
    const { session } = program;
    // The load's own follow-ups (the daily copy among them) are over, and the
    // collector has had time to run, before memory is read.
    await pageValue(session, "await window.__qnTest.store.settled(); await new Promise((r) => setTimeout(r, 8000)); return true;");
    const web = webProcessOf(program.pid());
    const memory = web ? smapsMiB(web) : null;
    const save = await pageValue(session, `
      const [round, file] = arguments;
      const q = window.__qnTest;
      const sent = { calls: 0, units: 0, patches: 0, callMs: 0 };
      const write = q.storage.writeSplit;
      q.storage.writeSplit = async (index, parts, keep, patches = []) => {
        sent.calls += 1;
        for (const part of Object.values(parts)) sent.units += part.length;
        sent.patches += patches.length;
        const t = performance.now();
        try {
          return await write(index, parts, keep, patches);
        } finally {
          sent.callMs += performance.now() - t;
        }
      };
      ${FRAME_TRACE}
      // As long a trace of the page at rest first, for comparison.
      const idle = await restTrace(1500);
      const s = q.store.getState();
      const tasks = [...s.data.tasks];
      tasks[200 + round] = { ...tasks[200 + round], title: "Первая правка после загрузки " + round };
      s.setData({ ...s.data, tasks });
      await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
      const trace = frameTrace();
      const t0 = performance.now();
      await q.store.getState().flush();
      const saveMs = performance.now() - t0;
      await new Promise((r) => setTimeout(r, 100));
      trace.tracing = false;
      q.storage.writeSplit = write;
      // The floor's text is read only now, so that its garbage is not the save's.
      const text = await (await fetch(file)).text();
      const f0 = performance.now();
      const res = await fetch("ipc://localhost/qn_test_plain_write", { method: "POST", body: text,
        headers: { "Content-Type": "text/plain; charset=utf-8" } });
      const floor = (await res.json()).value;
      return { saveMs, floorMs: performance.now() - f0, floorBytes: floor.bytes, longest: longestOf(trace.stamps), idle: longestOf(idle), sent, saveState: q.store.getState().saveState };`, round, file);
    await pageValue(session, "await new Promise((r) => setTimeout(r, 3000)); return true;");
    return { ...save, memory, saved: web ? smapsMiB(web) : null };
  } finally {
    await program.stop();
  }
}

async function afterLoad(env, file, root) {
  const rounds = [];
  for (let round = 0; round < PAIRS; round++) rounds.push(await firstSaveAfterLoad(env, file, round));
  for (const r of rounds) assert.notEqual(r.saveState, "error");
  assert.match(readFileSync(path.join(root, "kestrix.json"), "utf8"), /qn-split/);
  const mid = (of) => rounds.map(of).sort((a, b) => a - b)[rounds.length >> 1];
  const f = (ms) => `${ms.toFixed(0)} ms`;
  const save = mid((r) => r.saveMs);
  const floor = mid((r) => r.floorMs);
  const mib = (key, at = "memory") => (rounds.every((r) => r[at]) ? `${mid((r) => r[at][key]).toFixed(1)} MiB` : "n/a");
  console.log(`[bench] first save after a load (split storage), ${PAIRS} starts (medians): ${f(save)}; floor ${f(floor)}; ratio ${(save / floor).toFixed(2)} (goal 1.2)`);
  console.log(`[bench] first save after a load: sent ${mid((r) => r.sent.units)} units in ${mid((r) => r.sent.calls)} call(s) of ${f(mid((r) => r.sent.callMs))}, ${mid((r) => r.sent.patches)} part(s) as edits; longest frame ${f(mid((r) => r.longest))}, worst ${f(Math.max(...rounds.map((r) => r.longest)))} (idle page before it: ${f(mid((r) => r.idle))}; goal: none over 50 ms)`);
  console.log(`[bench] web process after the load settled: anonymous ${mib("Anonymous")}, Rss ${mib("Rss")}; 3 s after the save: anonymous ${mib("Anonymous", "saved")}, Rss ${mib("Rss", "saved")}`);
}

async function main(scratch) {
  const whole = generatedDocument();
  // The floors read this copy: with split storage kestrix.json becomes an index.
  const { root, env } = storageRoot(scratch, { "kestrix.json": whole, "whole-copy.json": whole });
  const bytes = statSync(path.join(root, "kestrix.json")).size;
  const file = `asset://localhost/${encodeURIComponent(path.join(root, "whole-copy.json"))}`;

  const program = await startLoaded(env);
  try {
    const { session } = program;
    // The helpers live on the page between the phases.
    await pageValue(session, `
      const q = window.__qnTest;
      const now = () => performance.now();
      window.__bench = {
        time: async (f) => { const t = now(); const v = await f(); return [now() - t, v]; },
        median: (l) => [...l].sort((a, b) => a - b)[l.length >> 1],
      };
      return true;`);
    if (SPLIT) await pageValue(session, `
      const s = window.__qnTest.store.getState();
      const features = s.data.settings.features ?? {};
      s.setData({ ...s.data, settings: { ...s.data.settings, features: { ...features, gpuEngine: { ...features.gpuEngine, enabled: true, split: true } } } });
      await s.flush();
      return true;`);
    await invokeValue(session, "qn_test_stalls", { reset: true });
    const save = await pageValue(session, `
      const [pairs, file] = arguments;
      const { time, median } = window.__bench;
      const q = window.__qnTest;
      const text = await (await fetch(file)).text();
      const save = [], plain = [], writeMs = [], store = [];
      let plainBytes = 0;
      for (let i = 0; i < pairs; i++) {
        save.push((await time(() => q.storage.writeKestrixJson(text)))[0]);
        const s = q.store.getState();
        const tasks = [...s.data.tasks];
        tasks[100 + i] = { ...tasks[100 + i], title: "Замер сохранения " + i };
        s.setData({ ...s.data, tasks });
        // The edit's own redraw is not the save's.
        await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
        store.push((await time(() => q.store.getState().flush()))[0]);
        const [ms, answer] = await time(async () => {
          const res = await fetch("ipc://localhost/qn_test_plain_write", { method: "POST", body: text,
            headers: { "Content-Type": "text/plain; charset=utf-8" } });
          return (await res.json()).value;
        });
        plain.push(ms);
        writeMs.push(answer.writeMs);
        plainBytes = answer.bytes;
      }
      return { save: median(save), plain: median(plain), writeMs: median(writeMs), store: median(store), plainBytes };`, PAIRS, file);
    const stalls = await invokeValue(session, "qn_test_stalls", {});
    const open = await pageValue(session, `
      const [pairs, file] = arguments;
      const { time, median } = window.__bench;
      const store = window.__qnTest.store;
      const load = [], floor = [];
      for (let i = 0; i < pairs; i++) {
        load.push((await time(() => store.getState().load()))[0]);
        floor.push((await time(async () => JSON.parse(await (await fetch(file)).text())))[0]);
      }
      return { load: median(load), floor: median(floor), loadError: store.getState().loadError };`, PAIRS, file);
    const big = await pageValue(session, `
      const [pairs, mib] = arguments;
      const { time, median } = window.__bench;
      const text = "ж".repeat(mib << 15) + "x".repeat((mib << 20) - (mib << 16));
      const arg = [], floor = [];
      let taken = 0, carried = 0;
      for (let i = 0; i < pairs; i++) {
        const [a, t] = await time(() => window.__qnTest.invoke("qn_test_take_text", { text }));
        const [b, c] = await time(() => window.webkit.messageHandlers.qnFloor.postMessage(text));
        arg.push(a); floor.push(b); taken = t; carried = c;
      }
      return { arg: median(arg), floor: median(floor), taken, carried };`, Math.min(PAIRS, 3), TEXT_MIB);
    const trips = await pageValue(session, `
      const invoke = window.__qnTest.invoke;
      const [rounds] = arguments;
      await invoke("qn_test_main", {});
      let t = performance.now();
      for (let i = 0; i < rounds; i++) await invoke("qn_test_main", {});
      const mainEmpty = (performance.now() - t) / rounds;
      t = performance.now();
      for (let i = 0; i < rounds; i++) await invoke("qn_test_payload", { bytes: 0 });
      const taskEmpty = (performance.now() - t) / rounds;
      t = performance.now();
      let length = 0;
      for (let i = 0; i < rounds / 10; i++) length = (await invoke("qn_test_payload", { bytes: 1048576 })).length;
      return { mainEmpty, taskEmpty, mib: (performance.now() - t) / (rounds / 10), length };`, PAIRS > 1 ? 200 : 20);
    assert.equal(trips.length, 1048576);
    // One edit of one task, autosaved while every frame is timed, after
    // as long a trace of the idle page for comparison; a few rounds, since
    // one frame on a busy machine says little.
    const rounds = [];
    for (let round = 0; round < FRAME_ROUNDS; round++) rounds.push(await pageValue(session, `
      const [round] = arguments;
      const store = window.__qnTest.store;
      ${FRAME_TRACE}
      const idle = await restTrace(${IDLE_MS});
      const trace = frameTrace();
      const { stamps } = trace;
      await new Promise((r) => setTimeout(r, 300));
      const s = store.getState();
      const tasks = [...s.data.tasks];
      tasks[7 + round] = { ...tasks[7 + round], title: "Правка во время замера" };
      // The save starts once the debounce is over; the frames before are the edit's.
      let savingAt = null;
      const unsubscribe = store.subscribe((st) => { if (savingAt === null && st.saveState === "saving") savingAt = performance.now(); });
      const t0 = performance.now();
      s.persist({ ...s.data, tasks });
      while (store.getState().saveState === "saving") await new Promise((r) => setTimeout(r, 20));
      await store.settled();
      const autosaveMs = performance.now() - t0;
      await new Promise((r) => setTimeout(r, 100));
      trace.tracing = false;
      unsubscribe();
      let longest = 0, longestAt = 0;
      for (let i = 1; i < stamps.length; i++) {
        if (stamps[i] - stamps[i - 1] > longest) { longest = stamps[i] - stamps[i - 1]; longestAt = stamps[i - 1] - t0; }
      }
      // From the frame the save started in to the end of the trace.
      const from = savingAt === null ? -1 : stamps.findIndex((t, i) => i + 1 < stamps.length && stamps[i + 1] > savingAt);
      const saving = from < 0 ? 0 : longestOf(stamps.slice(from));
      return { longest, longestAt, saving, savingAt: savingAt === null ? -1 : savingAt - t0, idle: longestOf(idle), count: stamps.length, autosaveMs,
        saveState: store.getState().saveState };`, round));
    const mid = (key) => [...rounds].map((r) => r[key]).sort((a, b) => a - b)[rounds.length >> 1];
    const frames = {
      longest: mid("longest"), saving: mid("saving"), savingWorst: Math.max(...rounds.map((r) => r.saving)), savingAt: mid("savingAt"), idle: mid("idle"), count: mid("count"), autosaveMs: mid("autosaveMs"),
      worst: Math.max(...rounds.map((r) => r.longest)),
      worstAt: rounds.reduce((a, b) => (b.longest > a.longest ? b : a)).longestAt,
      saveState: rounds.every((r) => r.saveState === "saved") ? "saved" : rounds.find((r) => r.saveState !== "saved").saveState,
    };
    const r = { plainBytes: save.plainBytes, loadError: open.loadError, bigTaken: big.taken,
      floorCarried: big.carried, saveState: frames.saveState };
    const m = { save: save.save, store: save.store, plain: save.plain, writeMs: save.writeMs, open: open.load, fetch: open.floor,
      big: big.arg, floor: big.floor };
    assert.equal(r.plainBytes, bytes);
    assert.equal(r.loadError, null);
    assert.equal(r.bigTaken, r.floorCarried, "the argument and the floor carried different texts");
    assert.equal(r.saveState, "saved");
    if (!SPLIT) assert.match(readFileSync(path.join(root, "kestrix.json"), "utf8"), /Правка во время замера/);
    else assert.match(readFileSync(path.join(root, "kestrix.json"), "utf8"), /qn-split/);

    const f = (ms) => `${ms.toFixed(0)} ms`;
    console.log(`[bench] document ${(bytes / 1e6).toFixed(1)} MB, ${PAIRS} interleaved pairs (medians)`);
    console.log(`[bench] save: write_kestrix_json ${f(m.save)}; floor (raw body + plain write, of which write ${f(m.writeMs)}) ${f(m.plain)}; ratio ${(m.save / m.plain).toFixed(2)}`);
    console.log(`[bench] store save${SPLIT ? " (split storage)" : ""} after a one-task edit (serialise, send, write): ${f(m.store)}; ratio to the floor ${(m.store / m.plain).toFixed(2)} (goal 1.2)`);
    console.log(`[bench] main thread during the saves: longest heartbeat wait ${stalls.longest_ms} ms, hangs ${stalls.hangs} (goal: under 200 ms)`);
    console.log(`[bench] open: store load ${f(m.open)}; floor (fetch + JSON.parse) ${f(m.fetch)}; ratio ${(m.open / m.fetch).toFixed(2)}`);
    console.log(`[bench] ${TEXT_MIB} MiB argument: ${f(m.big)}; floor (bare script message) ${f(m.floor)}; ratio ${(m.big / m.floor).toFixed(2)}`);
    console.log(`[bench] round trip: empty main-thread command ${trips.mainEmpty.toFixed(3)} ms, empty task command ${trips.taskEmpty.toFixed(3)} ms, task command answering 1 MiB ${trips.mib.toFixed(3)} ms`);
    console.log(`[bench] autosave${SPLIT ? " (split storage)" : ""} of one edited task, median of ${FRAME_ROUNDS}: ${f(frames.autosaveMs)} from the edit (700 ms of it the debounce); longest frame ${f(frames.longest)} over ${frames.count} frames (idle page: ${f(frames.idle)}); worst ${f(frames.worst)}, ${f(frames.worstAt)} after the edit; from the save's start (${f(frames.savingAt)} after the edit) longest ${f(frames.saving)}, worst ${f(frames.savingWorst)} (goal: none over 50 ms)`);
  } finally {
    await program.stop();
  }
  if (AFTER_LOAD) await afterLoad(env, file, root);
}

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-channel-bench-"));
main(scratch)
  .catch((error) => {
    console.error(`channel-bench: ${error.message}`);
    process.exitCode = 1;
  })
  .finally(() => rmSync(scratch, { recursive: true, force: true }));
