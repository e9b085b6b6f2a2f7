// The four sequences after which a new user's program died on a loaded
// machine, each scripted in the real window and run N times with a CPU burner
// beside it, a fresh program (or a restart) for every run:
//
//   drop     three files dragged from another X client onto the editor's
//            project panel while the viewing copies of clips imported just
//            before are written; watched for 10 s after the drop;
//   ruler    the program restarted on a document holding a variable-frame-rate
//            clip (made on a 41.767958108726965 fps clock), its viewing copy
//            waited for, then clicks on the editor's ruler from 18 s after it;
//   gpu      the first GPU export (software Vulkan where there is no graphics
//            card) of a two-clip composition whose clips were imported just
//            before, so that their posters, a viewing copy (after the failed
//            hardware encoder try) and the export's own decoder run together;
//   notes    «+ Страница», the title typed, a click into the body: the time
//            until the block editor shows, then typing into it and the time
//            from each key to the page's change.
//
// It prints the crashes and hangs of each sequence, with the crash record,
// the program's output and a backtrace from the core dump, and the notes
// figures; a crash or a hang fails it, timing never does.
//
// --watch sets how long the drop is watched (10 s), --burners the CPU burner's
// threads (2), --scale the clips' length (1; a smoke run takes them shorter).
//
//   QN_PROGRAM=<program> node bench/crash-sequences.js [--runs 20] [--only drop,ruler,gpu,notes] [--settle 18] [--watch 10] [--burners 2] [--scale 1]
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { median, option, runInScratch } from "../lib/bench.js";
import { exportThroughDialog } from "../lib/deliver.js";
import { pageValue, screenshot } from "../lib/session.js";
import {
  answerFormatIfAsked, bounded, boxOf, russianKeys, titleFocused, clickAt, cpuBurner, crashEvidence, dragFilesOnto, dropFiles, editorRun, focusProgram, hangEntries, has,
  makeClips, project, showEditor, showNotesHome, sleep, startWatched, storageWith, track, type, watch, workDoc,
} from "../lib/soak.js";
import { until } from "../lib/x11.js";

const RUNS = option("--runs", 20);
const SETTLE_S = option("--settle", 18);
const WATCH_S = option("--watch", 10);
const BURNERS = option("--burners", 2);
const SCALE = option("--scale", 1);
const at = process.argv.indexOf("--only");
const ONLY = at > 0 ? process.argv[at + 1].split(",") : ["drop", "ruler", "gpu", "notes"];

// Sources of these files, once each has a duration (a viewing copy may still be coming).
async function imported(s, files, timeoutMs = 180000) {
  const names = files.map((f) => path.basename(f));
  return until(async () => {
    const p = await project(s);
    const got = names.map((n) => p.sources.find((x) => x.name === n || x.name === n.replace(/\.[^.]+$/, "")) ?? p.sources.find((x) => x.name.startsWith(n.replace(/\.[^.]+$/, ""))));
    return got.every((x) => x && (x.duration > 0 || x.still)) ? got : null;
  }, `not every file became a source: ${names.join(", ")}`, timeoutMs);
}

async function freshEditor(s) {
  await showEditor(s);
  await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show", 60000);
  await editorRun(s, "createComposition");
  await until(() => has(s, "[data-timeline]"), "the timeline did not show", 60000);
}

const TITLE = process.env.QN_NOTES_TITLE ?? "Новая страница";

