// What the soak and the crash sequences share: clips of mixed kinds made
// with ffmpeg, the document of a work whose edit page shows the editor's
// project panel, a CPU burner beside the program, the program started with
// its output in a file and its core dumps in a folder, a watch for crashes,
// hang records and memory, real X input on the program's window, and the
// drag of outside files from another X client.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { closeSync, copyFileSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { pageValue, programPath, startProgram, storageWith, waitForBridge } from "./session.js";
import { findWindow, geometry, pointer, until, xdotool } from "./x11.js";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** JSON with the keys of every object in order, for comparing what two sides hold. */
export const canonical = (value) => JSON.stringify(value, (_, v) => (v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]])) : v));


function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 300000 });
  if (made.status !== 0) throw new Error(`ffmpeg ${args.at(-1)}: ${String(made.stderr).trim() || made.signal}`);
}

const h264 = (file, size, seconds, audio = true) =>
  ffmpeg([
    "-f", "lavfi", "-i", `testsrc2=size=${size}:rate=25`,
    ...(audio ? ["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000"] : []),
    "-t", String(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
    ...(audio ? ["-c:a", "aac", "-shortest"] : []), file,
  ]);

/**
 * The clips of a new user's first import, small so that making them takes
 * seconds: a variable-frame-rate clip on a 41.767958108726965 fps clock with
 * frames left out, a short 4K clip, a VP9 WebM, an audio-only file, a PNG
 * still and H.264 MP4s (`plain` of them). `scale` shortens every clip (a
 * smoke run's third of the length still has the VFR clip's gaps); their
 * background work and exports shrink with them.
 */
export function makeClips(dir, plain = 7, scale = 1) {
  mkdirSync(dir, { recursive: true });
  const t = (seconds) => String(+(seconds * scale).toFixed(2));
  const vfr = path.join(dir, "vfr.mp4");
  // Every fifth and seventh frame dropped: the gaps make the timestamps uneven.
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=41.767958108726965", "-f", "lavfi", "-i", "sine=frequency=550:sample_rate=48000", "-t", t(3),
    "-vf", "select='not(eq(mod(n\\,5)\\,4))*not(eq(mod(n\\,7)\\,3))'", "-fps_mode", "vfr", "-r", "41.767958108726965",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", vfr]);
  const uhd = path.join(dir, "uhd.mp4");
  h264(uhd, "3840x2160", t(1), false);
  const vp9 = path.join(dir, "vp9.webm");
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", t(2), "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k", vp9]);
  const sound = path.join(dir, "voice.m4a");
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000", "-t", t(4), "-c:a", "aac", sound]);
  const still = path.join(dir, "still.png");
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1", still]);
  const first = path.join(dir, "clip0.mp4");
  h264(first, "320x180", t(2));
  const clips = [first];
  for (let i = 1; i < plain; i++) {
    const f = path.join(dir, `clip${i}.mp4`);
    copyFileSync(first, f);
    clips.push(f);
  }
  return { vfr, uhd, vp9, sound, still, h264: clips, all: [vfr, uhd, vp9, sound, still, ...clips] };
}

/**
 * Outside files for one drop: `from` copied under new names, or, without it,
 * short clips of their own content (the storage keeps equal bytes once).
 */
export function dropFiles(from, dir, round, count = 3) {
  mkdirSync(dir, { recursive: true });
  return Array.from({ length: count }, (_, i) => {
    const f = path.join(dir, `снаружи-${round}-${i}${from ? path.extname(from) : ".mp4"}`);
    if (from) copyFileSync(from, f);
    else {
      const colour = ((Number(String(round).replace(/\D/g, "")) * 7919 + i * 104729) % 0xffffff).toString(16).padStart(6, "0");
      ffmpeg(["-f", "lavfi", "-i", `color=c=0x${colour}:size=160x90:rate=25`, "-f", "lavfi", "-i", `sine=frequency=${200 + i * 50}:sample_rate=48000`, "-t", "1",
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", f]);
    }
    return f;
  });
}

const track = (id, kind) => ({ id, kind, name: id, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

/** A work with one edit page open in the edit area, and the notes area switched on. */
export function workDoc(work) {
  return {
    schemaVersion: 19,
    tasks: [],
    notes: [],
    pages: [],
    units: [{ id: "u1", name: "Ролик", root: work, at: "2026-01-01T00:00:00.000Z", areas: { edit: true }, items: [], bins: [], tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
    media: [],
    // The external-backup question would sit over the editor's lower right.
    settings: { wizardDone: true, extBackupAsked: true, workspacesEnabled: { notes: true }, features: { gpuEngine: { enabled: true, render: true, montage: true } } },
    workspaces: { active: "edit", docs: { tabs: [{ id: "t-u1", kind: "unit", objectId: "u1", pageTabId: null }], activeTabId: "t-u1", recent: [] } },
  };
}

export { track, storageWith };

/**
 * A busy loop on `threads` threads beside the program, as other work on a
 * loaded machine; ended by stop(). None for 0 threads.
 */
export function cpuBurner(threads = 2) {
  if (threads <= 0) return { pid: null, stop() {} };
  const code = `const { Worker } = require("node:worker_threads");
    for (let i = 1; i < ${threads}; i++) new Worker("for (;;) {}", { eval: true });
    for (;;) {}`;
  const child = spawn(process.execPath, ["-e", code], { stdio: "ignore" });
  return {
    pid: child.pid,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

const settingsDir = (store) => path.join(store.config, "com.vestra.kestrixapp");

const readJson = (file) => {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
};

/** Resident memory of a process in MiB, null once it is gone. */
export function rssMiB(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
    return line ? Number(line.split(/\s+/)[1]) / 1024 : null;
  } catch {
    return null;
  }
}

// The web view's page process below the program.
export function webProcessOf(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), { ppid: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]), comm: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch { /* gone meanwhile */ }
  }
  const below = (p) => [...parents].filter(([, v]) => v.ppid === p).flatMap(([c, v]) => [{ pid: c, comm: v.comm }, ...below(c)]);
  return below(pid).find((x) => x.comm.startsWith("WebKitWebProces"))?.pid ?? null;
}

/**
 * The program on `store`, its driver's and its own output in `logFile` and its
 * core dumps in `coreDir` (the core limit is raised for what this process starts).
 */
export async function startWatched(store, { logFile, coreDir, env = {} }) {
  mkdirSync(coreDir, { recursive: true });
  // The limit is inherited: the driver and the program it starts dump their cores.
  try { execFileSync("prlimit", ["--pid", String(process.pid), "--core=unlimited"], { timeout: 10000 }); } catch { /* no core then */ }
  const fd = openSync(logFile, "a");
  let program;
  try {
    program = await startProgram({ env: { ...store.env, ...env }, output: fd, cwd: coreDir });
  } finally {
    closeSync(fd);
  }
  await waitForBridge(program.session, 120000);
  const pid = program.pid();
  return { ...program, programPid: pid, webPid: webProcessOf(pid), store, logFile, coreDir };
}

/**
 * Watches one started program: every second whether it still runs, its
 * crash record (crash_report.json; a "hang" one counts as a hang) and the
 * resident memory of the program and its web process. stop() ends the watch.
 */
export function watch(run) {
  const record = path.join(settingsDir(run.store), "crash_report.json");
  const state = { ended: null, records: [], rss: { program: { first: null, max: 0 }, web: { first: null, max: 0 } } };
  const seen = new Set();
  const tick = () => {
    const rec = readJson(record);
    if (rec && !seen.has(`${rec.at}:${rec.error_type}`)) {
      seen.add(`${rec.at}:${rec.error_type}`);
      state.records.push(rec);
    }
    for (const [key, pid] of [["program", run.programPid], ["web", run.webPid]]) {
      const mib = pid ? rssMiB(pid) : null;
      if (mib === null) continue;
      const r = state.rss[key];
      if (r.first === null) r.first = mib;
      r.max = Math.max(r.max, mib);
      r.last = mib;
    }
    if (!state.ended && run.programPid && !alive(run.programPid)) state.ended = { at: Date.now() };
  };
  tick();
  const timer = setInterval(tick, 1000);
  return {
    state,
    get crashed() { return state.ended !== null || state.records.some((r) => r.error_type !== "hang"); },
    hangRecords: () => state.records.filter((r) => r.error_type === "hang"),
    stop() { clearInterval(timer); tick(); },
  };
}

function alive(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
  } catch {
    return false;
  }
}

/** The action log's "app.hang" entries; null when the program no longer answers. */
export async function hangEntries(session) {
  try {
    const log = await pageValue(session, "return await window.__qnTest.invoke('actionlog_snapshot', {});");
    return log.filter((e) => e.name === "app.hang");
  } catch {
    return null;
  }
}

/** `qn_test_stalls` where the program has it: {longest_ms, hangs}; null where it does not. */
export async function testStalls(session) {
  // A program without the command refuses it as unknown: no figure then.
  return pageValue(session, "return await window.__qnTest.invoke('qn_test_stalls', {});").catch(() => null);
}

/**
 * What a crash left: the record, the last lines the program printed, and a
 * backtrace of every thread from a core dump when one was written.
 */
export function crashEvidence(run, watchState) {
  const out = { records: watchState.records, stderr: "", backtrace: null, core: null };
  try {
    const lines = readFileSync(run.logFile, "utf8").split("\n");
    out.stderr = lines.filter((l) => /fatal signal|SIGSEGV|CRITICAL|assert|terminate|not found/i.test(l)).slice(-20).join("\n") || lines.slice(-20).join("\n");
  } catch { /* no log */ }
  const cores = existsSync(run.coreDir) ? readdirSync(run.coreDir).filter((f) => /^core/.test(f)) : [];
  if (cores.length) {
    out.core = path.join(run.coreDir, cores[0]);
    const gdb = spawnSync("gdb", ["-batch", "-ex", "info threads", "-ex", "thread apply all bt 30", programPath(), out.core], { encoding: "utf8", timeout: 240000, maxBuffer: 64 << 20 });
    out.backtrace = (gdb.stdout || gdb.stderr || "").split("\n").filter((l) => /^(Thread|#|Program terminated|\s+\d+\s+Thread)/.test(l)).join("\n");
  }
  return out;
}

/** A threads' backtrace of a live process (the web view's page process, say), for a hang. */
export function liveBacktrace(pid, threads = "1") {
  if (!pid) return null;
  const gdb = spawnSync("gdb", ["-p", String(pid), "-batch", "-ex", `thread apply ${threads} bt 30`], { encoding: "utf8", timeout: 120000, maxBuffer: 64 << 20 });
  return (gdb.stdout || "").split("\n").filter((l) => /^(Thread|#)/.test(l)).join("\n") || null;
}

/**
 * The value of `promise`, or a "page hang" error after `ms` with the
 * backtrace of the web process's main thread and the program's: a page that
 * never answers must not hold the run.
 */
export function bounded(promise, ms, what, run) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => {
      const error = new Error(`${what}: no answer within ${ms / 1000} s`);
      error.pageHang = { what, web: liveBacktrace(run.webPid), program: liveBacktrace(run.programPid) };
      reject(error);
    }, ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// --- real X input on the program's window -----------------------------------

/** The program's window raised and focused; its client origin on the screen. */
export async function focusProgram(run) {
  const id = await findWindow(run.programPid, "^QN Veduzade$");
  try { xdotool("windowactivate", "--sync", id); } catch { xdotool("windowfocus", "--sync", id); }
  return { id, ...geometry(id) };
}

/** Client coordinates of a point of the first element `css` matches (`fx`, `fy` as fractions of its box); null without one. */
export const boxOf = (session, css, fx = 0.5, fy = 0.5) =>
  session.executeScript(
    `const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect();
     return { x: r.left + r.width * arguments[1], y: r.top + r.height * arguments[2], w: r.width, h: r.height };`,
    css, fx, fy,
  );

/** The screen point of a point of the first element `css` matches in the window `win` (its X id), through the page's zoom; fails without one. */
export async function screenPointOf(session, win, css, fx = 0.5, fy = 0.5) {
  const p = await session.executeScript(
    "const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left + r.width * arguments[1], y: r.top + r.height * arguments[2], k: window.devicePixelRatio } : null;",
    css, fx, fy,
  );
  if (!p) throw new Error(`no ${css} on the page`);
  const g = geometry(win);
  return { x: g.x + p.x * p.k, y: g.y + p.y * p.k };
}

/** A real click of the left button (or the given one: 3 is the right) at a client point of the window. */
export async function clickAt(win, p, button = 1) {
  await pointer.clickAt({ x: win.x + p.x, y: win.y + p.y }, button);
}

/** Keys through the X server to the focused window ("ctrl+z", "space"). */
export const key = (...names) => xdotool("key", "--clearmodifiers", ...names);

/**
 * Russian letters on the display's keymap (a second group, "us,ru") for as
 * long as the run lasts: xdotool types a letter missing from the keymap by
 * binding it to a spare key for a moment, and under load the web view reads
 * that binding late and loses or swaps letters. Answers the restore.
 */
export function russianKeys() {
  let before = null;
  try {
    before = /layout:\s*(\S+)/.exec(execFileSync("setxkbmap", ["-query"], { encoding: "utf8", timeout: 10000 }))?.[1] ?? null;
    if (before && !before.split(",").includes("ru")) execFileSync("setxkbmap", ["-layout", `${before},ru`], { timeout: 10000 });
    else before = null;
  } catch (e) {
    console.error(`the keymap keeps its layout (${e.message}): Russian letters may be lost`);
    before = null;
  }
  return () => {
    if (before) try { execFileSync("setxkbmap", ["-layout", before], { timeout: 10000 }); } catch { /* the display is gone */ }
  };
}

/** Text typed through the X server, one key every `delayMs`. */
export const type = (text, delayMs = 120) => execFileSync("xdotool", ["type", "--delay", String(delayMs), text], { timeout: 10000 + text.length * (delayMs + 200) });

/**
 * Drags `files` from another X client (a file manager's drag source) onto a
 * client point of the program's window with real pointer motion; answers what
 * the source said ("drop ok", "drop failed N"). `cores` pins the source there.
 */
export async function dragFilesOnto(win, target, files, { cores = null } = {}) {
  const program = path.join(path.dirname(programPath()), "qn_uri_drag_source");
  // On given cores the source shares the load of a busy machine; taskset runs it as its own process.
  const [cmd, args] = cores ? ["taskset", ["-c", cores, program]] : [program, []];
  const source = spawn(cmd, [...args, "qn-drag-source", ...files], { stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  source.stdout.on("data", (b) => (said += b));
  source.stderr.on("data", (b) => (said += b));
  try {
    await until(() => said.includes("ready"), "the drag source did not show", 20000);
    const id = await findWindow(source.pid, "^qn-drag-source$");
    // Beside the drop point, on the program's window, and above it.
    const at = { x: win.x + target.x + 260, y: win.y + Math.max(60, target.y - 80) };
    xdotool("windowmove", "--sync", id, Math.round(at.x), Math.round(at.y));
    xdotool("windowactivate", "--sync", id);
    const from = geometry(id);
    const start = { x: from.x + from.width / 2, y: from.y + from.height / 2 };
    await pointer.drag(start.x, start.y, win.x + target.x - start.x, win.y + target.y - start.y, 24);
    await until(() => said.includes("drop"), "the drag did not end", 20000);
    return said.trim();
  } finally {
    if (source.exitCode === null) source.kill();
  }
}

// --- the editor ----------------------------------------------------------------

export const project = (s) => pageValue(s, "return window.__qnTest.editor.project();");
export const editorRun = (s, name, ...args) => pageValue(s, `return window.__qnTest.editor.run(${JSON.stringify(name)}, ...${JSON.stringify(args)});`);
export const has = (s, css) => s.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);

/** Answers the format question the first clip of a composition raises, when it shows. */
export async function answerFormatIfAsked(s) {
  const asked = await pageValue(s, "return window.__qnTest.editor.formatAsked();").catch(() => false);
  if (!asked) return;
  await until(() => has(s, "[data-fmt-answer='keep']"), "the format question did not show", 30000).catch(() => undefined);
  await s.executeScript("document.querySelector(\"[data-fmt-answer='keep']\")?.click(); return true;");
}

/** The edit area with the work's editor shown. */
export async function showEditor(s) {
  await until(() => s.executeScript("return window.__qnTest.store?.getState().data != null;"), "the document did not load", 120000);
  await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
    if (d.workspaces.active !== "edit") st.persist({ ...d, workspaces: { ...d.workspaces, active: "edit", docs: { ...d.workspaces.docs, activeTabId: "t-u1" } } });
    return true;`);
  await until(() => s.executeScript("return !!window.__qnTest.editor && !!document.querySelector('[data-editor]');"), "the editor did not show", 120000);
}

/**
 * The program started on `store` with the work's editor shown on a fresh
 * composition: its timeline and project panel drawn, the storage's backup
 * question put off (it sits over the lanes' right end).
 */
export async function startInEditor(store, watched) {
  const run = await startWatched(store, watched);
  const s = run.session;
  await showEditor(s);
  await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show", 60000);
  await editorRun(s, "createComposition");
  await until(() => has(s, "[data-timeline] [data-lanes]"), "the timeline did not show", 60000);
  await until(() => has(s, "[data-project-panel] .qn-pp__list"), "the editor's project panel is not shown", 60000);
  await s.executeScript("document.querySelector('[data-backup-later]')?.click(); return true;");
  return run;
}

/** The notes area's home, where "+ Страница" makes a free page. */
export async function showNotesHome(s) {
  await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const ws = d.workspaces;
    const tabs = ws.docs.tabs.map((x) => (x.kind === "overview" ? { ...x, pageTabId: null } : x));
    const overview = tabs.find((x) => x.kind === "overview");
    st.persist({ ...d, workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, ...(overview ? { activeTabId: overview.id } : {}) } } });
    return true;`);
  await until(() => has(s, "[data-home-new-page]"), "the notes home did not show", 60000);
}

/**
 * The new page's title field focused with its whole text selected: a click
 * where it is not focused (a new page opens without the focus, so no wait for
 * one), then Ctrl+A, so that typing replaces the default title.
 */
export async function titleFocused(s, win, view) {
  const css = `${view} [data-page-title]`;
  const focused = () => s.executeScript(`return document.activeElement === document.querySelector(${JSON.stringify(css)});`);
  if (!(await focused())) {
    await clickAt(win, await boxOf(s, css, 0.5, 0.5));
    await until(focused, "a click did not focus the title", 10000);
  }
  key("ctrl+a");
}

/**
 * Page script that measures the main thread's answer: the round trip of
 * `qn_test_main` (a command the main thread answers) every ~100 ms, and how
 * late the page's own 100 ms timer came. `__qnSoak.stalls` holds the figures.
 */
export const STALL_SAMPLER = `
  if (window.__qnSoak) return true;
  const m = (window.__qnSoak = { stop: false, samples: 0, longestCall: 0, longestTimer: 0, over1s: 0, pending: 0 });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  (async () => {
    while (!m.stop) {
      const t0 = performance.now();
      m.pending = t0;
      await window.__qnTest.invoke("qn_test_main", {});
      const took = performance.now() - t0;
      m.pending = 0;
      m.samples += 1;
      m.longestCall = Math.max(m.longestCall, took);
      if (took >= 1000) m.over1s += 1;
      const s0 = performance.now();
      await sleep(100);
      m.longestTimer = Math.max(m.longestTimer, performance.now() - s0 - 100);
    }
  })();
  return true;`;

/** The sampler's figures; a call still out counts with its time so far. */
export const stallFigures = (s) =>
  s.executeScript("const m = window.__qnSoak; if (!m) return null; const open = m.pending ? performance.now() - m.pending : 0; return { samples: m.samples, longestCall: Math.max(m.longestCall, open), longestTimer: m.longestTimer, over1s: m.over1s };");

// --- memory: what the web process holds over time ------------------------------

/** The figures of /proc/<pid>/smaps_rollup in MiB (Rss, Pss_Anon, Pss_File, Anonymous …); null once it is gone. */
export function smapsMiB(pid) {
  try {
    const out = {};
    for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n")) {
      const m = /^(\w+):\s+(\d+) kB/.exec(line);
      if (m && ["Rss", "Pss_Anon", "Pss_File", "Pss_Shmem", "Anonymous", "Private_Dirty"].includes(m[1])) out[m[1]] = +(Number(m[2]) / 1024).toFixed(1);
    }
    return out;
  } catch {
    return null;
  }
}

/**
 * Page script that counts what the page makes and lets go of: object URLs
 * not revoked (and their blobs' bytes), canvas contexts by kind, audio
 * contexts and workers not closed, image bitmaps and video frames not
 * closed, and media elements and canvases made, through weak references,
 * still alive but out of the document. `__qnMem` holds them.
 */
export const MEMORY_COUNTERS = `
  if (window.__qnMem) return true;
  const m = (window.__qnMem = { urls: new Map(), contexts: {}, audio: 0, audioClosed: 0, workers: 0, workersEnded: 0, bitmaps: 0, bitmapsClosed: 0, frames: 0, framesClosed: 0, made: [] });
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (o) => { const u = create(o); m.urls.set(u, { size: typeof o?.size === "number" ? o.size : 0, type: o?.type ?? "", at: Date.now() }); return u; };
  URL.revokeObjectURL = (u) => { m.urls.delete(u); return revoke(u); };
  for (const C of [window.HTMLCanvasElement, window.OffscreenCanvas].filter(Boolean)) {
    const get = C.prototype.getContext;
    C.prototype.getContext = function (kind, ...rest) {
      const had = this.__qnCtx;
      const c = get.call(this, kind, ...rest);
      if (c && !had) { this.__qnCtx = kind; m.contexts[kind] = (m.contexts[kind] ?? 0) + 1; if (C === window.OffscreenCanvas) m.made.push({ tag: "offscreen", ref: new WeakRef(this) }); }
      return c;
    };
  }
  const make = document.createElement.bind(document);
  document.createElement = (tag, ...rest) => {
    const e = make(tag, ...rest);
    const t = String(tag).toLowerCase();
    if (t === "video" || t === "audio" || t === "canvas" || t === "img") m.made.push({ tag: t, ref: new WeakRef(e) });
    if (m.made.length > 50000) m.made = m.made.filter((x) => x.ref.deref());
    return e;
  };
  for (const name of ["AudioContext", "OfflineAudioContext", "webkitAudioContext"]) {
    const A = window[name];
    if (!A) continue;
    window[name] = class extends A { constructor(...a) { super(...a); if (name !== "OfflineAudioContext") m.audio += 1; } close() { m.audioClosed += 1; return super.close(); } };
  }
  const W = window.Worker;
  window.Worker = class extends W { constructor(...a) { super(...a); m.workers += 1; } terminate() { m.workersEnded += 1; return super.terminate(); } };
  const bitmap = window.createImageBitmap;
  window.createImageBitmap = (...a) => bitmap(...a).then((b) => { m.bitmaps += 1; return b; });
  const close = ImageBitmap.prototype.close;
  ImageBitmap.prototype.close = function () { m.bitmapsClosed += 1; return close.call(this); };
  if (window.VideoFrame) {
    const VF = window.VideoFrame;
    window.VideoFrame = class extends VF { constructor(...a) { super(...a); m.frames += 1; } close() { m.framesClosed += 1; return super.close(); } };
  }
  return true;`;

const PAGE_COUNTS = `
  const m = window.__qnMem;
  const q = (css) => document.querySelectorAll(css).length;
  const out = { nodes: document.getElementsByTagName("*").length, videosShown: q("video"), audiosShown: q("audio"), canvasesShown: q("canvas"), imgsShown: q("img"),
    jsHeap: performance.memory ? performance.memory.usedJSHeapSize / 1048576 : null };
  try { const w = window.__qnTest?.media?.wcStats?.(); const c = w?.cache ?? w; out.wc = c ? { entries: c.entries, MiB: c.bytes != null ? +(c.bytes / 1048576).toFixed(1) : null, free: c.free } : null; } catch (e) { out.wc = String(e); }
  if (m) {
    let bytes = 0;
    const kinds = {};
    for (const v of m.urls.values()) { bytes += v.size; const k = v.type || "?"; kinds[k] = (kinds[k] ?? 0) + 1; }
    out.urls = m.urls.size; out.urlMiB = +(bytes / 1048576).toFixed(1); out.urlKinds = kinds;
    out.contexts = m.contexts; out.audioOpen = m.audio - m.audioClosed; out.workersOpen = m.workers - m.workersEnded;
    out.bitmapsOpen = m.bitmaps - m.bitmapsClosed; out.framesOpen = m.frames - m.framesClosed;
    const alive = {};
    let canvasMiB = 0;
    for (const x of m.made) {
      const e = x.ref.deref();
      if (!e) continue;
      const k = x.tag + (e.isConnected ? "" : "-detached");
      alive[k] = (alive[k] ?? 0) + 1;
      if ((x.tag === "canvas" || x.tag === "offscreen") && e.__qnCtx) canvasMiB += (e.width * e.height * 4) / 1048576;
    }
    out.alive = alive; out.canvasMiB = +canvasMiB.toFixed(1);
  }
  return out;`;

/** One sample of the program's and its web process's memory and of what the page holds. */
export async function memorySample(run, s) {
  const page = await s.executeScript(PAGE_COUNTS).catch((e) => ({ error: String(e?.message ?? e).slice(0, 200) }));
  const native = await pageValue(s, "return await window.__qnTest.invoke('qn_test_memory', {});").catch(() => null);
  return { at: Date.now(), web: smapsMiB(run.webPid), program: smapsMiB(run.programPid), page, native };
}
