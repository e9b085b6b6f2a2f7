// The frame as a new user meets it, in the real window with the real
// keyboard and pointer under the window manager: the first frames from exec
// in the theme's colour, the advertised keys, the toast of quick add, logged
// area switches, reference mode without title bar and header, a font for
// every symbol, and a tab strip whose tabs all stay reachable at the
// smallest window.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { acceptLicence, invokeValue, pageValue, painted, programPath, soon, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pointer, screenSize, until, windowManagerRuns, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-first-use-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const page = pageValue;

const NOTES = Array.from({ length: 12 }, (_, i) => ({ id: `n${i + 1}`, title: `Заметка с длинным названием ${i + 1}` }));
const TABS = [
  { id: "tab-o", kind: "overview", objectId: "overview", pageTabId: null },
  ...NOTES.map((n, i) => ({ id: `tab-${i + 1}`, kind: "note", objectId: n.id, pageTabId: null })),
];

// A finished first run with every area switched on; `settings` go over it.
function home(name, settings = {}, active = "manage") {
  return storageWith(path.join(scratch, name), {
    schemaVersion: 19,
    tasks: [],
    notes: NOTES,
    settings: { wizardDone: true, workspacesEnabled: { notes: true, canvas: true, edit: true, three: true, review: true }, ...settings },
    workspaces: { active, docs: { tabs: TABS, activeTabId: "tab-1", recent: [] } },
  });
}

async function open(env, extra = {}) {
  const program = await startProgram({ env, ...extra });
  await waitForBridge(program.session);
  await program.session.wait(
    () => program.session.executeScript("return !!document.querySelector('[data-root-area]') && !!window.__qnTest.store.getState().data;"),
    30000, "the work frame or its document did not show");
  return program;
}

// The window of the program, in front and focused, so that xdotool's keys reach it.
async function focused(program) {
  const id = await findWindow(program.pid(), "QN Veduzade");
  xdotool("windowactivate", "--sync", id);
  await until(() => xdotool("getactivewindow") === id, "the window did not take the focus");
  return id;
}

// Every key is followed by a wait on what it does; keys through the display arrive in order.
const key = async (...combo) => {
  xdotool("key", "--clearmodifiers", ...combo);
};
const shown = (session, selector) => session.executeScript(`return !!document.querySelector(${JSON.stringify(selector)});`);
const waitShown = (session, selector, what, yes = true) =>
  until(async () => (await shown(session, selector)) === yes, what);
const closeWithEscape = async (session, selector) => {
  await key("Escape");
  await waitShown(session, selector, `${selector} did not close`, false);
};

// ---------------------------------------------------------------- first frames

// Frames of the screen's centre (where the window lies), every 40 ms, as RGB.
function recordCentre() {
  const { width, height } = screenSize();
  const w = 480;
  const h = 240;
  const x = Math.round(width / 2 - w / 2);
  const y = Math.round(height / 2 - h / 2);
  const ffmpeg = spawn("ffmpeg", ["-loglevel", "error", "-f", "x11grab", "-framerate", "25", "-video_size", `${w}x${h}`,
    "-i", `${process.env.DISPLAY}+${x},${y}`, "-pix_fmt", "rgb24", "-f", "rawvideo", "pipe:1"], { stdio: ["ignore", "pipe", "inherit"] });
  const chunks = [];
  let bytes = 0;
  ffmpeg.stdout.on("data", (c) => { chunks.push(c); bytes += c.length; });
  const frameBytes = w * h * 3;
  return {
    started: () => until(() => bytes >= frameBytes, "the screen recording did not start", 10000),
    async stop() {
      ffmpeg.kill("SIGINT");
      await new Promise((r) => ffmpeg.once("exit", r));
      const all = Buffer.concat(chunks);
      const frames = [];
      for (let at = 0; at + frameBytes <= all.length; at += frameBytes) frames.push(all.subarray(at, at + frameBytes));
      return frames;
    },
  };
}