const SEQUENCES = {
  async drop({ s, win, clips, scratch, i }) {
    await freshEditor(s);
    await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [clips.vfr, clips.uhd, clips.vp9]);
    // The drop comes while the fresh sources' background work runs: once the first source is there.
    await until(async () => (await project(s)).sources.length > 0, "no source arrived", 120000);
    const list = "[data-project-panel] .qn-pp__list";
    await until(() => has(s, list), "the editor's project panel is not shown", 30000);
    const files = [clips.h264[0], clips.sound, clips.still].map((f) => dropFiles(f, path.join(scratch, "desk"), `${i}-${path.basename(f)}`, 1)[0]);
    const said = await dragFilesOnto(win, await boxOf(s, list, 0.5, 0.3), files);
    const dropped = Date.now();
    if (!/drop ok/.test(said)) throw new Error(`the program refused the drop: ${said}`);
    const proxies = () => pageValue(s, "return window.__qnTest.editor.project().sources.filter((x) => x.proxy).length;");
    // The crash came about 4 s after the drop: the watch lasts well past that.
    while (Date.now() - dropped < WATCH_S * 1000) {
      await proxies();
      await sleep(250);
    }
    return { proxies: await proxies() };
  },

  async ruler({ s, run, restart, clips }) {
    await freshEditor(s);
    await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [clips.vfr]);
    const [src] = await imported(s, [clips.vfr]);
    const tl = await pageValue(s, "return window.__qnTest.editor.timeline();");
    await editorRun(s, "addMaterial", src.id, tl.tracks.find((t) => t.kind === "video").id, 0);
    await answerFormatIfAsked(s);
    await pageValue(s, "await window.__qnTest.store.getState().flush(); return true;");
    // After a restart, as the user had it; the viewing copy written then.
    const again = await restart();
    const s2 = again.session;
    await showEditor(s2);
    const withProxy = await until(async () => (await project(s2)).sources.find((x) => x.id === src.id && x.proxy) ?? null, "the viewing copy of the VFR clip was not written", 300000);
    const written = Date.now();
    const win = await focusProgram(again);
    const ruler = "[data-timeline] [data-ruler]";
    await until(() => has(s2, ruler), "the timeline's ruler is not shown", 60000);
    while (Date.now() - written < SETTLE_S * 1000) await sleep(200);
    let clicks = 0;
    for (const fx of [0.1, 0.3, 0.2, 0.5, 0.05]) {
      await clickAt(win, await boxOf(s2, ruler, fx, 0.5));
      clicks += 1;
      await pageValue(s2, "return window.__qnTest.editor.time();");
      await sleep(300);
    }
    return { proxy: withProxy.proxy, clicks, run };
  },

  async gpu({ s, clips }) {
    await showEditor(s);
    const engine = await pageValue(s, "const e = window.__qnTest.engine; e.allowSoftwareAdapter(); return (await e.ensureEngine({ features: { gpuEngine: { enabled: true, render: true } } })).state;");
    if (engine !== "ready") throw new Error(`the GPU engine is ${engine}`);
    await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show", 60000);
    // Two clips imported just now: their posters and the VFR clip's viewing copy are still being made.
    await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [clips.h264[1], clips.vfr]);
    const [a, b] = await imported(s, [clips.h264[1], clips.vfr]);
    const busy = await pageValue(s, "return window.__qnTest.editor.project().sources.filter((x) => !x.proxy).length;");
    await pageValue(s, `const p = window.__qnTest.editor.project();
      const c = { id: "g1", name: "Два клипа", fps: 25, w: 640, h: 360, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: "#000",
        tracks: [arguments[2], arguments[3]], transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null, shutterAngle: 180, shutterPhase: -90,
        clips: [
          { id: "A", trackId: "v1", at: 0, in: 0, out: Math.min(2, arguments[0].duration), sourceId: arguments[0].id, z: 1 },
          { id: "B", trackId: "v2", at: 0.5, in: 0, out: Math.min(2, arguments[1].duration), sourceId: arguments[1].id, z: 2 },
        ] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: [c], openComps: ["g1"], activeId: "g1" });`, a, b, track("v1", "video"), track("v2", "video"));
    await until(() => has(s, "[data-viewer='g1']"), "no viewer", 120000);
    await pageValue(s, `const st = window.__qnTest.store.getState(); const f = st.data.settings.features ?? {};
      st.persist({ ...st.data, settings: { ...st.data.settings, features: { ...f, gpuEngine: { ...f.gpuEngine, export: true } } } }); return true;`);
    const out = await exportThroughDialog(s, 600000);
    if (out.error) throw new Error(`the GPU export failed: ${out.error}`);
    return { route: out.route, seconds: +(out.ms / 1000).toFixed(1), sourcesWithoutCopyAtStart: busy, file: out.file && existsSync(out.file) };
  },

  async notes({ s, win }) {
    await showNotesHome(s);
    const pages = () => pageValue(s, "return window.__qnTest.store.getState().data.pages.length;");
    const before = await pages();
    await clickAt(win, await boxOf(s, "[data-home-new-page]"));
    await until(async () => (await pages()) === before + 1, "«+ Страница» made no page", 30000);
    const id = await pageValue(s, "const p = window.__qnTest.store.getState().data.pages; return p[p.length - 1].id;");
    const view = `[data-page-view="${id}"]`;
    await until(() => has(s, `${view} [data-page-title]`), "the new page did not open", 30000);
    await titleFocused(s, win, view);
    let lastTitle = null;
    type(TITLE);
    await until(async () => {
      const title = await pageValue(s, `return window.__qnTest.store.getState().data.pages.find((p) => p.id === ${JSON.stringify(id)})?.title;`);
      return title === TITLE ? title : (lastTitle = title, false);
    }, "the typed title was not kept", 30000).catch((e) => { throw new Error(`${e.message.split(" (")[0]}: it reads ${JSON.stringify(lastTitle)}`); });
    // The click into the body, below the title: from it to the block editor shown.
    await pageValue(s, `window.__qnNotes = { clicked: 0, shown: 0 };
      window.addEventListener("pointerdown", () => { if (!window.__qnNotes.clicked) window.__qnNotes.clicked = performance.now(); }, { capture: true, once: true });
      const check = () => { if (document.querySelector(${JSON.stringify(`${view} .bn-editor`)})) window.__qnNotes.shown = performance.now(); else requestAnimationFrame(check); };
      requestAnimationFrame(check); return true;`);
    const title = await boxOf(s, `${view} [data-page-title]`);
    await clickAt(win, { x: title.x, y: title.y + title.h / 2 + 60 });
    // Shown already before the click counts as at once.
    const shown = (await until(() => s.executeScript("const n = window.__qnNotes; return n.clicked && n.shown ? { ms: Math.max(0, n.shown - n.clicked) } : null;"), "the block editor did not show after the click", 60000)).ms;
    const editor = `${view} .bn-editor`;
    if (!(await s.executeScript(`return !!document.activeElement?.closest?.(${JSON.stringify(editor)});`))) await clickAt(win, await boxOf(s, `${editor} .bn-inline-content`, 0.1, 0.5));
    await pageValue(s, `const bench = (window.__qnKeys = { keys: [], changes: [] });
      window.addEventListener("keydown", () => bench.keys.push(performance.now()), true);
      new MutationObserver(() => { if (bench.changes.length < bench.keys.length) bench.changes.push(performance.now()); })
        .observe(document.querySelector(${JSON.stringify(editor)}), { subtree: true, characterData: true, childList: true });
      return true;`);
    const text = process.env.QN_NOTES_TEXT ?? "первая строка страницы";
    type(text);
    const keys = await until(() => s.executeScript(`const b = window.__qnKeys; return b.changes.length >= ${text.length} ? b.keys.slice(0, b.changes.length).map((k, i) => b.changes[i] - k) : null;`), "not every key changed the page", 60000);
    await until(() => pageValue(s, `return (window.__qnTest.store.getState().data.pages.find((p) => p.id === ${JSON.stringify(id)})?.content ?? "").includes(${JSON.stringify(text)});`), "the typed text was not saved", 30000);
    return { editorMs: Math.round(shown), keyMedianMs: +median(keys).toFixed(1), keyWorstMs: +Math.max(...keys).toFixed(1) };
  },
};

