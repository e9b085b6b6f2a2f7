// Starts the program under WebKitWebDriver and hands tests a WebDriver
// session on its window. The program is given --automation, which is the
// only mode in which it lets WebDriver in and exposes window.__qnTest.
import { execFileSync, spawn } from "node:child_process";
import {
  appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, renameSync, rmSync, symlinkSync, writeFileSync,
} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** A loopback port nobody listens on: bound and released at once. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * A loopback port nothing listens on and nothing will: below the system's ephemeral range, which every
 * port-0 server of a concurrent run is given from, so a port that refuses now keeps refusing.
 */
export async function closedPort() {
  const [low] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
  for (let port = Math.min(low, 32768) - 1; port > 1024; port -= 97) {
    const refused = await new Promise((resolve) => {
      const socket = net.connect({ port, host: "127.0.0.1" });
      socket.once("connect", () => { socket.destroy(); resolve(false); });
      socket.once("error", (error) => resolve(error.code === "ECONNREFUSED"));
    });
    if (refused) return port;
  }
  throw new Error("no closed loopback port below the ephemeral range");
}

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => { socket.destroy(); resolve(true); });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
    await pause(20);
  }
  throw new Error(`WebKitWebDriver did not listen on ${port} within ${timeoutMs} ms`);
}

// True once the child has exited; false when `limitMs` passed first.
function exited(child, limitMs) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), limitMs);
    child.once("exit", () => { clearTimeout(timer); resolve(true); });
  });
}

// The value of `promise`, or `fallback` once `limitMs` has passed.
function within(promise, limitMs, fallback) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(fallback), limitMs); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Every process below `pid`: the program and the web view's helper processes.
function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(entry), ppid);
    } catch { /* gone meanwhile */ }
  }
  const found = [];
  const walk = (p) => {
    for (const [child, parent] of parents) if (parent === p) { found.push(child); walk(child); }
  };
  walk(pid);
  return found;
}

// A zombie counts as ended: once the driver is gone nobody may reap it.
const alive = (pid) => !processEnded(pid);

// Gives the processes up to `graceMs` to end by themselves; those left get
// SIGTERM, which the program takes as the end of the session (it saves and
// leaves), and SIGKILL when that did not end them within `termMs`. Answers
// the commands of those that had to be ended.
async function ended(pids, graceMs, termMs = 5000) {
  const wait = async (ms) => {
    const deadline = Date.now() + ms;
    while (pids.some(alive) && Date.now() < deadline) await pause(20);
  };
  const signal = (name) => {
    for (const pid of pids.filter(alive)) { try { process.kill(pid, name); } catch { /* gone */ } }
  };
  await wait(graceMs);
  const left = pids.filter(alive).map(commandOf);
  if (left.length === 0) return left;
  signal("SIGTERM");
  await wait(termMs);
  signal("SIGKILL");
  await wait(1000);
  return left;
}

const commandOf = (pid) => {
  try { return readFileSync(`/proc/${pid}/comm`, "utf8").trim(); } catch { return String(pid); }
};

// Ends the driver and the processes it started. The driver's answer to the
// quit comes at once, and the program mostly ends with the driver; when it
// does not, waiting brings nothing (it stays until it is told), so after a
// moment it is told the session ends. One that did not answer is told at once.
async function endDriver(driver, tree, quitAnswered) {
  driver.kill("SIGTERM");
  if (!(await exited(driver, 2000))) {
    driver.kill("SIGKILL");
    await exited(driver, 1000);
  }
  return ended(tree, quitAnswered ? 500 : 0);
}

// The helper processes may still flush caches for a moment after they end.
// A crash of the program leaves its backtrace in the settings folder, which
// goes with the home: it is printed first, so that a crash seen once in a run
// names its place in the log.
function printCrashBacktraces(dir, depth = 0) {
  if (depth > 6) return;
  let entries = [];
  try { entries = readdirSync(dir, { withFileTypes: true }); } catch { return; }
  for (const entry of entries) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) printCrashBacktraces(file, depth + 1);
    else if (entry.name === "crash_backtrace.txt") {
      try { console.log(`# the program crashed; ${file}:\n${readFileSync(file, "utf8")}`); } catch { /* gone meanwhile */ }
    }
  }
}

function removeHome(home) {
  printCrashBacktraces(home);
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (error) {
    console.error(`could not remove ${home}: ${error.message}`);
  }
}

// With QN_E2E_TRACE naming a file, each start and stop is noted there with
// the test file that made it and how long it took: figures for the suite's own upkeep.
function trace(what) {
  if (!process.env.QN_E2E_TRACE) return;
  appendFileSync(process.env.QN_E2E_TRACE, `${JSON.stringify({ file: path.basename(process.argv[1] ?? ""), ...what })}\n`);
}

