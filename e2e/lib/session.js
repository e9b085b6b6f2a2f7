// Starts the program under WebKitWebDriver and hands tests a WebDriver
// session on its window. The program is given --automation, which is the
// only mode in which it lets WebDriver in and exposes window.__qnTest.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

function freePort() {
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

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => { socket.destroy(); resolve(true); });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port} within ${timeoutMs} ms`);
}

// Resolves once the child has exited, or after `limitMs` in any case.
function exited(child, limitMs) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    child.once("exit", () => { clearTimeout(timer); resolve(); });
  });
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

// Waits for the processes to end; what is left after `limitMs` is killed.
async function ended(pids, limitMs) {
  const deadline = Date.now() + limitMs;
  while (pids.some(alive) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  for (const pid of pids.filter(alive)) { try { process.kill(pid, "SIGKILL"); } catch { /* gone */ } }
}

// The helper processes may still flush caches for a moment after they end.
function removeHome(home) {
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (error) {
    console.error(`could not remove ${home}: ${error.message}`);
  }
}

export function programPath() {
  const program = process.env.QN_PROGRAM;
  if (!program) throw new Error("QN_PROGRAM must name the program to test");
  return path.resolve(program);
}

// A session with its own settings folders, so tests never touch the user's.
// `program` starts another copy of the program than QN_PROGRAM names.
export async function startProgram({ extraArgs = [], env = {}, program: binary = null } = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-"));
  mkdirSync(path.join(home, "runtime"), { mode: 0o700 });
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
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: driverEnv, stdio: ["ignore", "inherit", "inherit"] });
  try {
    await waitForPort(port, 15000);
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: binary ?? programPath(), args: ["--automation", ...extraArgs] },
    });
    // A program that hangs before its window shows fails this start, bounded.
    let timer;
    const late = new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error("the program did not open its window within 90 s")), 90000);
    });
    const session = await Promise.race([WebDriver.createSession(executor, capabilities), late]).finally(() => clearTimeout(timer));
    await session.manage().setTimeouts({ script: 60000, pageLoad: 30000 });
    return {
      session,
      // The program's own process, started by the driver.
      pid() {
        const program = binary ?? programPath();
        return descendants(driver.pid).find((p) => {
          try { return readlinkSync(`/proc/${p}/exe`).replace(/ \(deleted\)$/, "") === program; } catch { return false; }
        }) ?? null;
      },
      async stop() {
        const tree = descendants(driver.pid);
        // A program that no longer answers must not hold the suite: the
        // driver and every process below it are ended after 15 s.
        const quit = session.quit().catch(() => { /* the program may be gone already */ });
        await Promise.race([quit, new Promise((r) => setTimeout(r, 15000).unref())]);
        driver.kill("SIGTERM");
        await exited(driver, 5000);
        await ended(tree, 10000);
        removeHome(home);
      },
    };
  } catch (error) {
    const tree = descendants(driver.pid);
    driver.kill("SIGTERM");
    await exited(driver, 5000);
    await ended(tree, 10000);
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

/** One program for the tests of a suite: started before them, stopped after; `use` gets its session. */
export function sharedProgram(use) {
  let program;
  before(async () => {
    program = await startProgram();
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