async function main(scratch) {
  const clips = makeClips(path.join(scratch, "in"), 3, SCALE);
  const burner = cpuBurner(BURNERS);
  const keymap = russianKeys();
  const results = {};
  try {
    for (const name of ONLY) {
      const r = (results[name] = { runs: 0, crashes: 0, hangs: 0, failures: [], figures: [], evidence: [] });
      for (let i = 0; i < RUNS; i++) {
        const dir = path.join(scratch, `${name}-${i}`);
        const work = path.join(dir, "work");
        mkdirSync(work, { recursive: true });
        const store = storageWith(path.join(dir, "store"), workDoc(work));
        const logFile = path.join(dir, "program.log");
        const coreDir = path.join(dir, "cores");
        let run = null;
        let watcher = null;
        const runStarted = Date.now();
        r.runs += 1;
        try {
          run = await startWatched(store, { logFile, coreDir });
          watcher = watch(run);
          await run.session.manage().setTimeouts({ script: 600000 });
          await showEditor(run.session);
          const win = await focusProgram(run);
          const restart = async () => {
            watcher.stop();
            await run.stop();
            run = await startWatched(store, { logFile, coreDir });
            watcher = watch(run);
            await run.session.manage().setTimeouts({ script: 600000 });
            return run;
          };
          const figures = await bounded(SEQUENCES[name]({ s: run.session, win, run, restart, clips, scratch: dir, i }), 900000, name, run);
          delete figures.run;
          const logged = await hangEntries(run.session);
          if (logged?.length) r.hangs += logged.length;
          r.figures.push(figures);
        } catch (e) {
          if (e.pageHang) {
            r.hangs += 1;
            r.evidence.push({ run: i + 1, records: [], stderr: `the page stopped answering during ${name}\nweb process main thread:\n${e.pageHang.web ?? "?"}\nprogram main thread:\n${e.pageHang.program ?? "?"}` });
          }
          // With QN_SHOTS naming a folder, what the screen showed when a step failed.
          await screenshot(process.env.QN_SHOTS, `${name}-${i + 1}`).catch(() => undefined);
          r.failures.push(`run ${i + 1}: ${String(e?.message ?? e).split("\n")[0].slice(0, 300)}`);
        } finally {
          watcher?.stop();
          const w = watcher?.state;
          if (watcher?.crashed) r.crashes += 1;
          if (w) r.hangs += w.records.filter((x) => x.error_type === "hang").length;
          if (w && (watcher.crashed || w.records.length)) r.evidence.push({ run: i + 1, ...crashEvidence(run, w) });
          await run?.stop().catch(() => undefined);
          // A run's files go unless they hold a crash to look at.
          if (!(watcher?.crashed)) rmSync(dir, { recursive: true, force: true });
        }
        console.log(`${name} ${i + 1}/${RUNS} (${((Date.now() - runStarted) / 1000).toFixed(1)} s): ${watcher?.crashed ? "CRASH" : "no crash"}${r.failures.at(-1)?.startsWith(`run ${i + 1}:`) ? ` (${r.failures.at(-1)})` : ""}${r.figures.length ? ` ${JSON.stringify(r.figures.at(-1))}` : ""}`);
      }
    }
  } finally {
    burner.stop();
    keymap();
  }
  console.log(`crash sequences, ${RUNS} run(s) each, with a CPU burner of ${BURNERS} threads:`);
  for (const [name, r] of Object.entries(results)) {
    console.log(`  ${name.padEnd(6)} ${r.crashes} crash(es), ${r.hangs} hang(s) in ${r.runs} runs; ${r.failures.length} run(s) that could not finish their steps`);
    for (const f of r.failures.slice(0, 10)) console.log(`    ${f}`);
    if (name === "notes" && r.figures.length) {
      const ms = r.figures.map((f) => f.editorMs);
      console.log(`    block editor after the click: median ${median(ms)} ms, worst ${Math.max(...ms)} ms; key to change median ${median(r.figures.map((f) => f.keyMedianMs))} ms, worst ${Math.max(...r.figures.map((f) => f.keyWorstMs))} ms`);
    }
    if (name === "gpu" && r.figures.length) console.log(`    exports: ${r.figures.map((f) => `${f.route} ${f.seconds} s`).join(", ")}`);
    for (const e of r.evidence) {
      console.log(`    run ${e.run}: ${e.records.map((x) => `${x.error_type}: ${String(x.error_message).slice(0, 600)}`).join("; ") || "no crash record"}`);
      if (e.stderr) console.log(`    program output:\n${e.stderr}`);
      if (e.backtrace) console.log(`    backtrace (${e.core}):\n${e.backtrace}`);
    }
  }
  const bad = Object.values(results).reduce((n, r) => n + r.crashes + r.hangs, 0);
  assert.equal(bad, 0, "a sequence crashed the program or hung its main thread");
}

runInScratch("qn-crash-sequences-", main);
