// Real X input and window state for the tests that need the window manager:
// the pointer is moved and pressed with xdotool, the state is read with
// xprop and xwininfo, as a user and the window manager see the window.
import { execFile, execFileSync } from "node:child_process";
import { promisify } from "node:util";
import { stretched } from "./session.js";

const run = (tool, args) => execFileSync(tool, args, { encoding: "utf8", timeout: 10000 }).trim();
export const xdotool = (...args) => run("xdotool", args.map(String));
const xprop = (...args) => run("xprop", args.map(String));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A run that holds its pauses itself: bounded by what it sleeps, and the test's own timers go on meanwhile.
const xdotoolAsync = (...args) => promisify(execFile)("xdotool", args.map(String), { encoding: "utf8", timeout: 30000 });

// Polls `check` every `everyMs` until it gives a truthy value; fails with `what` after `timeoutMs`.
export async function until(check, what, timeoutMs = 5000, everyMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > deadline) throw new Error(`${what} (last seen: ${JSON.stringify(last)})`);
    await sleep(everyMs);
  }
}

// True when an EWMH window manager runs on the display: the root window
// names a check window, and that window names itself.
export function windowManagerRuns() {
  try {
    const id = /# (0x[0-9a-f]+)/i.exec(xprop("-root", "_NET_SUPPORTING_WM_CHECK"))?.[1];
    if (!id) return false;
    return /# (0x[0-9a-f]+)/i.exec(xprop("-id", id, "_NET_SUPPORTING_WM_CHECK"))?.[1] === id;
  } catch {
    return false;
  }
}

export function screenSize() {
  const [width, height] = xdotool("getdisplaygeometry").split(/\s+/).map(Number);
  return { width, height };
}

// The toplevel of process `pid` named `name`: GTK keeps small helper
// windows of the same name, the toplevel is the largest one shown.
export async function findWindow(pid, name) {
  return until(() => {
    const ids = xdotool("search", "--onlyvisible", "--pid", pid, "--name", name).split("\n").filter(Boolean);
    const area = (id) => { const g = geometry(id); return g.width * g.height; };
    return ids.sort((a, b) => area(b) - area(a))[0];
  }, `no visible window "${name}" of process ${pid}`, 15000);
}

// Position on the screen and size of the window's client area.
export function geometry(id) {
  const out = Object.fromEntries(xdotool("getwindowgeometry", "--shell", id).split("\n").map((l) => l.split("=")));
  return { x: Number(out.X), y: Number(out.Y), width: Number(out.WIDTH), height: Number(out.HEIGHT) };
}

export function netState(id) {
  const out = xprop("-id", id, "_NET_WM_STATE");
  return out.includes("=") ? out.split("=")[1].split(",").map((s) => s.trim()).filter(Boolean) : [];
}

export const mapped = (id) => /Map State: IsViewable/.test(run("xwininfo", ["-id", String(id)]));

// The real pointer.
export const pointer = {
  // --sync waits for motion, and a move onto the place the pointer has gives none.
  moveTo: (x, y) => {
    const [px, py] = [Math.round(x), Math.round(y)];
    const at = /x:(\d+) y:(\d+)/.exec(xdotool("getmouselocation"));
    if (at && Number(at[1]) === px && Number(at[2]) === py) return "";
    return xdotool("mousemove", "--sync", px, py);
  },
  down: () => xdotool("mousedown", 1),
  up: () => xdotool("mouseup", 1),
  click: () => xdotool("click", 1),
  doubleClick: () => xdotool("click", "--repeat", 2, "--delay", 80, 1),
  async clickAt({ x, y }, button = 1) {
    this.moveTo(x, y);
    await sleep(50);
    xdotool("click", button);
  },
  // Press, move to (dx, dy) away in small steps so that every step is seen
  // as motion, and release there.
  async drag(x, y, dx, dy, steps = 12) {
    this.moveTo(x, y);
    await sleep(50);
    this.down();
    await sleep(80);
    for (let i = 1; i <= steps; i += 1) {
      this.moveTo(x + (dx * i) / steps, y + (dy * i) / steps);
      await sleep(40);
    }
    // A last motion after the window manager has surely taken the drag over.
    await sleep(150);
    this.moveTo(x + dx - 1, y + dy);
    await sleep(40);
    this.moveTo(x + dx, y + dy);
    await sleep(150);
    this.up();
  },
  // The same drag and a click as one xdotool run each: a process for every move costs more work than the move
  // itself, and a case of many drags spends seconds of the machine on them. Its moves go to the X server in order,
  // with the same pauses.
  async dragChained(x, y, dx, dy, steps = 6) {
    const at = (fx, fy) => [Math.round(fx), Math.round(fy)];
    const moves = [];
    for (let i = 1; i <= steps; i += 1) moves.push("mousemove", ...at(x + (dx * i) / steps, y + (dy * i) / steps), "sleep", "0.04");
    await xdotoolAsync("mousemove", ...at(x, y), "sleep", "0.05", "mousedown", "1", "sleep", "0.08", ...moves,
      "sleep", "0.15", "mousemove", ...at(x + dx - 1, y + dy), "sleep", "0.04", "mousemove", ...at(x + dx, y + dy), "sleep", "0.15", "mouseup", "1");
  },
  async clickChained({ x, y }, button = 1) {
    await xdotoolAsync("mousemove", Math.round(x), Math.round(y), "sleep", "0.05", "click", String(button));
  },
};

