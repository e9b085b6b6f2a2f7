// A soak of concurrent work in the real window, as a new user on a loaded
// machine meets it: a dozen clips of mixed kinds imported into a work's edit
// page (variable frame rate, 4K, VP9, audio only, a still, H.264), so that
// probes, posters, waveforms and viewing copies run in the background; then,
// until the time is up, timeline edits and their undo (Ctrl+Z through the X
// server), files dragged from another X client onto the editor's project
// panel, scrubbing on the ruler and play, a normal export and a GPU export
// started together, and a notes page written at typing speed, with a CPU
// burner beside the program. The document is saved throughout; at the end
// the program is closed and reopened and the document must be the same.
//
// It prints crashes (the program gone, a crash record), main-thread hangs
// (the watchdog's records and its action-log entries), the longest main-thread
// stall (round trip of a main-thread command every ~100 ms, and the program's
// own figure where it has `qn_test_stalls`) and the largest memory growth of
// the program and its web process. It fails on a crash, a hang or a document
// that came back different, never on timing.
//
// With --rounds N it ends after N rounds instead of at the time, and only the
// first round exports; a single round takes every step once. --plain sets how
// many H.264 clips the first import holds besides the other kinds; a smoke run
// shortens the clips (--scale), makes the composition smaller (--height) and
// plays only until the playhead moves (--play 0 instead of 1500 ms).
//
//   QN_PROGRAM=<program> node bench/soak-bench.js [--seconds 600 | --rounds N] [--burners 2] [--plain 7] [--scale 1] [--height 360] [--play 1500] [--trace FILE]
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { option, runInScratch } from "../lib/bench.js";
import { exportThroughDialog } from "../lib/deliver.js";
import { pageValue } from "../lib/session.js";
import {
  answerFormatIfAsked, bounded, boxOf, canonical, russianKeys, titleFocused, clickAt, cpuBurner, crashEvidence, dragFilesOnto, dropFiles, editorRun, focusProgram, hangEntries, has, key,
  makeClips, memorySample, MEMORY_COUNTERS, project, showEditor, showNotesHome, sleep, STALL_SAMPLER, stallFigures, startWatched, storageWith, testStalls, type, watch, workDoc,
} from "../lib/soak.js";
import { pointer, until } from "../lib/x11.js";

const SECONDS = option("--seconds", 600);
const ROUNDS = option("--rounds", 0);
const BURNERS = option("--burners", 2);
const PLAIN = option("--plain", 7);
const SCALE = option("--scale", 1);
const H = 2 * Math.round(option("--height", 360) / 2);
const W = 2 * Math.round((H * 16) / 9 / 2);
const PLAY_MS = option("--play", 1500);
// One JSON line per round: the web process's and the program's memory and the page's counts of what it holds.
const TRACE = (() => { const i = process.argv.indexOf("--trace"); return i > 0 ? process.argv[i + 1] : null; })();
// The timeline keeps at most this many clips on V1: older ones are deleted, so exports stay short.
const KEEP = 6;

const GPU_SWITCH = `
  const s = window.__qnTest.store.getState();
  const f = s.data.settings.features ?? {};
  s.persist({ ...s.data, settings: { ...s.data.settings, features: { ...f, gpuEngine: { ...f.gpuEngine, export: arguments[0] } } } });
  return true;`;

/** What of the stored document must come back after a restart: the edit page's project and the notes pages. */
function storedContent(root) {
  const d = JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));
  const edit = d.units.find((u) => u.id === "u1").tabs.find((t) => t.id === "p1");
  const proj = JSON.parse(edit.content || "{}");
  return {
    timelines: (proj.timelines ?? []).map((c) => ({ id: c.id, w: c.w, h: c.h, clips: c.clips.map((k) => [k.id, k.trackId, k.sourceId ?? null, +k.at.toFixed(4), +k.in.toFixed(4), +k.out.toFixed(4)]) })),
    sources: (proj.sources ?? []).map((x) => x.id).sort(),
    pages: (d.pages ?? []).map((p) => ({ id: p.id, title: p.title, content: p.content })),
  };
}

