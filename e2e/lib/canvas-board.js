// The board editor's harness for its end-to-end suites: a task whose canvas
// tab is open in the canvas area, on a program started (or kept) for the
// suite, and the ways a case drives and reads the board: real pointer and
// key input through the X server, the page's canvas test hook, the stored
// tab content, and pictures read back from the screen and from files.
import assert from "node:assert/strict";
import os from "node:os";
import path from "node:path";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { after, before } from "node:test";
import { spawnSync } from "node:child_process";
import { crc32, deflateSync } from "node:zlib";
import { invokeValue, pageValue, painted, readStoredDoc, soon, storageWith, stretched, suiteProgram, waitFor as waitUntil, waitForBridge } from "./session.js";
import { armPress, findWindow, geometry, pointer, pressLanded, typeText, xdotool } from "./x11.js";
import { readPng as decodePng } from "./models.js";

export const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-canvas-board-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// A case waits on hundreds of states, most of them reached a frame or two after the input: the board's waits look
// again every 50 ms rather than every 200.
export const waitFor = (session, check, what, timeoutMs = stretched(60000)) => waitUntil(session, check, what, timeoutMs, 50);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await painted(session);
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};

/** A PNG of w × h opaque pixels of one colour. */
export function writePng(file, w, h) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [40, 120, 200, 255]).flat())]);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]));
}

/** Width, height, and the alpha and RGBA of the given pixels of an RGB or RGBA PNG. */
export function readPng(file, points) {
  const png = decodePng(readFileSync(file));
  const px = points.map(([x, y]) => png.rgba(x, y));
  return { w: png.width, h: png.height, alpha: px.map((p) => p[3]), rgba: px };
}

/** Codec, size and pixel format of a picture file as ffprobe reads it. */
export function probePicture(file) {
  const r = spawnSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height,pix_fmt", "-of", "json", file], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const st = JSON.parse(r.stdout).streams[0];
  return { codec: st.codec_name, w: st.width, h: st.height, pixFmt: st.pix_fmt };
}

/** The picture's samples decoded by ffmpeg into the given raw layout. */
export function rawSamples(file, pixFmt) {
  const r = spawnSync("ffmpeg", ["-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", pixFmt, "-"], { maxBuffer: 1 << 28 });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}

/** A 4 × 4 picture of four 2 × 2 quarters: red, green (top), blue, yellow (bottom). */
export const QUARTERS = { red: [240, 90, 90], green: [90, 200, 120], blue: [80, 130, 240], yellow: [245, 200, 70] };
export const corners = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]].map(([x, y]) => ({ x, y, h1: null, h2: null }));
export const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAIElEQVR42mP4EBUFRFEnKoCIAYUT0PQBiL6ecAMiFA4AvaYcDXTVIq4AAAAASUVORK5CYII=";