// Typed text with Cyrillic letters. Xvfb's keymap has none, so xdotool
// would bind each letter to a spare key for a moment and take it back, and
// a client that reads the key after that sees another letter or none. With
// a Russian group in the keymap every letter has a key of its own; the
// layout the display had comes back afterwards.
export function typeText(text, delayMs = 30) {
  if (!/[\u0400-\u04ff]/.test(text)) {
    xdotool("type", "--delay", delayMs, text);
    return;
  }
  const layout = /^layout:\s*(\S+)/m.exec(run("setxkbmap", ["-query"]))?.[1] ?? "us";
  run("setxkbmap", ["-layout", "us,ru"]);
  try {
    xdotool("type", "--delay", delayMs, text);
  } finally {
    run("setxkbmap", ["-layout", layout]);
  }
}

const runAsync = promisify(execFile);
const onDisplay = () => ({ ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" });

// Types `text` one letter at a time, waiting until `read()` (the field's value)
// holds each. A letter outside the keyboard map goes through a key code that
// xdotool borrows and gives back at once, and a program slower to read the key
// than that (a sanitizer build) gets no letter: such a letter is typed again,
// twice at most, while the field still holds only the letters before it.
// An e-mail field's value leaves out trailing spaces, so a space just typed
// counts as there when the value holds the letters before it.
export async function typeWatched(text, read) {
  const holds = (value, want) => value === want || value === want.trimEnd();
  let typed = "";
  for (const letter of text) {
    for (let attempt = 0; attempt < 3; attempt++) {
      if (attempt > 0 && !holds(await read(), typed)) break;
      xdotool("type", "--delay", "80", letter);
      if (await soonTrue(async () => holds(await read(), typed + letter), 3000)) break;
    }
    typed += letter;
  }
}

async function soonTrue(check, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    try {
      if (await check()) return true;
    } catch { /* not yet */ }
    await sleep(50);
  }
  return false;
}

// Ids of the windows shown on the display, for telling a new dialog apart.
export async function visibleWindows() {
  try {
    const { stdout } = await runAsync("xdotool", ["search", "--onlyvisible", "--name", "."], { env: onDisplay() });
    return new Set(stdout.split("\n").filter(Boolean));
  } catch {
    return new Set();
  }
}

// A file dialog the page opens without a title of its own carries the
// program's name, as its main window does; it is told apart by its kind.
export const UNTITLED_DIALOG = "QN Veduzade";

// How long a dialog may take to show: the first file chooser of a process
// reads icons, bookmarks and mounts, and on a busy machine that takes far
// longer than the click that asked for it.
const DIALOG_SHOWS_MS = stretched(180000);

const exactly = (title) => `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

// A dialog, not the main window of the same name: the window manager sees
// it as a dialog or as standing over another window.
async function isDialog(env, id) {
  try {
    const { stdout } = await runAsync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"], { env, timeout: 10000 });
    return /_NET_WM_WINDOW_TYPE_DIALOG/.test(stdout) || /WM_TRANSIENT_FOR\(WINDOW\): window id # 0x/.test(stdout);
  } catch {
    return false;
  }
}

// The ids of the dialogs shown now whose title is exactly `title`.
export async function dialogsNamed(title) {
  const env = onDisplay();
  let ids = [];
  try {
    const { stdout } = await runAsync("xdotool", ["search", "--onlyvisible", "--name", exactly(title)], { env, timeout: 10000 });
    ids = stdout.split("\n").filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
  const out = [];
  for (const id of ids) if (await isDialog(env, id)) out.push(id);
  return out;
}

// Waits for the dialog named `title` (one not among `except`) and answers
// its id; the bound holds on a loaded machine.
export async function waitForDialog(title, { except = new Set(), timeoutMs = DIALOG_SHOWS_MS } = {}) {
  // Each look starts two X clients: a few a second are enough for a wait of seconds.
  return until(async () => (await dialogsNamed(title)).find((id) => !except.has(id)), `no dialog "${title}" appeared`, timeoutMs, 200);
}

// Raises the window and waits until it has the keyboard: the window manager
// made it the active one, or the X server gives it the input focus. A busy
// window manager can miss a request, so it is asked again every few seconds.
export async function activate(id, timeoutMs = stretched(60000)) {
  const env = onDisplay();
  const ask = () => runAsync("xdotool", ["windowactivate", "--sync", id], { env, timeout: 10000 })
    .catch(() => runAsync("xdotool", ["windowfocus", "--sync", id], { env, timeout: 10000 }).catch(() => undefined));
  const read = (what) => runAsync("xdotool", [what], { env, timeout: 10000 }).then((r) => r.stdout.trim(), () => "");
  await ask();
  let seen = "";
  let asked = Date.now();
  const has = async () => {
    const [active, focus] = [await read("getactivewindow"), await read("getwindowfocus")];
    if (active === id || focus === id) return true;
    seen = `${active || "no window"} is active, ${focus || "no window"} has the focus`;
    if (Date.now() - asked > 3000) {
      asked = Date.now();
      await ask();
    }
    return false;
  };
  await until(has, "", timeoutMs, 100).catch(() => {
    throw new Error(`the window ${id} did not take the keyboard: ${seen}`);
  });
}

/**
 * Arms the page to tell where the next press lands: pressLanded() then answers "in" when it reached `sel`
 * (or what it holds), "out" when it landed elsewhere in the page, null when the page saw none (a disabled
 * control takes none).
 */
export const armPress = (session, sel) => session.executeScript(`const e = document.querySelector(arguments[0]);
  window.__qnPress = null;
  if (e) window.addEventListener("pointerdown", (ev) => { window.__qnPress = e.contains(ev.target) ? "in" : "out"; }, { capture: true, once: true });
  return !!e;`, sel);
export const pressLanded = (session) =>
  until(() => session.executeScript("return window.__qnPress;"), "", stretched(3000)).catch(() => null);

/**
 * A click of the real pointer on the middle of the element `sel` in the program's main window: the window in
 * front with the keyboard, the element scrolled into view if it is not. Gives the window.
 *
 * Just after the start the window manager can still be placing the window, so a click aimed from its first
 * geometry may land beside the element: a press the page saw elsewhere is aimed again from the window's
 * geometry then (three tries).
 */
export async function clickInWindow(session, pid, sel) {
  const win = await findWindow(pid, "^QN Veduzade$");
  await activate(win);
  for (let attempt = 1; ; attempt++) {
    const at = await session.executeScript(`const e = document.querySelector(arguments[0]); if (!e) return null;
      e.scrollIntoView({ block: "nearest", inline: "nearest", behavior: "instant" });
      const r = e.getBoundingClientRect(); const k = window.devicePixelRatio;
      return { x: (r.left + r.width / 2) * k, y: (r.top + r.height / 2) * k };`, sel);
    if (!at) throw new Error(`no ${sel} on the page`);
    await armPress(session, sel);
    const { x, y } = geometry(win);
    await pointer.clickAt({ x: x + at.x, y: y + at.y });
    if (attempt === 3 || (await pressLanded(session)) !== "out") return win;
    console.log(`clickInWindow: the press missed ${sel}, aimed again (try ${attempt + 1})`);
  }
}

// Picks a file in the native dialog named `title` (UNTITLED_DIALOG for one
// the page opened without a title) by typing its path into the location
// field. The dialog must take the path and close: a busy machine can drop
// keys typed while its location field is still coming up, so the path is
// typed again until the dialog goes away. `closes: false` is for a path the
// dialog only opens (a folder typed without its slash), where the caller
// answers the dialog itself. Callers that still pass the set of windows
// shown before the dialog was asked for get the first new window instead.
export async function pickInDialog(title, file, { closes = true } = {}) {
  const env = onDisplay();
  const id = title instanceof Set
    ? await until(async () => [...(await visibleWindows())].find((w) => !title.has(w)), "no file dialog appeared", DIALOG_SHOWS_MS)
    : await waitForDialog(title);
  const shown = async () => (await visibleWindows()).has(id);
  const tries = closes ? 3 : 1;
  for (let attempt = 1; attempt <= tries; attempt++) {
    // Keys for a dialog that has gone meanwhile would reach the window below it.
    if (attempt > 1 && !(await shown())) return;
    try {
      await typeIntoDialog(env, id, file, attempt > 1);
    } catch (error) {
      if (!(await shown())) return;
      throw error;
    }
    if (!closes) return;
    const gone = await until(async () => !(await shown()), "", stretched(15000), 100).catch(() => false);
    if (gone) {
      if (attempt > 1) console.log(`file dialog: the path was taken on try ${attempt}`);
      return;
    }
    // With QN_E2E_SHOTS naming a folder, what the screen showed when the dialog kept the path.
    if (process.env.QN_E2E_SHOTS) {
      await runAsync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", env.DISPLAY, "-frames:v", "1",
        `${process.env.QN_E2E_SHOTS}/file-dialog-${id}-try-${attempt}.png`], { env, timeout: 30000 }).catch(() => undefined);
    }
  }
  throw new Error(`the file dialog took no answer for ${file}`);
}

async function typeIntoDialog(env, id, file, again) {
  await activate(id);
  await runAsync("xdotool", ["key", "--clearmodifiers", "ctrl+l"], { env });
  await sleep(300);
  if (again) await runAsync("xdotool", ["key", "--clearmodifiers", "ctrl+a", "BackSpace"], { env });
  await runAsync("xdotool", ["type", "--delay", "5", file], { env });
  await sleep(300);
  await runAsync("xdotool", ["key", "--clearmodifiers", "Return"], { env });
}