// What the page holds of the same, for comparing with what is stored.
const shownContent = async (s) => {
  const p = await project(s);
  const pages = await pageValue(s, "return (window.__qnTest.store.getState().data.pages ?? []).map((p) => ({ id: p.id, title: p.title, content: p.content }));");
  return {
    timelines: p.timelines.map((c) => ({ id: c.id, w: c.w, h: c.h, clips: c.clips.map((k) => [k.id, k.trackId, k.sourceId ?? null, +k.at.toFixed(4), +k.in.toFixed(4), +k.out.toFixed(4)]) })),
    sources: p.sources.map((x) => x.id).sort(),
    pages,
  };
};

async function main(scratch) {
  const work = path.join(scratch, "work");
  mkdirSync(work, { recursive: true });
  const madeAt = performance.now();
  const clips = makeClips(path.join(scratch, "in"), PLAIN, SCALE);
  console.log(`soak: ${clips.all.length} clips made in ${((performance.now() - madeAt) / 1000).toFixed(1)} s`);
  const store = storageWith(path.join(scratch, "store"), workDoc(work));
  const logFile = path.join(scratch, "program.log");
  const coreDir = path.join(scratch, "cores");
  const burner = cpuBurner(BURNERS);
  const keymap = russianKeys();
  const report = { notesMismatch: [], rounds: 0, edits: 0, undos: 0, drops: 0, dropsTaken: 0, scrubs: 0, plays: 0, exports: [], notesKeys: 0, stepErrors: [], crash: null };
  let run = null;
  let watcher = null;
  try {
    run = await startWatched(store, { logFile, coreDir });
    watcher = watch(run);
    const s = run.session;
    await s.manage().setTimeouts({ script: 900000 });
    await showEditor(s);
    const engine = await pageValue(s, "const e = window.__qnTest.engine; if (!e) return 'no engine'; e.allowSoftwareAdapter(); return (await e.ensureEngine({ features: { gpuEngine: { enabled: true, render: true } } })).state;");
    console.log(`soak: GPU engine ${engine}`);
    await pageValue(s, STALL_SAMPLER);
    if (TRACE) await pageValue(s, MEMORY_COUNTERS);
    let win = await focusProgram(run);

    // The first import: sources arrive while their probes, posters, peaks and viewing copies go on.
    await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show", 60000);
    await editorRun(s, "createComposition");
    await until(() => has(s, "[data-timeline]"), "the timeline did not show", 60000);
    await pageValue(s, "const p = window.__qnTest.editor.project(); return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((c) => ({ ...c, w: arguments[0], h: arguments[1], fps: 25 })) });", W, H);
    await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", clips.all);
    const sources = await until(async () => {
      const p = await project(s);
      const ready = p.sources.filter((x) => x.duration > 0 || x.kind === "still" || x.still);
      return ready.length >= clips.all.length ? ready : null;
    }, "not every clip became a source", 300000);
    const tl0 = await pageValue(s, "return window.__qnTest.editor.timeline();");
    const v1 = tl0.tracks.find((t) => t.kind === "video").id;
    const a1 = tl0.tracks.find((t) => t.kind === "audio")?.id ?? null;
    const pictures = sources.filter((x) => x.hasVideo !== false && x.w > 0);
    const sounds = sources.filter((x) => x.hasVideo === false);
    console.log(`soak: ${sources.length} sources (${pictures.length} with pictures, ${sounds.length} sound only)`);

    // The step during which the longest stall so far began is named with it.
    let longest = 0;
    let latest = 0;
    // Seconds of each step in the round, for the round's line.
    let took = [];
    const step = async (name, body) => {
      if (watcher.crashed || report.pageHang) return;
      const startedAt = Date.now();
      try {
        await bounded(body(), name === "exports" ? 1200000 : 300000, name, run);
      } catch (e) {
        if (e.pageHang) {
          report.pageHang = { ...e.pageHang, round: report.rounds };
          return;
        }
        report.stepErrors.push(`${name} (round ${report.rounds}): ${String(e?.message ?? e).split("\n")[0]}`);
      }
      took.push(`${name} ${((Date.now() - startedAt) / 1000).toFixed(1)} s`);
      const st = await stallFigures(s).catch(() => null);
      if (st && st.longestCall > longest) {
        longest = st.longestCall;
        report.longestDuring = `${name} (round ${report.rounds})`;
      }
      if (st && st.longestTimer > latest) {
        latest = st.longestTimer;
        report.latestDuring = `${name} (round ${report.rounds})`;
      }
    };
    const clipsOnV1 = async () => (await pageValue(s, "return window.__qnTest.editor.timeline();")).clips.filter((c) => c.trackId === v1);
    const end = () => (watcher.crashed || report.pageHang ? 0 : ROUNDS ? ROUNDS - report.rounds : deadline - Date.now());
    const deadline = Date.now() + SECONDS * 1000;
    const exportEvery = ROUNDS || Math.max(1, Math.round(SECONDS / 150));
    // The drop and the notes take turns; one round alone takes both.
    const everyStep = ROUNDS === 1;

    while (end() > 0) {
      const round = report.rounds;
      report.rounds += 1;
      took = [];
      await step("focus", async () => {
        await showEditor(s);
        win = await focusProgram(run);
      });

      await step("timeline edit", async () => {
        const on = await clipsOnV1();
        const atEnd = on.reduce((t, c) => Math.max(t, c.at + (c.out - c.in)), 0);
        const src = pictures[round % pictures.length];
        await editorRun(s, "addMaterial", src.id, v1, atEnd);
        await answerFormatIfAsked(s);
        if (sounds.length && a1 && round % 3 === 0) await editorRun(s, "addMaterial", sounds[0].id, a1, atEnd);
        const added = (await clipsOnV1()).find((c) => !on.some((o) => o.id === c.id));
        if (!added) throw new Error("the clip was not added");
        report.edits += 1;
        const before = (await clipsOnV1()).length;
        await editorRun(s, "splitClips", [added.id], added.at + (added.out - added.in) / 2);
        await until(async () => (await clipsOnV1()).length === before + 1, "the split made no second clip", 30000);
        report.edits += 1;
        // The undo as a user gives it: Ctrl+Z on the focused timeline.
        await s.executeScript("document.querySelector('[data-timeline]')?.focus(); return true;");
        key("ctrl+z");
        await until(async () => (await clipsOnV1()).length === before, "Ctrl+Z did not undo the split", 30000);
        report.undos += 1;
        const now = await clipsOnV1();
        if (now.length > KEEP) {
          await editorRun(s, "deleteSelection", [now.sort((a, b) => a.at - b.at)[0].id]);
          report.edits += 1;
        }
      });

      if (round % 2 === 0 || everyStep) await step("drop", async () => {
        report.drops += 1;
        const files = dropFiles(null, path.join(scratch, "desk"), round);
        const list = "[data-project-panel] .qn-pp__list";
        await until(() => has(s, list), "the editor's project panel is not shown", 30000);
        const target = await boxOf(s, list, 0.5, 0.3);
        const count = () => pageValue(s, "return window.__qnTest.store.getState().data.media.length;");
        const before = await count();
        const said = await dragFilesOnto(win, target, files);
        if (!/drop ok/.test(said)) throw new Error(`the program refused the drop: ${said}`);
        await until(async () => (await count()) >= before + files.length, "the dropped files did not reach the panel", 60000);
        report.dropsTaken += 1;
        win = await focusProgram(run);
      });

      await step("scrub and play", async () => {
        const ruler = await boxOf(s, "[data-timeline] [data-ruler]", 0, 0.5);
        if (!ruler) throw new Error("no ruler");
        // From near the start to the middle of what the timeline holds, in the ruler's own scale.
        const length = (await clipsOnV1()).reduce((t, c) => Math.max(t, c.at + (c.out - c.in)), 0);
        const xOf = (t) => s.executeScript(`const root = document.querySelector('[data-timeline]'); const lanes = document.querySelector('[data-lanes]').getBoundingClientRect();
          return lanes.left + arguments[0] * Number(root.dataset.zoom) - Number(root.dataset.scrollX);`, t);
        // Fitted first (Shift+Z), so that the content spans the lanes.
        await s.executeScript("document.querySelector('[data-timeline]')?.focus(); return true;");
        key("shift+z");
        await sleep(300);
        const x0 = await xOf(0.1);
        // Far enough that no two steps of the drag land on one pixel.
        const x1 = Math.max(x0 + 120, await xOf(Math.max(0.5, length / 2)));
        const t0 = await pageValue(s, "return window.__qnTest.editor.time();");
        await pointer.drag(win.x + x0, win.y + ruler.y, x1 - x0, 0, 12);
        await until(async () => (await pageValue(s, "return window.__qnTest.editor.time();")) !== t0, "the scrub did not move the playhead", 15000);
        // Play from near the start, so that there is something to play.
        await clickAt(win, { x: x0, y: ruler.y });
        report.scrubs += 1;
        await s.executeScript("document.querySelector('[data-timeline]')?.focus(); return true;");
        key("space");
        await until(() => pageValue(s, "return window.__qnTest.editor.viewer.play().playing;"), "Space did not start playing", 15000);
        const from = await pageValue(s, "return window.__qnTest.editor.time();");
        await sleep(PLAY_MS);
        await until(async () => (await pageValue(s, "return window.__qnTest.editor.time();")) !== from, "the playhead did not move while playing", 15000);
        key("space");
        await until(async () => !(await pageValue(s, "return window.__qnTest.editor.viewer.play().playing;")), "Space did not stop playing", 15000);
        if ((await pageValue(s, "return window.__qnTest.editor.time();")) === from) throw new Error("the playhead did not move while playing");
        report.plays += 1;
      });

      if (round % exportEvery === 0) await step("exports", async () => {
        // The normal export of the records goes on in the background while the dialog runs the GPU one.
        const compId = (await project(s)).activeId;
        await pageValue(s, `const flat = await window.__qnTest.editor.flatten(arguments[0], "soak-" + arguments[1]);
          window.__qnSoakExport = { state: "running" };
          window.__qnTest.invoke("ffmpeg_export", { job: "soak-export-" + arguments[1], spec: flat.spec, clips: flat.clips, adjust: flat.adjust })
            .then((r) => (window.__qnSoakExport = { state: "done", path: r?.path }),
              (e) => (window.__qnSoakExport = { state: "failed", error: String(e?.message ?? e) }));
          return true;`, compId, round);
        await pageValue(s, GPU_SWITCH, true);
        const gpu = await exportThroughDialog(s, 600000);
        const normal = await until(async () => {
          const r = await s.executeScript("return window.__qnSoakExport;");
          return r.state !== "running" ? r : null;
        }, "the normal export did not end", 600000);
        report.exports.push({ gpu: gpu.error ? `failed: ${gpu.error}` : `${gpu.route} ${(gpu.ms / 1000).toFixed(1)} s`, normal: normal.state === "done" ? "done" : `failed: ${normal.error}` });
      });

      if (round % 2 === 1 || everyStep) await step("notes", async () => {
        await showNotesHome(s);
        const before = await pageValue(s, "return window.__qnTest.store.getState().data.pages.length;");
        await clickAt(win, await boxOf(s, "[data-home-new-page]"));
        await until(async () => (await pageValue(s, "return window.__qnTest.store.getState().data.pages.length;")) === before + 1, "«+ Страница» made no page", 30000);
        const id = await pageValue(s, "const p = window.__qnTest.store.getState().data.pages; return p[p.length - 1].id;");
        await until(() => has(s, `[data-page-view="${id}"] [data-page-title]`), "the new page did not open", 30000);
        await titleFocused(s, win, `[data-page-view="${id}"]`);
        const title = `Заметка ${round}`;
        type(title);
        report.notesKeys += title.length;
        await until(() => pageValue(s, `return window.__qnTest.store.getState().data.pages.find((p) => p.id === ${JSON.stringify(id)})?.title === ${JSON.stringify(title)};`), "the typed title was not kept", 30000);
        const body = `[data-page-view="${id}"] .bn-editor`;
        await until(async () => (await boxOf(s, `[data-page-view="${id}"] .qn-pageview__title`)) !== null, "no title field", 10000);
        const title_ = await boxOf(s, `[data-page-view="${id}"] .qn-pageview__title`);
        await clickAt(win, { x: title_.x, y: title_.y + title_.h / 2 + 60 });
        await until(() => has(s, `${body} .bn-inline-content`), "the block editor did not show", 60000);
        // The click that brought the block editor can come before it takes the caret: a second click puts it there.
        const caretIn = () => s.executeScript(`return !!document.activeElement?.closest?.(${JSON.stringify(body)});`);
        if (!(await caretIn())) {
          await clickAt(win, await boxOf(s, `${body} .bn-inline-content`, 0.1, 0.5));
          await until(caretIn, "the second click did not put the caret into the page", 30000);
        }
        const text = "текст набран с обычной скоростью";
        type(text);
        report.notesKeys += text.length;
        // What the page shows is saved; what it shows short of what was typed counts as keys lost.
        const typedAt = Date.now();
        const shown = await until(async () => {
          const t = await s.executeScript(`return document.querySelector(${JSON.stringify(body)})?.textContent ?? "";`);
          return t.length >= text.length || Date.now() - typedAt > 10000 ? { t } : null;
        }, "the page shows nothing", 30000);
        if (!shown.t.includes(text)) report.notesMismatch.push(`round ${round}: typed ${JSON.stringify(text)}, shown ${JSON.stringify(shown.t.slice(0, 80))}`);
        const saved = () => pageValue(s, `return window.__qnTest.store.getState().data.pages.find((p) => p.id === ${JSON.stringify(id)})?.content ?? "";`);
        const words = shown.t.trim().split(/\s+/).filter(Boolean);
        await until(async () => { const c = await saved(); return words.every((w) => c.includes(w)); }, `the shown text ${JSON.stringify(shown.t.slice(0, 60))} was not saved`, 30000);
      });

      if (TRACE) appendFileSync(TRACE, `${JSON.stringify({ round, ...(await memorySample(run, s)) })}\n`);
      const st = await stallFigures(s).catch(() => null);
      console.log(`soak: round ${round + 1} (${took.join(", ")}), ${ROUNDS ? `${end()} rounds` : `${Math.max(0, Math.round(end() / 1000))} s`} left; longest stall so far ${st ? st.longestCall.toFixed(0) : "?"} ms; RSS program ${watcher.state.rss.program.last?.toFixed(0)} MiB, web ${watcher.state.rss.web.last?.toFixed(0)} MiB`);
    }

    // The figures, then the document: saved, closed, reopened, the same.
    if (report.pageHang) throw new Error(`the page stopped answering during ${report.pageHang.what}`);
    const stalls = await stallFigures(s).catch(() => null);
    await s.executeScript("if (window.__qnSoak) window.__qnSoak.stop = true; return true;").catch(() => undefined);
    const own = await testStalls(s);
    const logged = await hangEntries(s);
    report.stalls = stalls;
    report.ownStalls = own;
    report.loggedHangs = logged;
    if (!watcher.crashed) {
      await pageValue(s, "await window.__qnTest.store.getState().flush(); return true;");
      const shown = await shownContent(s);
      await until(() => canonical(storedContent(store.root)) === canonical(shown), "the stored document does not hold what the page shows", 60000)
        .catch((e) => {
          const stored = storedContent(store.root);
          const differs = Object.keys(shown).filter((k) => canonical(stored[k]) !== canonical(shown[k]));
          report.docError = `${e.message.split(" (")[0]}: ${differs.map((k) => `${k}: stored ${JSON.stringify(stored[k]).slice(0, 300)} shown ${JSON.stringify(shown[k]).slice(0, 300)}`).join("; ")}`;
        });
      watcher.stop();
      report.rss = watcher.state.rss;
      await run.stop();
      run = await startWatched(store, { logFile, coreDir });
      watcher = watch(run);
      await showEditor(run.session);
      const again = await until(async () => {
        const c = await shownContent(run.session);
        return c.timelines.length ? c : null;
      }, "the reopened editor shows no composition", 120000);
      report.reopenedEqual = canonical(again) === canonical(shown);
      if (!report.reopenedEqual) report.docError = `reopened ${JSON.stringify(again).slice(0, 300)} … against ${JSON.stringify(shown).slice(0, 300)}`;
      report.edited = { clips: shown.timelines.reduce((n, c) => n + c.clips.length, 0), pages: shown.pages.length };
    }
  } catch (e) {
    report.stepErrors.push(`setup: ${String(e?.message ?? e).split("\n")[0]}`);
  } finally {
    burner.stop();
    keymap();
    watcher?.stop();
    const w = watcher?.state;
    if (w && (watcher.crashed || w.records.length)) report.crash = crashEvidence(run, w);
    if (w && !report.rss) report.rss = w.rss;
    report.crashes = watcher?.crashed ? 1 : 0;
    report.hangs = (w?.records ?? []).filter((x) => x.error_type === "hang").length;
    await run?.stop().catch(() => undefined);
  }
  printReport(report);
  assert.equal(report.crashes, 0, "the program crashed");
  assert.ok(!report.pageHang, "the page stopped answering");
  assert.equal(report.hangs + (report.loggedHangs?.length ?? 0), 0, "the main thread hung");
  assert.ok(report.reopenedEqual && !report.docError, `the document did not come back the same: ${report.docError ?? "not checked"}`);
}