export function programPath() {
  const program = process.env.QN_PROGRAM;
  if (!program) throw new Error("QN_PROGRAM must name the program to test");
  return path.resolve(program);
}

/**
 * A test's time limit, stretched by QN_E2E_SLOWDOWN (which scripts/run-sanitized
 * sets): a sanitizer build runs the program several times slower. Other runs keep
 * the limit as written.
 */
export const slowdown = Math.max(1, Number(process.env.QN_E2E_SLOWDOWN) || 1);
export const stretched = (ms) => ms * slowdown;

const DEFAULT_TIMEOUTS = { script: stretched(60000), pageLoad: stretched(30000) };

// The session of the program started last, for screenshots.
let lastSession = null;

/** The program's settings folder under an XDG_CONFIG_HOME. */
export const appSettingsDir = (configHome) => path.join(configHome, "com.vestra.kestrixapp");

// A user who accepted the licence agreement before: the agreement screen
// stays away unless a suite starts with a fresh consent state. A legal.json
// the suite wrote itself is kept.
export function acceptLicence(configHome) {
  const folder = appSettingsDir(configHome);
  const file = path.join(folder, "legal.json");
  if (existsSync(file)) return;
  mkdirSync(folder, { recursive: true });
  const license = { version: "1.1", ui_text_sha256: "0".repeat(64), lang: "ru", at: "2026-01-01T00:00:00+00:00" };
  writeFileSync(file, `${JSON.stringify({ accepted: { license } }, null, 2)}\n`);
}

// A session with its own settings folders, so tests never touch the user's.
// `program` starts another copy of the program than QN_PROGRAM names; `output`
// (a file descriptor) takes what the driver and the program print, and `cwd`
// is where they run, so that a core dump lands there. `legal: "fresh"` starts
// without the accepted licence agreement.
export async function startProgram({ extraArgs = [], env = {}, program: binary = null, output = "inherit", cwd = undefined, legal = "accepted" } = {}) {
  const startedAt = Date.now();
  const home = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-"));
  mkdirSync(path.join(home, "runtime"), { mode: 0o700 });
  if (legal !== "fresh") acceptLicence(env.XDG_CONFIG_HOME ?? path.join(home, "config"));
  const port = await freePort();
  const driverEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    // Its own runtime folder, so that a program still ending from an earlier
    // test cannot take this start's single-instance hand-over.
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    // The program's users work in Russian: the page follows the system language.
    LANGUAGE: "ru",
    ...env,
  };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: driverEnv, cwd, stdio: ["ignore", output, output] });
  try {
    await waitForPort(port, 15000);
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: binary ?? programPath(), args: ["--automation", ...extraArgs] },
    });
    // A program that hangs before its window shows fails this start, bounded.
    const session = await within(WebDriver.createSession(executor, capabilities), stretched(90000), null);
    if (!session) throw new Error(`the program did not open its window within ${stretched(90)} s`);
    await session.manage().setTimeouts(DEFAULT_TIMEOUTS);
    lastSession = session;
    trace({ event: "start", ms: Date.now() - startedAt });
    // Drivers of later sessions on the same program (see reattach).
    const attached = [];
    return {
      session,
      home,
      // WebKitWebDriver deletes its session when the page's web process ends;
      // the program lives on. A second driver reaches it again through the
      // inspector address the first one gave it, and this session replaces
      // `session`.
      async reattach() {
        const pid = this.pid();
        if (!pid) throw new Error("the program is not running");
        const target = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0")
          .find((line) => line.startsWith("WEBKIT_INSPECTOR_SERVER="))?.slice("WEBKIT_INSPECTOR_SERVER=".length);
        if (!target) throw new Error("the program has no inspector address to reach it again");
        // One driver on the inspector at a time: the one of the ended session goes.
        for (const earlier of attached.splice(0)) {
          earlier.kill("SIGTERM");
          if (!(await exited(earlier, 2000))) earlier.kill("SIGKILL");
        }
        const again = await freePort();
        const second = spawn("WebKitWebDriver", [`--port=${again}`, `--target=${target}`], { stdio: ["ignore", "inherit", "inherit"] });
        attached.push(second);
        await waitForPort(again, 15000);
        const next = await within(
          WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${again}`)),
            new Capabilities({ "webkitgtk:browserOptions": { binary: binary ?? programPath() } })),
          30000, null);
        if (!next) throw new Error("no new WebDriver session on the running program within 30 s");
        await next.manage().setTimeouts(DEFAULT_TIMEOUTS);
        this.session = next;
        lastSession = next;
        return next;
      },
      // The program's own process, started by the driver.
      pid() {
        const program = binary ?? programPath();
        return descendants(driver.pid).find((p) => {
          try { return readlinkSync(`/proc/${p}/exe`).replace(/ \(deleted\)$/, "") === program; } catch { return false; }
        }) ?? null;
      },
      async stop() {
        const stopAt = Date.now();
        const tree = descendants(driver.pid);
        // The driver closes the program's window and answers at once (with
        // "no such window", the window being gone); a program that no longer
        // answers must not hold the suite.
        const answered = await within(session.quit().then(() => true, () => true), 10000, false);
        const quitMs = Date.now() - stopAt;
        for (const second of attached) {
          second.kill("SIGTERM");
          if (!(await exited(second, 2000))) second.kill("SIGKILL");
        }
        const left = await endDriver(driver, tree, answered);
        removeHome(home);
        trace({ event: "stop", ms: Date.now() - stopAt, quitMs, answered, left });
      },
    };
  } catch (error) {
    await endDriver(driver, descendants(driver.pid), false);
    removeHome(home);
    throw error;
  }
}

// Runs `body` in the page as an async function; its value or error comes back.
export async function inPage(session, body, ...args) {
  const result = await session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...a) => { ${body} })(...args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: error instanceof Error ? error.message : error }));`,
    ...args,
  );
  return result;
}

export async function waitForBridge(session, timeoutMs = 20000) {
  await session.wait(async () => session.executeScript("return !!window.__qnTest"), timeoutMs,
    "the page did not expose the test bridge");
}

/** The page's answer to a command: {ok, value} or {ok: false, error}. */
export const invokeIn = (session, cmd, args = {}) =>
  inPage(session, `return await window.__qnTest.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`);

/** Runs a script in the page and gives its value; a failure in the page throws here. */
export const pageValue = (session, body, ...args) =>
  inPage(session, body, ...args).then((r) => {
    if (!r.ok) throw new Error(typeof r.error === "string" ? r.error : JSON.stringify(r.error));
    return r.value;
  });

/** A command's value; its refusal throws. */
export const invokeValue = (session, cmd, args = {}) =>
  pageValue(session, `return await window.__qnTest.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`);

/** Gone, or a zombie its parent has not reaped yet. */
export function processEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] === "Z";
  } catch {
    return true;
  }
}