/** A board with one item of every kind, two guides and a dot grid. */
export function gallery() {
  const g = (i) => ({ id: `gs${i}`, pos: i, color: i ? "#4C8DFF" : "#F2A33C", opacity: 1 });
  return {
    v: 2,
    dots: true,
    guides: [{ id: "gx", axis: "x", v: 60 }, { id: "gy", axis: "y", v: 40 }],
    items: [
      { id: "fr", type: "frame", name: "Обложка", x: 60, y: 60, w: 420, h: 300, fill: { on: true, color: "#F2F0EB", opacity: 1 }, stroke: { on: false, color: "#7A8FD4", opacity: 1, width: 1.5 } },
      { id: "in", type: "rect", parentId: "fr", x: 90, y: 100, w: 160, h: 100, radius: 16, fill: { on: true, type: "gradient", gradient: { kind: "linear", bias: 0.5, x1: 0, y1: 0.5, x2: 1, y2: 0.5, stops: [g(0), g(1)] } } },
      { id: "tx", type: "text", parentId: "fr", x: 90, y: 230, w: 300, h: 40, text: "Заголовок кадра", size: 28, weight: 700, color: "#1A1611", grow: "fixed" },
      { id: "el", type: "ellipse", x: 540, y: 80, w: 140, h: 100, fill: { on: true, color: "#7FD1B9", opacity: 1 }, stroke: { on: true, color: "#1A1611", opacity: 1, width: 3 } },
      { id: "ln", type: "line", x: 720, y: 80, w: 120, h: 90, diag: 1, stroke: { on: true, color: "#F2A33C", opacity: 1, width: 4 } },
      { id: "ar", type: "arrow", x: 880, y: 80, w: 140, h: 90, diag: -1, arrowEnd: true, stroke: { on: true, color: "#E89AB8", opacity: 1, width: 4 } },
      { id: "pg", type: "polygon", x: 540, y: 230, w: 120, h: 110, sides: 6, fill: { on: true, color: "#9AA9E8", opacity: 1 } },
      { id: "st", type: "star", x: 700, y: 230, w: 120, h: 115, rays: 5, fill: { on: true, color: "#F2C14E", opacity: 1 } },
      { id: "pa", type: "path", x: 860, y: 230, w: 160, h: 110, closed: false, nodes: [{ x: 0, y: 110, h1: null, h2: { x: 40, y: -100 } }, { x: 160, y: 0, h1: { x: -40, y: 100 }, h2: null }], stroke: { on: true, color: "#7FD1B9", opacity: 1, width: 5 }, fill: { on: false, color: "#F2A33C", opacity: 1 } },
      { id: "sk", type: "stroke", points: [[0, 0], [40, 20], [80, 0], [120, 30]], ox: 1060, oy: 100, color: "#B8E88A", w: 4 },
      { id: "no", type: "sticker", x: 60, y: 420, w: 180, h: 140, text: "Проверить свет\nи цвет", color: "#F2C14E" },
      { id: "im", type: "img", x: 280, y: 420, w: 160, h: 120, src: PNG, flip: 1, rot: 0, radius: 10 },
      { id: "vd", type: "video", x: 480, y: 420, w: 300, h: 210, vid: "", url: "" },
      { id: "lv", type: "localvideo", x: 820, y: 420, w: 320, h: 214, src: "local-media://none.mp4", name: "Съёмка.mp4" },
      { id: "au", type: "audio", x: 60, y: 680, w: 300, h: 86, name: "Голос.wav", src: "local-media://none.wav" },
      { id: "dc", type: "doc", x: 400, y: 680, w: 260, h: 70, name: "Сценарий.pdf", src: "local-media://none.pdf" },
      { id: "gn", type: "gen", kind: "prompt", x: 700, y: 680, w: 230, h: 132, text: "закат" },
      { id: "mk", type: "rect", x: 980, y: 680, w: 140, h: 100, fill: { on: true, color: "#E8A87C", opacity: 1 }, maskIds: ["mi"] },
      { id: "mi", type: "ellipse", x: 1000, y: 690, w: 100, h: 80, mask: true, fill: { on: true, color: "#FFFFFF", opacity: 1 } },
      { id: "vm", type: "rect", x: 1160, y: 680, w: 140, h: 100, fill: { on: true, color: "#4C8DFF", opacity: 1 }, masks: [{ id: "m1", kind: "ellipse", nodes: corners(10, 10, 130, 90), mode: "add", feather: 12, expand: 0, round: 0, on: true }] },
    ],
  };
}

/**
 * The board of one suite: its program is started before the suite's cases (or kept, see shareStarts) on a
 * fresh document of the task and its canvas tab, and stopped after them. `current()` gives its session, the
 * stored document and the window's place once the cases run; the other fields drive and read the board.
 */