function printReport(r) {
  const growth = (x) => (x && x.first !== null ? `${(x.max - x.first).toFixed(0)} MiB (from ${x.first.toFixed(0)} to at most ${x.max.toFixed(0)})` : "not measured");
  const records = r.crash?.records ?? [];
  console.log(`soak of ${ROUNDS ? `${ROUNDS} rounds` : `${SECONDS} s`} with ${BURNERS} burner threads: ${r.rounds} rounds; ${r.edits} edits, ${r.undos} undos by Ctrl+Z, ${r.dropsTaken}/${r.drops} drops taken, ${r.scrubs} scrubs, ${r.plays} plays, ${r.exports.length} export pairs, ${r.notesKeys} keys typed in notes`);
  for (const e of r.exports) console.log(`  export pair: GPU ${e.gpu}; normal ${e.normal}`);
  console.log(`  crashes: ${r.crashes}; hang records: ${r.hangs}; action-log app.hang: ${r.loggedHangs === undefined || r.loggedHangs === null ? "not read" : r.loggedHangs.length}`);
  console.log(`  longest main-thread stall: command round trip ${r.stalls ? `${r.stalls.longestCall.toFixed(0)} ms over ${r.stalls.samples} samples (${r.stalls.over1s} ≥ 1 s; the longest during ${r.longestDuring ?? "?"}), page timer late by at most ${r.stalls.longestTimer.toFixed(0)} ms (during ${r.latestDuring ?? "?"})` : "not measured"}; qn_test_stalls ${r.ownStalls ? JSON.stringify(r.ownStalls) : "not in this program"}`);
  console.log(`  memory growth: program ${growth(r.rss?.program)}, web process ${growth(r.rss?.web)}`);
  console.log(`  document: ${r.reopenedEqual ? `reopened equal (${r.edited.clips} clips, ${r.edited.pages} pages)` : `NOT equal: ${r.docError ?? "not checked"}`}`);
  if (r.notesMismatch.length) console.log(`  notes pages that show other text than was typed (${r.notesMismatch.length}):\n    ${r.notesMismatch.join("\n    ")}`);
  if (r.stepErrors.length) console.log(`  steps that failed (${r.stepErrors.length}):\n    ${r.stepErrors.slice(0, 15).join("\n    ")}`);
  if (r.pageHang) {
    console.log(`  PAGE HANG during ${r.pageHang.what} (round ${r.pageHang.round}): the web process's main thread:\n${r.pageHang.web ?? "no backtrace"}`);
    console.log(`  the program's main thread:\n${r.pageHang.program ?? "no backtrace"}`);
  }
  if (r.crash) {
    for (const rec of records) console.log(`  crash record: ${rec.error_type}: ${String(rec.error_message).slice(0, 800)}`);
    if (r.crash.stderr) console.log(`  program output:\n${r.crash.stderr}`);
    if (r.crash.backtrace) console.log(`  backtrace (${r.crash.core}):\n${r.crash.backtrace}`);
  }
}

runInScratch("qn-soak-bench-", main);