// The version the program carries, as the build names it.
const PROGRAM_VERSION = /project\(qn_veduzade VERSION ([\d.]+)/.exec(readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8"))?.[1] ?? "";

/** The main document as it is on disk under a storage root. */
export const readStoredDoc = (root) => JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));

// A file whose suites each start the program on their own settings folder
// can keep one program for all of them: after shareStarts(), the program
// that suiteProgram() started stays when its suite ends, and the next suite
// gets it pointed at that suite's settings folder with its page loaded anew.
// A suite that needs a start of its own (first run, crash records, the
// program's end, a second instance) uses startProgram.
let sharing = false;
let kept = null;

/** Keeps the program of one suite for the next suites of this file; stops it once the file ends. */
export function shareStarts() {
  sharing = true;
  after(async () => {
    const last = kept;
    kept = null;
    if (!last) return;
    await last.program.stop();
    rmSync(last.dir, { recursive: true, force: true });
  });
}

// The page's writes are done and nothing of it runs any more: its document
// is saved, what it kept in the web view is gone, its other windows closed.
// A step that fails is told and the others still run; only a page that
// cannot be left at all makes the next suite start a program of its own.
async function leavePage(k) {
  const s = k.program.session;
  const step = async (what, run) => {
    try {
      await run();
    } catch (error) {
      console.error(`leaving the shared page: ${what}: ${error.name} ${error.message}`);
    }
  };
  await step("the time-outs", () => s.manage().setTimeouts(DEFAULT_TIMEOUTS));
  await step("the other windows", async () => {
    for (const handle of await s.getAllWindowHandles()) {
      if (handle === k.window) continue;
      await s.switchTo().window(handle);
      await s.close();
    }
  });
  await s.switchTo().window(k.window);
  // The window as it opened: a suite that narrowed or moved it does not hand that on.
  await step("the window's place", async () => {
    const rect = await s.manage().window().getRect();
    if (["x", "y", "width", "height"].some((name) => rect[name] !== k.rect[name])) await s.manage().window().setRect(k.rect);
  });
  // Keys and buttons that the suite's actions left down are let go.
  await step("the keys held", () => s.actions().clear());
  // Bounded in the page: a script given up on from here would still hold
  // the session, and the navigation after it would wait for it.
  await step("the page's state", () => inPage(s, `
    const flushed = window.__qnTest?.store?.getState().flush?.()?.catch?.(() => undefined);
    await Promise.race([flushed, new Promise((r) => setTimeout(r, 10000))]);
    // A text field left focused keeps the web view's input method on it:
    // the next page's typed letters outside the keyboard map would be lost.
    document.activeElement?.blur?.();
    localStorage.clear();
    sessionStorage.clear();
    return true;`));
  // A page still busy at its unload can miss the load time-out; what counts
  // is that the blank page is there, asked for once more if it is not.
  try {
    await s.get("about:blank");
  } catch (error) {
    if (error.name !== "TimeoutError") throw error;
    console.error(`leaving the shared page: the blank page: ${error.name} ${error.message}`);
    if ((await s.getCurrentUrl()) !== "about:blank") await s.get("about:blank");
  }
}

