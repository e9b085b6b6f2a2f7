// Real X input and window state for the tests that need the window manager:
// the pointer is moved and pressed with xdotool, the state is read with
// xprop and xwininfo, as a user and the window manager see the window.
import { execFile, execFileSync } from "node:child_process";
import { promisify } from "node:util";

const run = (tool, args) => execFileSync(tool, args, { encoding: "utf8", timeout: 10000 }).trim();
export const xdotool = (...args) => run("xdotool", args.map(String));
const xprop = (...args) => run("xprop", args.map(String));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A run that holds its pauses itself: bounded by what it sleeps, and the test's own timers go on meanwhile.
const xdotoolAsync = (...args) => promisify(execFile)("xdotool", args.map(String), { encoding: "utf8", timeout: 30000 });

// Polls `check` until it gives a truthy value; fails with `what` after `timeoutMs`.
export async function until(check, what, timeoutMs = 5000) {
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
    await sleep(50);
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
export async function typeWatched(text, read) {
  let typed = "";
  for (const letter of text) {
    for (let attempt = 0; attempt < 3; attempt++) {
      if (attempt > 0 && (await read()) !== typed) break;
      xdotool("type", "--delay", "80", letter);
      if (await soonTrue(async () => (await read()) === typed + letter, 3000)) break;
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

// Picks a file in the native dialog that opens after `beforeIds` was taken,
// by typing its path into the location field. The dialog must take the path
// and close: a busy machine can drop keys typed while its location field is
// still coming up, so the path is typed again until the dialog goes away.
// `closes: false` is for a path the dialog only opens (a folder typed without
// its slash), where the caller answers the dialog itself.
export async function pickInDialog(beforeIds, file, { closes = true } = {}) {
  const env = onDisplay();
  const id = await until(async () => [...(await visibleWindows())].find((w) => !beforeIds.has(w)), "no file dialog appeared", 20000);
  const tries = closes ? 3 : 1;
  for (let attempt = 1; attempt <= tries; attempt++) {
    try {
      await typeIntoDialog(env, id, file, attempt > 1);
    } catch (error) {
      if (!(await visibleWindows()).has(id)) return;
      throw error;
    }
    if (!closes) return;
    const gone = await until(async () => !(await visibleWindows()).has(id), "", 10000).catch(() => false);
    if (gone) {
      if (attempt > 1) console.log(`file dialog: the path was taken on try ${attempt}`);
      return;
    }
  }
  throw new Error(`the file dialog took no answer for ${file}`);
}

async function typeIntoDialog(env, id, file, again) {
  await runAsync("xdotool", ["windowfocus", "--sync", id], { env });
  await runAsync("xdotool", ["key", "--clearmodifiers", "ctrl+l"], { env });
  await sleep(300);
  if (again) await runAsync("xdotool", ["key", "--clearmodifiers", "ctrl+a", "BackSpace"], { env });
  await runAsync("xdotool", ["type", "--delay", "5", file], { env });
  await sleep(300);
  await runAsync("xdotool", ["key", "--clearmodifiers", "Return"], { env });
}