// Starts the program itself (no driver) and resolves once its page reports
// the first usable frame.
function launch(env) {
  acceptLicence(env.XDG_CONFIG_HOME);
  const child = spawn(programPath(), [], {
    env: { ...process.env, ...env, QN_STARTUP_TRACE: "1", LANGUAGE: "ru" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let text = "";
  const usable = new Promise((resolve, reject) => {
    child.stderr.on("data", (c) => {
      text += c;
      if (/qn-startup \S+ usable/.test(text)) resolve();
    });
    child.once("exit", (code) => reject(new Error(`the program ended with ${code} before its first usable frame`)));
  });
  return {
    usable,
    async stop() {
      child.kill("SIGTERM");
      await Promise.race([new Promise((r) => child.once("exit", r)), sleep(10000)]);
      child.kill("SIGKILL");
    },
  };
}

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const near = (frame, i, [r, g, b], tolerance) =>
  Math.abs(frame[i] - r) <= tolerance && Math.abs(frame[i + 1] - g) <= tolerance && Math.abs(frame[i + 2] - b) <= tolerance;

// Until the first frame of the interface (mostly background with something
// drawn on it), every pixel of every frame is the desktop as it was before
// exec or the theme's background.
function firstFlash(frames, background) {
  const desktop = frames[0];
  const colour = hex(background);
  for (let f = 1; f < frames.length; f += 1) {
    const frame = frames[f];
    let window = 0;
    let bg = 0;
    let other = 0;
    for (let i = 0; i < frame.length; i += 3 * 7) {
      if (near(frame, i, [desktop[i], desktop[i + 1], desktop[i + 2]], 6)) continue;
      window += 1;
      if (near(frame, i, colour, 8)) bg += 1;
      else other += 1;
    }
    if (window === 0) continue;
    if (bg / window >= 0.5 && other > 0) return null;  // the interface draws
    if (other / window > 0.02) return { frame: f, ms: f * 40, rgb: [frame[0], frame[1], frame[2]] };
  }
  return null;
}

async function firstFrames(name, theme, background) {
  const place = home(name, { theme });
  const env = { HOME: place.base, XDG_CONFIG_HOME: place.config, XDG_DATA_HOME: path.join(place.base, "data"),
    XDG_CACHE_HOME: path.join(place.base, "cache"), XDG_RUNTIME_DIR: path.join(place.base, "runtime") };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  // A start that applies the theme, as the user's earlier ones did.
  const remembered = path.join(place.config, "com.vestra.kestrixapp", "window-theme.json");
  if (theme !== "dark") {
    const earlier = launch(env);
    await earlier.usable;
    await until(() => existsSync(remembered), "the applied theme was not kept for the next start", 10000);
    await earlier.stop();
  }
  const recording = recordCentre();
  await recording.started();
  const program = launch(env);
  try {
    await program.usable;
    await sleep(200);
  } finally {
    await program.stop();
  }
  const frames = await recording.stop();
  assert.ok(frames.length > 5, "too few frames recorded");
  const flash = firstFlash(frames, background);
  assert.equal(flash, null, `a frame in another colour than ${background} before the interface: ${JSON.stringify(flash)}`);
}

describe("the first frames from exec", { timeout: 180000 }, () => {
  test("under the dark theme, on a fresh machine, no frame is lighter than its background", async () => {
    await firstFrames("dark", "dark", "#14120f");
  });
  test("under the light theme no dark frame shows", async () => {
    await firstFrames("light", "light", "#f6f3ee");
  });
});

// ---------------------------------------------------------------- keys

const areaSwitches = async (session) => {
  const log = await invokeValue(session, "actionlog_snapshot");
  const entries = Array.isArray(log) ? log : (log.entries ?? []);
  return entries.filter((e) => e.name === "area.switch");
};

describe("the advertised keys from the real keyboard", { timeout: 300000, skip: !windowManagerRuns() && "no window manager" }, () => {
  test("Ctrl+Space, Backquote, F1, qn-open-cheats, Alt+digits and reference mode", async () => {
    const place = home("keys");
    const program = await open(place.env);
    const { session } = program;
    try {
      await focused(program);
      // Quick add from the manage area, and its sign.
      await key("ctrl+space");
      await waitShown(session, ".qn-qa", "Ctrl+Space did not open quick add");
      xdotool("type", "--delay", "20", "/позвонить завтра");
      await key("Return");
      await until(async () => (await session.executeScript("return document.querySelector('.qn-toast')?.textContent ?? ''")).includes("Задача добавлена"),
        "creating a task showed no toast");
      await until(async () => (await page(session, "return window.__qnTest.store.getState().data.tasks.length;")) === 1, "no task was added");

      // The cheat sheet: both keys of global.cheats, and the window event.
      for (const combo of ["grave", "F1"]) {
        await key(combo);
        await waitShown(session, "[data-cheat-sheet]", `${combo} did not open the cheat sheet`);
        await closeWithEscape(session, "[data-cheat-sheet]");
      }
      await session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-cheats'));");
      await waitShown(session, "[data-cheat-sheet]", "qn-open-cheats did not open the cheat sheet");
      await closeWithEscape(session, "[data-cheat-sheet]");

      // The palette.
      await key("ctrl+k");
      await waitShown(session, "[data-palette]", "Ctrl+K did not open the palette");
      await closeWithEscape(session, "[data-palette]");

      // Three area switches, each logged under its area.
      for (const [combo, area] of [["alt+2", "notes"], ["alt+3", "canvas"], ["alt+1", "manage"]]) {
        await key(combo);
        await until(async () => (await session.executeScript("return document.querySelector('[data-root-area]').dataset.rootArea;")) === area,
          `${combo} did not show ${area}`);
      }
      const switches = await until(async () => { const s = await areaSwitches(session); return s.length >= 3 && s; },
        "the action log did not get three area switches", 10000);
      assert.deepEqual(switches.map((e) => [e.area, e.detail]), [["notes", "to=notes"], ["canvas", "to=canvas"], ["manage", "to=manage"]]);

      // Reference mode from the canvas area: no title bar, no area header.
      await key("alt+3");
      await until(async () => (await session.executeScript("return document.querySelector('[data-root-area]').dataset.rootArea;")) === "canvas", "no canvas");
      await key("ctrl+shift+r");
      await until(() => session.executeScript("return document.querySelector('[data-ref-mode]') !== null;"), "Ctrl+Shift+R did not enter reference mode");
      const layout = await session.executeScript(`
        const header = document.querySelector('.qn-header');
        return { bar: !!document.querySelector('[data-titlebar-brand]'), header: header ? getComputedStyle(header).display : 'none' };`);
      assert.deepEqual(layout, { bar: false, header: "none" });
      const shot = await session.takeScreenshot();
      writeFileSync(path.join(os.tmpdir(), "qn-reference-mode.png"), Buffer.from(shot, "base64"));
      await key("ctrl+shift+r");
      await until(() => session.executeScript("return document.querySelector('[data-ref-mode]') === null;"), "Ctrl+Shift+R did not leave reference mode");
    } finally {
      await program.stop();
    }
  });
});

// ---------------------------------------------------------------- glyphs and layout

describe("symbols and the smallest window", { timeout: 300000, skip: !windowManagerRuns() && "no window manager" }, () => {
  test("every symbol of the frame has a font, in Russian and in English", async () => {
    for (const lang of ["ru", "en"]) {
      const place = home(`glyphs-${lang}`, { ui: { lang } });
      const program = await open(place.env);
      try {
        // A glyph without a font is drawn as the missing-glyph box, the same
        // picture as a private-use code point that no font has.
        const missing = await page(program.session, `
          const canvas = document.createElement('canvas');
          canvas.width = 48; canvas.height = 48;
          const g = canvas.getContext('2d', { willReadFrequently: true });
          g.font = '32px ' + getComputedStyle(document.body).fontFamily;
          const picture = (ch) => { g.clearRect(0, 0, 48, 48); g.fillText(ch, 4, 36); return g.getImageData(0, 0, 48, 48).data.join(','); };
          const none = [picture('\\u{E000}'), picture('\\u{E001}'), picture('\\u{10FFFD}')];
          return (await window.__qnTest.frameSymbols()).filter((ch) => none.includes(picture(ch)));`);
        assert.deepEqual(missing, [], `symbols without a font (${lang}): ${missing.join(" ")}`);
      } finally {
        await program.stop();
      }
    }
  });

  test("at 1100 × 700 with twelve tabs every tab is reached with the wheel, the active one in full, and no empty area scrolls", async () => {
    const place = home("small", {}, "notes");
    const program = await open(place.env);
    const { session } = program;
    try {
      const id = await focused(program);
      xdotool("windowsize", "--sync", id, 1100, 700);
      await until(() => session.executeScript("return window.innerWidth === 1100;"), "the window did not take 1100 px");
      const strip = await session.executeScript(`
        const r = document.querySelector('.qn-tabs').getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2, more: document.querySelector('.qn-tabs').hasAttribute('data-more-right') };`);
      assert.equal(strip.more, true, "the strip does not show that it holds more tabs");
      const box = geometry(id);
      // A pointer already in place would never move, and --sync waits for motion.
      pointer.moveTo(box.x + 5, box.y + box.height - 5);
      pointer.moveTo(box.x + strip.x, box.y + strip.y);
      const seen = new Set();
      for (let i = 0; i < 40; i += 1) {
        const visible = await session.executeScript(`
          const s = document.querySelector('.qn-tabs').getBoundingClientRect();
          return [...document.querySelectorAll('[role=tab][data-tab]')].filter((t) => {
            const r = t.getBoundingClientRect(); return r.left >= s.left - 1 && r.right <= s.right + 1; }).map((t) => t.dataset.tab);`);
        for (const tab of visible) seen.add(tab);
        if (seen.size === TABS.length - 1 + 1) break;
        xdotool("click", 5);
        await painted(session);
      }
      const all = await session.executeScript("return [...document.querySelectorAll('[role=tab][data-tab]')].map((t) => t.dataset.tab);");
      assert.deepEqual(all.filter((t) => !seen.has(t)), [], "tabs the wheel never brought into view");
      // The last tab made active stays in full view.
      await session.executeScript("document.querySelector('[role=tab][data-tab=\"tab-12\"]').click();");
      const inViewNow = () => session.executeScript(`
        const s = document.querySelector('.qn-tabs').getBoundingClientRect();
        const r = document.querySelector('[role=tab][aria-selected=true]')?.getBoundingClientRect();
        return !!r && r.left >= s.left - 1 && r.right <= s.right + 1;`);
      // The strip scrolls the active tab in: in view once it has come to rest.
      const inView = await soon(inViewNow, 5000);
      assert.equal(inView, true, "the active tab is not fully visible");
      writeFileSync(path.join(os.tmpdir(), "qn-small-window.png"), Buffer.from(await session.takeScreenshot(), "base64"));
      // No empty area scrolls (the manage area is not empty: its day's schedule scrolls on a small window).
      for (const combo of ["alt+1", "alt+2", "alt+3", "alt+4", "alt+5", "alt+6"]) {
        const from = await session.executeScript("return document.querySelector('[data-root-area]').dataset.rootArea;");
        await key(combo);
        // The key's area shown (alt+1 may find it shown already) and drawn.
        await soon(async () => (await session.executeScript("return document.querySelector('[data-root-area]').dataset.rootArea;")) !== from, 2000);
        await painted(session);
        const scrolls = await session.executeScript(`
          return [...document.querySelectorAll('.qn-area:not([hidden]):not([data-area=manage]), .qn-area:not([hidden]):not([data-area=manage]) *')]
            .filter((e) => e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible' && getComputedStyle(e).overflowY !== 'hidden')
            .map((e) => e.className + ' ' + e.scrollHeight + '/' + e.clientHeight + ' ' + (e.firstElementChild?.className ?? ''));`);
        assert.deepEqual(scrolls, [], `an empty area scrolls after ${combo}`);
      }
    } finally {
      await program.stop();
    }
  });
});