// Points the kept program at another settings folder and loads its page on it.
async function loadPage(k, config) {
  const next = `${k.link}.next`;
  rmSync(next, { force: true });
  symlinkSync(config, next);
  renameSync(next, k.link);
  await k.program.session.get(k.url);
  await waitForBridge(k.program.session);
  // Keyboard focus as a fresh start has it: on the program's window, not on
  // a dialog or another window an earlier suite raised; keys that xdotool
  // presses go to the focused window.
  focusWindow(k.program.pid());
}

// Activates the program's main window through the window manager (focuses it without one).
function focusWindow(pid) {
  if (!pid || !process.env.DISPLAY) return;
  const run = (args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 10000 }).trim();
  try {
    const ids = run(["search", "--onlyvisible", "--pid", String(pid), "--name", "^QN Veduzade$"]).split("\n").filter(Boolean);
    const size = (id) => {
      const g = Object.fromEntries(run(["getwindowgeometry", "--shell", id]).split("\n").map((l) => l.split("=")));
      return Number(g.WIDTH) * Number(g.HEIGHT);
    };
    const main = ids.sort((a, b) => size(b) - size(a))[0];
    if (!main) return;
    try { run(["windowactivate", "--sync", main]); } catch { run(["windowfocus", "--sync", main]); }
  } catch (error) {
    console.error(`could not focus the program's window: ${error.message}`);
  }
}

/**
 * The program for one suite, on the settings folder that `env` names (a fresh
 * empty one without it): started for it, or kept from an earlier suite of
 * this file when the file called shareStarts().
 */
export async function suiteProgram({ env = {} } = {}) {
  const others = Object.keys(env).filter((name) => name !== "XDG_CONFIG_HOME");
  if (others.length) throw new Error(`a shared program takes only its settings folder, not ${others.join(", ")}`);
  if (!sharing) return startProgram({ env });
  const own = env.XDG_CONFIG_HOME ? null : mkdtempSync(path.join(os.tmpdir(), "qn-e2e-config-"));
  const config = env.XDG_CONFIG_HOME ?? own;
  mkdirSync(config, { recursive: true });
  if (kept && (kept.busy || !kept.program.pid())) {
    const gone = kept;
    kept = null;
    await gone.program.stop();
    rmSync(gone.dir, { recursive: true, force: true });
  }
  if (kept) {
    const loadAt = Date.now();
    await loadPage(kept, config);
    trace({ event: "reuse", ms: Date.now() - loadAt });
  } else {
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-shared-"));
    const link = path.join(dir, "config");
    symlinkSync(config, link);
    const program = await startProgram({ env: { XDG_CONFIG_HOME: link } });
    await waitForBridge(program.session);
    const s = program.session;
    kept = { program, dir, link, url: await s.getCurrentUrl(), window: await s.getWindowHandle(), rect: await s.manage().window().getRect() };
  }
  const k = kept;
  k.busy = true;
  return {
    session: k.program.session,
    home: k.program.home,
    pid: () => k.program.pid(),
    // With `end`, the program itself quits, as a test of what a restart keeps
    // needs; the next suiteProgram() then starts one afresh.
    async stop({ end = false } = {}) {
      if (end) {
        if (kept === k) kept = null;
        k.busy = false;
        await k.program.stop();
        rmSync(k.dir, { recursive: true, force: true });
        if (own) rmSync(own, { recursive: true, force: true });
        return;
      }
      if (!k.busy) return;
      try {
        await leavePage(k);
        k.busy = false;
      } catch (error) {
        // A page that cannot be left is no page for the next suite.
        console.error(`the shared program could not leave its page: ${error.name} ${error.message}`);
      }
      if (own) rmSync(own, { recursive: true, force: true });
    },
  };
}

