// A long composition in the editor's timeline, as a user meets it: opened
// whole, its thousands of clips a pixel wide each are drawn on one canvas a
// lane, not one box per clip; a click through the X server there selects the
// clip under the pointer, and Ctrl with the wheel over the lanes zooms in
// about the pointer until the clips show as boxes of their own again.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { clipsProject } from "../lib/bench.js";
import { pageValue, screenshot, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { activate, findWindow, geometry, pointer, until, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-long-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const shots = process.env.QN_SHOTS ?? "";
const CLIPS = 6000;

const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Длинный монтаж", status: "todo", originalPath: path.join(scratch, "work"), tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: clipsProject(CLIPS, 6, 3) }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};

/** What the lanes draw: clip boxes and canvases of thin clips, and the view's zoom. */
const drawn = (s) =>
  pageValue(
    s,
    `const root = document.querySelector("[data-timeline][data-mode='cut']");
    const lanes = root?.querySelector("[data-lanes]");
    return lanes ? { boxes: lanes.querySelectorAll("[data-clip-id]").length, canvases: lanes.querySelectorAll("[data-thin-clips]").length, zoom: Number(root.dataset.zoom) } : null;`,
  );

/** The screen point (whole pixels) of a time on a track's lane, and the time the pixel stands for. */
async function pointOf(s, win, t, trackId) {
  const p = await pageValue(
    s,
    `const root = document.querySelector("[data-timeline]");
    const lanes = root.querySelector("[data-lanes]").getBoundingClientRect();
    const lane = root.querySelector('[data-track-id="${trackId}"]').getBoundingClientRect();
    return { left: lanes.left, zoom: Number(root.dataset.zoom), scroll: Number(root.dataset.scrollX), y: lane.top + lane.height / 2, k: window.devicePixelRatio };`,
  );
  const g = geometry(win);
  const x = Math.round(g.x + (p.left + t * p.zoom - p.scroll) * p.k);
  return { x, y: Math.round(g.y + p.y * p.k), t: ((x - g.x) / p.k - p.left + p.scroll) / p.zoom, pixel: 1 / p.zoom };
}

describe("a long composition in the timeline", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;
  let win;

  before(async () => {
    program = await startProgram({ env: store.env });
    await waitForBridge(program.session);
    win = await findWindow(program.pid(), "^QN Veduzade$");
    await activate(win);
    await until(async () => (await drawn(program.session))?.canvases > 0, "the long composition was not drawn", 60000);
    // The window manager may still be placing and sizing the window: the clicks aim once the page fills it.
    const fills = async () => {
      const g = geometry(win);
      const p = await pageValue(program.session, "return { w: innerWidth * devicePixelRatio, h: innerHeight * devicePixelRatio };");
      return Math.abs(p.w - g.width) <= 1 && Math.abs(p.h - g.height) <= 1;
    };
    await until(fills, "the page does not fill its window", 30000);
  });
  after(async () => program?.stop());

  test("seen whole its clips are a canvas a lane; a click there selects the clip under the pointer; Ctrl+wheel zooms in to boxes", async () => {
    const s = program.session;
    const whole = await drawn(s);
    // Nine lanes, a canvas each, and no box per clip.
    assert.ok(whole.boxes === 0 && whole.canvases === 9, `the lanes drew ${whole.boxes} boxes and ${whole.canvases} canvases for ${CLIPS} clips`);
    await screenshot(shots, "long-whole");

    // Near clip 100 of V1 (250 s to 252 s); seen whole a pixel holds a few clips, and the one under the pointer's pixel is taken.
    const at = await pointOf(s, win, 251, "v0");
    await pointer.clickAt(at);
    const picked = async () => {
      const [id, ...more] = await pageValue(s, "return window.__qnTest.editor.selection();");
      const c = !more.length && (await pageValue(s, "return window.__qnTest.editor.timeline().clips;")).find((x) => x.id === id);
      return c && c.trackId === "v0" && Math.max(0, c.at - at.t, at.t - (c.at + 2)) <= at.pixel ? c.id : null;
    };
    await until(picked, `the click on the canvas did not select the clip under the pointer at ${at.t.toFixed(1)} s`, 30000).catch(async (e) => {
      throw new Error(`${e.message}; selected ${JSON.stringify(await pageValue(s, "return window.__qnTest.editor.selection();"))}, under the pointer ${await pageValue(s, `const e = document.elementFromPoint(${at.x - geometry(win).x}, ${at.y - geometry(win).y}); return e ? e.outerHTML.slice(0, 120) : "nothing";`)}`);
    });
    const chosen = await picked();
    await until(async () => await pageValue(s, `return !!document.querySelector("[data-lanes] [data-clip-id='${chosen}'][data-selected]");`), "the selected clip has no box of its own");

    // Ctrl+wheel about the pointer until the clips are wide enough for boxes of their own.
    for (let i = 0; i < 40 && (await drawn(s)).canvases > 0; i++) xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl");
    await until(async () => (await drawn(s)).canvases === 0, "zoomed in, the clips are still drawn on the canvases", 20000);
    const near = await drawn(s);
    assert.ok(near.boxes > 0 && near.zoom > whole.zoom, `zoomed in: ${JSON.stringify(near)}`);
    await until(async () => await pageValue(s, `return !!document.querySelector("[data-lanes] [data-clip-id='${chosen}'][data-selected]");`), "the zoom about the pointer lost the selected clip from the view");
    await screenshot(shots, "long-zoomed");
  });
});