export function boardHarness() {
  let program;
  let s;
  let made;
  let win;
  const hook = (body, ...args) => pageValue(s, `const c = window.__qnTest.canvas; ${body}`, ...args);
  const items = async () => (await hook("return c.doc();")).items;
  const item = async (id) => (await items()).find((i) => i.id === id);
  const storedBoard = () => {
    const tab = readStoredDoc(made.root).tasks.find((t) => t.id === "t1").tabs.find((x) => x.id === "cv1");
    return typeof tab.content === "string" && tab.content ? JSON.parse(tab.content) : { items: [] };
  };
  /** The canvas tab's content replaced from outside; the open board reads it again. */
  const setBoard = async (doc) => {
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, tasks: d.tasks.map((t) => t.id !== "t1" ? t : { ...t, tabs: t.tabs.map((x) => x.id === "cv1" ? { ...x, content: arguments[0] } : x) }) });`, JSON.stringify(doc));
    await waitFor(s, async () => JSON.stringify((await items()).map((i) => i.id)) === JSON.stringify(doc.items.map((i) => i.id)), "the board did not take the new content");
    if ((await tool()) !== "select") await pick(["v"], "select");
  };
  const setView = (v) => hook("return c.setView(arguments[0]);", v);
  /** The view set and drawn: the item layer carries its transform. */
  const viewNow = async (v) => {
    await setView(v);
    await waitFor(s, async () => {
      const m = await pageValue(s, "const t = new DOMMatrix(getComputedStyle(document.querySelector(\"[data-canvas^='page:'] [data-canvas-world]\")).transform); return [t.a, t.e, t.f];");
      return Math.abs(m[0] - v.k) < 1e-6 && Math.abs(m[1] - v.x) < 0.01 && Math.abs(m[2] - v.y) < 0.01 ? m : false;
    }, "the view is not drawn");
  };
  const area = (css = "[data-canvas^='page:'] [data-canvas-board]") =>
    pageValue(s, "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };", css);
  /** The screen point of a board point in the canvas area. */
  const onScreen = async (bx, by) => {
    const v = await hook("return c.view();");
    const a = await area();
    return { x: win.x + a.x + bx * v.k + v.x, y: win.y + a.y + by * v.k + v.y };
  };
  /** The screen centre of an element of the page. */
  const elementAt = async (css) => {
    const r = await pageValue(s, "const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };", css);
    assert.ok(r, `no ${css}`);
    return { x: win.x + r.x, y: win.y + r.y };
  };
  const held = async (keys, run) => {
    for (const k of keys) xdotool("keydown", k);
    try {
      await run();
    } finally {
      for (const k of [...keys].reverse()) xdotool("keyup", k);
    }
  };
  // Four moves make a drag: what a case checks is where it starts and ends, and every move has the window drawn anew.
  const drag = async (from, to, keys = [], steps = 4) => held(keys, () => pointer.dragChained(from.x, from.y, to.x - from.x, to.y - from.y, steps));
  const dragBoard = async (a, b, keys = [], steps = 4) => drag(await onScreen(...a), await onScreen(...b), keys, steps);
  const clickBoard = async (bx, by, keys = []) => held(keys, async () => pointer.clickChained(await onScreen(bx, by)));
  const key = (...k) => xdotool("key", "--clearmodifiers", ...k);
  // A click the page may miss (the first after a drag and drop of the page is taken by the drag's own end): click again until it shows.
  const clickUntil = async (at, check, what) => {
    for (let n = 0; n < 4; n += 1) {
      await pointer.clickChained(at);
      if (await soon(check, 1500)) return;
    }
    await waitFor(s, check, what);
  };
  /** The space's picker open with the task listed, its project unfolded by a click when it is not. */
  const pickerWithTask = async () => {
    const listed = () => pageValue(s, "return !!document.querySelector('[data-space-picker] [data-pick-object=\"t1\"]');");
    await clickUntil(await elementAt("[data-space-add]"), () => pageValue(s, "return !!document.querySelector('[data-space-picker]');"), "the picker did not open");
    if (!(await listed())) await clickUntil(await elementAt("[data-space-picker] .qn-spacepick__proj"), listed, "the picker does not list the task");
  };
  /** Types into the focused field and waits until the field holds the text. */
  const typeSeen = async (css, text) => {
    typeText(text);
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.value === arguments[1];", css, text), `${css} does not hold "${text}"`);
  };
  const tool = () => hook("return c.state().tool;");
  const pick = async (keys, want) => {
    for (const k of keys) key(k);
    await waitFor(s, async () => (await tool()) === want, `the tool is not ${want}`);
  };
  const selection = () => hook("return c.selection();");
  /** Once the desktop's clipboard that xclip holds offers `type`. */
  const clipboardOffers = (type) =>
    waitFor(s, () => spawnSync("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"], { encoding: "utf8", timeout: 5000 }).stdout?.split("\n").includes(type), `the clipboard does not offer ${type}`);
  /** The full path of a media-store reference's file. */
  const mediaFile = async (ref) => {
    assert.match(ref, /^local-media:\/\//, `not a media-store reference: ${ref}`);
    return invokeValue(s, "get_media_path", { relpath: ref.slice("local-media://".length) });
  };
  /** Every command the page sends from now on, in window.__cvSent; the handler is held so the spy stays. */
  const spyCommands = () => pageValue(s, `const handler = window.webkit.messageHandlers.qn;
    window.__cvHandler = handler;
    const real = handler.postMessage.bind(handler);
    window.__cvSent = [];
    const spy = (message) => { window.__cvSent.push(message.cmd); return real(message); };
    Object.defineProperty(handler, "postMessage", { configurable: true, writable: true, value: spy });
    return window.webkit.messageHandlers.qn.postMessage === spy;`);

  /** The colours the window shows at board points, from one screenshot of the page. */
  const screenColours = async (points) => {
    await painted(s);
    const v = await hook("return c.view();");
    const a = await area();
    const file = path.join(scratch, "screen.png");
    writeFileSync(file, await s.takeScreenshot(), "base64");
    return readPng(file, points.map(([bx, by]) => [Math.round(a.x + bx * v.k + v.x), Math.round(a.y + by * v.k + v.y)])).rgba;
  };

  /** The window's areas and tabs as they are now, and a way back to them with the board shown. */
  const keepAreas = async () => {
    const saved = await pageValue(s, "return window.__qnTest.store.getState().data.workspaces;");
    return async () => {
      await pageValue(s, "const st = window.__qnTest.store.getState(); st.persist({ ...st.data, workspaces: arguments[0] });", saved);
      await waitFor(s, async () => !!(await hook("return !!(c.doc && c.doc());")), "the board did not come back");
    };
  };
  /**
   * A press low on the right of the board, where the cases put nothing, gives the board the keys; then `ids` are selected. The focus is
   * dropped first, so the board holding it again proves the press landed.
   */
  const takeKeys = async (ids) => {
    await pageValue(s, "document.activeElement?.blur?.();");
    const a = await area();
    await pointer.clickChained({ x: win.x + a.x + a.w * 0.85, y: win.y + a.y + a.h * 0.8 });
    await waitFor(s, () => pageValue(s, "return document.activeElement === document.querySelector(\"[data-canvas^='page:']\");"), "the board did not take the focus");
    await waitFor(s, async () => (await selection()).length === 0, "the press on the board kept a selection");
    await hook("return c.select(arguments[0]);", ids);
    await waitFor(s, async () => JSON.stringify(await selection()) === JSON.stringify(ids), `${ids} are not selected`);
  };
  const inInspector = (css) => `[data-canvas^='page:'] [data-inspector] ${css}`;
  /** The inspector opened or closed with its key, and waited for. */
  const toggleInspector = async (open) => {
    const shown = () => pageValue(s, "return !!document.querySelector(arguments[0]);", "[data-canvas^='page:'] [data-inspector]");
    if ((await shown()) === open) return;
    key("bracketright");
    await waitFor(s, async () => (await shown()) === open, open ? "the inspector did not open" : "the inspector did not close");
  };
  /**
   * A control of the inspector scrolled into view and clicked; the click is made when this returns. The panel
   * can still be sliding in when its control is aimed at: a press the page saw land elsewhere is aimed again.
   */
  const pressInInspector = async (css) => {
    for (let attempt = 1; ; attempt++) {
      await waitFor(s, () => pageValue(s, "const e = document.querySelector(arguments[0]); if (!e) return false; e.scrollIntoView({ block: 'center' }); return true;", inInspector(css)), `no ${css} in the inspector`);
      const at = await elementAt(inInspector(css));
      await armPress(s, inInspector(css));
      await pointer.clickChained(at);
      if (attempt === 3 || (await pressLanded(s)) !== "out") return;
      console.log(`pressInInspector: the press missed ${css}, aimed again (try ${attempt + 1})`);
    }
  };

  /** The render engine's switches for the board, all on or all off. */
  const engineFlags = (on) => pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
    st.persist({ ...d, settings: { ...d.settings, features: { ...(d.settings.features ?? {}), gpuEngine: { enabled: arguments[0], render: arguments[0], canvas: arguments[0] } } } }); return true;`, on);
  /** The engine started; the machine has no graphics card, so the software adapter is allowed, as the engine's own tests do. */
  const startEngine = async () => {
    await waitFor(s, () => pageValue(s, "return !!window.__qnTest.engine;"), "no engine test hook");
    return pageValue(s, `const e = window.__qnTest.engine; e.allowSoftwareAdapter();
      return (await e.ensureEngine(window.__qnTest.store.getState().data.settings)).state;`);
  };
  /** The task in a project kept in its own folder under `root`, or out of it again. */
  const setFolderProject = (on, root) =>
    pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const on = arguments[0];
      const projects = on ? [...d.projects.filter((p) => p.id !== "pf"), { id: "pf", name: "Ролик", storageMode: "folder", folderPath: arguments[1] }] : d.projects.filter((p) => p.id !== "pf");
      st.persist({ ...d, projects, tasks: d.tasks.map((t) => (t.id !== "t1" ? t : on ? { ...t, projectId: "pf" } : { ...t, projectId: null })) });`, on, root);
  before(async () => {
    made = storageWith(path.join(scratch, "doc"), {
      schemaVersion: 19,
      projects: [],
      tasks: [{ id: "t1", title: "Раскадровка", tabs: [{ id: "cv1", name: "Холст 1", type: "canvas", content: JSON.stringify({ v: 2, items: [] }) }] }],
      notes: [],
      people: [],
      // The side panels start closed, so that the board keeps the size the cases are laid out for.
      settings: { wizardDone: true, extBackupAsked: true, ui: { outliner: { open: false, width: 260 }, props: { open: false, width: 300 } } },
      workspaces: { active: "canvas", docs: { tabs: [{ id: "w1", kind: "task", objectId: "t1", pageTabId: "cv1" }], activeTabId: "w1" } },
    });
    program = await suiteProgram({ env: made.env });
    s = program.session;
    await waitForBridge(s);
    await waitFor(s, async () => !!(await hook("return c.doc && c.doc();")), "no board");
    win = geometry(await findWindow(program.pid(), "^QN Veduzade$"));
  });
  after(async () => {
    await program?.stop();
  });
  return {
    current: () => ({ s, made, win }),
    hook,
    items,
    item,
    storedBoard,
    setBoard,
    setView,
    viewNow,
    area,
    onScreen,
    elementAt,
    held,
    drag,
    dragBoard,
    clickBoard,
    key,
    clickUntil,
    pickerWithTask,
    typeSeen,
    tool,
    pick,
    selection,
    clipboardOffers,
    mediaFile,
    spyCommands,
    screenColours,
    keepAreas,
    takeKeys,
    inInspector,
    toggleInspector,
    pressInInspector,
    engineFlags,
    startEngine,
    setFolderProject,
  };
}