/** One program for the tests of a suite: started before them (or kept, see shareStarts), stopped after; `use` gets its session. */
export function sharedProgram(use) {
  let program;
  before(async () => {
    program = await suiteProgram();
    await waitForBridge(program.session);
    use(program.session);
  });
  after(async () => {
    await program?.stop();
  });
}

/**
 * The text an element holds, read from the document rather than from the
 * screen: WebDriver reads an element that is still fading in as empty.
 * Null while no such element exists.
 */
export const textIn = (session, selector) =>
  session.executeScript("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector);

/**
 * Starts recording the messages of every toast the page raises from now on.
 * A toast lives a few seconds, and a loaded machine can take longer than
 * that between two looks at the screen; the record keeps what was raised.
 */
export const recordToasts = (session) =>
  session.executeScript(`
    window.__qnToasts = [];
    if (!window.__qnToastRecorder) {
      window.__qnToastRecorder = (e) => window.__qnToasts?.push(String(e.detail?.msg ?? ""));
      window.addEventListener("qn-toast", window.__qnToastRecorder);
    }
    return true;`);

/** The toast messages raised since `recordToasts`, oldest first. */
export const toastsRaised = (session) => session.executeScript("return window.__qnToasts ?? [];");

/**
 * Starts recording the text of every notice the page shows from now on; as
 * with toasts, a notice can come and go, or give way to another, between two
 * looks of a loaded machine.
 */
export const recordNotices = (session) =>
  session.executeScript(`
    window.__qnNotices = [];
    if (!window.__qnNoticeRecorder) {
      const look = () => {
        const text = document.querySelector(".qn-notice__text")?.textContent ?? null;
        const seen = window.__qnNotices;
        if (text && seen && seen[seen.length - 1] !== text) seen.push(text);
      };
      window.__qnNoticeRecorder = new MutationObserver(look);
      window.__qnNoticeRecorder.observe(document.body, { childList: true, subtree: true, characterData: true });
    }
    return true;`);

/** The notice texts shown since `recordNotices`, oldest first. */
export const noticesShown = (session) => session.executeScript("return window.__qnNotices ?? [];");

/** The number of records of a document list as text, once the manage area shows the document; null before. */
export const shownCount = (session, list) =>
  session.executeScript(
    "const d = window.__qnTest.store.getState().data; return document.querySelector('[data-manage-area]') && d ? String(d[arguments[0]].length) : null;",
    list,
  );

/**
 * A settings folder naming a storage root that holds `doc` as its main
 * document, under `base`; `env` points the program at it.
 */
export function storageWith(base, doc) {
  // A user who has seen this version's changes, unless the document names a version of its own.
  const seen = { ...doc, settings: { seenVersion: PROGRAM_VERSION, ...doc.settings } };
  const root = path.join(base, "root");
  const config = path.join(base, "config");
  mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
  mkdirSync(path.join(root, "backups"), { recursive: true });
  writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
  writeFileSync(path.join(root, "kestrix.json"), JSON.stringify(seen));
  return { base, root, config, env: { XDG_CONFIG_HOME: config } };
}

/** Resolves once the page has drawn two more frames: what a change just laid out is on the screen. */
export const painted = (session) =>
  session.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");

/** True as soon as `check` gives a truthy value, false when `timeoutMs` passed first: for a try that may be repeated. */
/**
 * Waits, generously, until `check` gives a truthy value, and gives it; `what` and the last value seen (or the
 * last error `check` threw) name a failure. `everyMs` apart it looks again.
 */
export async function waitFor(session, check, what, timeoutMs = stretched(60000), everyMs = 200) {
  let last;
  await session
    .wait(async () => {
      try {
        last = await check();
        return last;
      } catch (error) {
        last = error.message;
        return false;
      }
    }, timeoutMs, what, everyMs)
    .catch((error) => {
      throw new Error(`${error.message} (last seen: ${JSON.stringify(last)?.slice(0, 600)})`);
    });
  return last;
}

export async function soon(check, timeoutMs = 2000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return true;
    } catch { /* not yet */ }
    if (Date.now() > deadline) return false;
    await pause(50);
  }
}

/**
 * A screenshot of the display for a person to look at (with QN_SHOTS naming
 * a folder), once the page of the session started last has drawn what it shows.
 */
export async function screenshot(folder, name) {
  if (!folder) return;
  if (lastSession) await painted(lastSession);
  const { spawnSync } = await import("node:child_process");
  spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(folder, `${name}.png`)]);
}
