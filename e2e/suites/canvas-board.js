// The board editor in the real window, on a task whose canvas tab is open
// in the canvas area (and, for two cases, in the task window): every item
// kind drawn; shapes, frames, pencil and pen paths drawn by real pointer
// input and stored in the tab's content; selection by click, Shift-click
// and marquee; moving with snapping, resizing, turning and the corner
// radius, each one undo step; the wheel, the hand and fitting; the view kept
// per canvas; texts typed in place with their rich runs kept as data, frame
// presets, a picture dropped from the desktop, crops and picture fills
// resized with Ctrl, brush strokes and the eraser, masks, the layers panel,
// adjustment layers and picture effects. Nodes, spaces, exports, comments
// and review are in canvas-board-nodes.js.
import assert from "node:assert/strict";
import path from "node:path";
import { readFileSync, writeFileSync } from "node:fs";
import { before, describe, test } from "node:test";
import { spawn, spawnSync } from "node:child_process";
import { invokeValue, pageValue, painted, stretched } from "../lib/session.js";
import { dragFilesOnto } from "../lib/soak.js";
import { pointer, typeText, xdotool } from "../lib/x11.js";
import { boardHarness, waitFor, scratch, sleep, shoot, writePng, readPng, QUARTERS, corners, PNG, gallery } from "../lib/canvas-board.js";

describe("canvas board: its items", { timeout: stretched(900000) }, () => {
  const board = boardHarness();
  const { hook, items, item, storedBoard, setBoard, setView, viewNow, area, onScreen, elementAt, held, drag, dragBoard, clickBoard, key, typeSeen, tool, pick, selection, clipboardOffers, mediaFile, spyCommands, screenColours, takeKeys, inInspector, toggleInspector, pressInInspector, engineFlags, startEngine } = board;
  let s;
  let win;
  before(() => {
    ({ s, win } = board.current());
  });


  test("every item kind is drawn, with its marks, rulers and guides, at every zoom", async () => {
    await setBoard(gallery());
    await setView({ x: 40, y: 40, k: 1 });
    const kinds = gallery().items.map((i) => i.id);
    await waitFor(s, async () => {
      const drawn = new Set(await hook("return c.drawnIds();"));
      return kinds.filter((id) => id !== "mi").every((id) => drawn.has(id));
    }, "not every item is drawn");
    await shoot(s, "canvas-kinds");
    await clickBoard(130, 150);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["in"]', "the frame's child is not selected");
    await shoot(s, "canvas-selected");
    for (const k of [0.3, 4]) {
      await setView({ x: 40, y: 40, k });
      await waitFor(s, async () => (await hook("return c.view();")).k === k, "the view did not change");
      await shoot(s, `canvas-zoom-${k}`);
    }
  });

  test("each drawing tool makes its item with the sizes of its modifiers, and the tab stores them", async () => {
    await setBoard({ v: 2, items: [] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(1200, 700);
    const made = async (n) => waitFor(s, async () => ((await items()).length === n ? (await items())[n - 1] : false), `item ${n} was not made`);
    const box = (i) => [i.type, i.x, i.y, i.w, i.h];
    await pick(["r"], "rect");
    await dragBoard([100, 100], [260, 200]);
    assert.deepEqual(box(await made(1)), ["rect", 100, 100, 160, 100]);
    await pick(["o"], "ellipse");
    await dragBoard([300, 100], [420, 160], ["shift"]);
    assert.deepEqual(box(await made(2)), ["ellipse", 300, 100, 120, 120]);
    await pick(["l"], "line");
    await dragBoard([500, 100], [600, 200]);
    const line = await made(3);
    assert.deepEqual([...box(line), line.diag], ["line", 500, 100, 100, 100, 1]);
    await pick(["shift+l"], "arrow");
    await dragBoard([650, 200], [750, 100]);
    const arrow = await made(4);
    assert.deepEqual([...box(arrow), arrow.diag, arrow.arrowEnd], ["arrow", 650, 100, 100, 100, -1, true]);
    // R picks the rectangle, then steps through the shapes.
    await pick(["r", "r", "r", "r", "r"], "polygon");
    await dragBoard([200, 400], [260, 440], ["ctrl"]);
    assert.deepEqual(box(await made(5)), ["polygon", 140, 360, 120, 80]);
    await pick(["r", "r", "r", "r", "r", "r"], "star");
    await dragBoard([400, 350], [500, 450]);
    const star = await made(6);
    assert.deepEqual([...box(star), star.rays], ["star", 400, 350, 100, 100, 5]);
    await pick(["f"], "frame");
    await dragBoard([600, 300], [900, 500]);
    const frame = await made(7);
    assert.deepEqual([...box(frame), frame.name], ["frame", 600, 300, 300, 200, "Фрейм 1"]);
    await pick(["shift+p"], "pencil");
    await dragBoard([100, 600], [300, 660], [], 6);
    const trail = await made(8);
    assert.deepEqual([trail.type, trail.closed, trail.markup ?? false], ["path", false, false]);
    assert.ok(Math.abs(trail.x - 100) <= 2 && Math.abs(trail.x + trail.w - 300) <= 3, `the pencil path lies at ${trail.x}..${trail.x + trail.w}`);
    await pick(["p"], "pen");
    for (const [x, y] of [[400, 600], [520, 600], [520, 700], [402, 602]]) await clickBoard(x, y);
    const pen = await made(9);
    assert.deepEqual([pen.type, pen.closed, pen.nodes.length, pen.x, pen.y, pen.w, pen.h], ["path", true, 3, 400, 600, 120, 100]);
    // The pencil's path went inside the frame only if the frame held it wholly: here nothing did.
    assert.ok((await items()).every((i) => (i.parentId ?? null) === null));
    await waitFor(s, () => storedBoard().items.length === 9, "the tab's stored content lacks the items");
    assert.deepEqual(storedBoard().items.map((i) => i.type), ["rect", "ellipse", "line", "arrow", "polygon", "star", "frame", "path", "path"]);
    await shoot(s, "canvas-drawn");
  });

  test("click, Shift-click and the marquee select; a drag moves by the pointer's distance over k and snaps", async () => {
    await setBoard({ v: 2, items: [
      { id: "a", type: "rect", x: 100, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#7FD1B9", opacity: 1 } },
      { id: "b", type: "rect", x: 400, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#9AA9E8", opacity: 1 } },
      { id: "c", type: "rect", x: 100, y: 300, w: 100, h: 80, rot: 0, fill: { on: true, color: "#F2C14E", opacity: 1 } },
    ] });
    await setView({ x: 0, y: 0, k: 2 });
    await clickBoard(150, 140);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["a"]', "a click does not select");
    await clickBoard(450, 140, ["shift"]);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["a","b"]', "Shift-click does not add");
    await dragBoard([60, 260], [230, 420]);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["c"]', "the marquee does not select what it meets");
    // 150 by 76 screen pixels at k = 2: 75 by 38 board units.
    await dragBoard([150, 340], [225, 378]);
    await waitFor(s, async () => { const c = await item("c"); return c.x === 175 && c.y === 338; }, "the move is not the pointer's distance over k");
    // 2.5 units (5 screen pixels) short of a's left edge: it snaps flush, and the line shows while dragging.
    const from = await onScreen(200, 360);
    const to = await onScreen(200 - 72.5, 360);
    pointer.moveTo(from.x, from.y);
    await sleep(50);
    pointer.down();
    for (let i = 1; i <= 5; i++) {
      pointer.moveTo(from.x + ((to.x - from.x) * i) / 5, from.y);
      await sleep(40);
    }
    await waitFor(s, async () => (await item("c")).x === 100, "the move does not snap to the neighbour's edge");
    const lines = await pageValue(s, "return [...document.querySelectorAll('[data-snap-line]')].map((e) => e.dataset.snapLine);");
    assert.ok(lines.includes("x"), `no snapping line is drawn: ${JSON.stringify(lines)}`);
    await shoot(s, "canvas-snapping");
    pointer.up();
    await waitFor(s, async () => (await pageValue(s, "return document.querySelectorAll('[data-snap-line]').length;")) === 0, "the snapping line stays");
    // One undo step per gesture: the snapped move, then the first move.
    key("ctrl+z");
    await waitFor(s, async () => (await item("c")).x === 175, "undo does not take the snapped move back alone");
    key("ctrl+z");
    await waitFor(s, async () => (await item("c")).x === 100 && (await item("c")).y === 300, "undo does not take the first move back");
    key("ctrl+shift+z");
    await waitFor(s, async () => (await item("c")).x === 175, "redo does not bring the move back");
  });

  test("a local video card plays its file with scaled controls; its picture drags the card, its control bar does not", async () => {
    const file = path.join(scratch, "clip.mp4");
    const encoded = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-movflags", "+faststart", "-y", file]);
    assert.equal(encoded.status, 0, String(encoded.stderr));
    const stored = await invokeValue(s, "save_media", { base64Data: readFileSync(file).toString("base64"), ext: "mp4" });
    await setBoard({ v: 2, items: [
      { id: "lv", type: "localvideo", x: 100, y: 100, w: 840, h: 506, src: `local-media://${stored}`, name: "clip.mp4" },
      { id: "gone", type: "localvideo", x: 1000, y: 100, w: 320, h: 214, src: "local-media://none.mp4", name: "none.mp4" },
    ] });
    await viewNow({ x: 0, y: 0, k: 1 });
    const said = await waitFor(s, () => pageValue(s, `const c = document.querySelector("[data-item='gone'] [data-video-state='missing']"); return c ? c.textContent : false;`), "a missing file shows no error state");
    assert.match(said, /Файл не найден/);
    const shown = await waitFor(s, () => pageValue(s, `const v = document.querySelector("[data-item='lv'] video");
      return v && v.readyState >= 2 ? { scale: v.parentElement.dataset.controlsScale, frame: v.videoWidth } : false;`), "the card's player shows no first picture");
    assert.deepEqual(shown, { scale: "2", frame: 320 });
    await shoot(s, "canvas-local-video");
    // Zoomed back to the card's size, the picture reaches its right side; unzoomed it would stop halfway.
    const a = await area();
    const shot = path.join(scratch, "local-video.png");
    await painted(s);
    writeFileSync(shot, await s.takeScreenshot(), "base64");
    const [left, right] = readPng(shot, [[Math.round(a.x + 400), Math.round(a.y + 250)], [Math.round(a.x + 900), Math.round(a.y + 250)]]).rgba;
    assert.ok(Math.max(...left.slice(0, 3)) > 60 && Math.max(...right.slice(0, 3)) > 60, `the picture does not fill the card: ${JSON.stringify({ left, right })}`);
    // The bottom 80 pixels are the control bar at twice its size; only the drag on the picture counts.
    await dragBoard([500, 560], [560, 600]);
    await dragBoard([500, 250], [560, 290]);
    await waitFor(s, async () => {
      const v = await item("lv");
      if (v.x === 160 && v.y === 140) return true;
      throw new Error(`at ${v.x}, ${v.y}`);
    }, "the card did not move by the picture's drag alone");
    // The player's own play button still takes a click on the board (the card now sits 60, 40 further).
    await clickBoard(580, 376);
    await waitFor(s, () => pageValue(s, `const v = document.querySelector("[data-item='lv'] video"); return v && !v.paused;`), "a click on the play button does not play");
  });

  test("a paused local video card fed from a long file holds at its first picture rather than a minute ahead", async () => {
    const file = path.join(scratch, "long.mp4");
    // A small picture at a constant 2 Mbit/s (x264 pads it out): 22 MB, so that the feed's first 8 MiB read
    // holds half a minute, and a feed that did not hold would go on past the minute.
    const encoded = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=90", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
      "-b:v", "2000k", "-minrate", "2000k", "-maxrate", "2000k", "-bufsize", "1000k", "-x264-params", "nal-hrd=cbr", "-movflags", "+faststart", "-y", file]);
    assert.equal(encoded.status, 0, String(encoded.stderr));
    // Copied by the program from the disk: 30 MB of base64 through the driver would cost more than the case.
    const stored = await invokeValue(s, "save_media_from_path", { path: file });
    await setBoard({ v: 2, items: [{ id: "lv", type: "localvideo", x: 100, y: 100, w: 420, h: 270, src: `local-media://${stored}`, name: "long.mp4" }] });
    await viewNow({ x: 0, y: 0, k: 1 });
    const held = await waitFor(s, () => pageValue(s, `const v = document.querySelector("[data-item='lv'] video");
      return v && v.readyState >= 2 && v.dataset.feedHeld === "1" && v.buffered.length ? { paused: v.paused, end: v.buffered.end(v.buffered.length - 1), duration: v.duration } : false;`), "the paused card's feed is not held");
    assert.ok(held.paused && held.end < 60 && held.duration > 89, `the paused card buffered ${JSON.stringify(held)}`);
  });

  test("resize, rotate in 15° steps with Shift and the corner radius are one undo step each", async () => {
    await setBoard({ v: 2, items: [{ id: "a", type: "rect", x: 200, y: 150, w: 200, h: 120, rot: 0, radius: 0, fill: { on: true, color: "#E8A87C", opacity: 1 } }] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(300, 210);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["a"]', "not selected");
    await drag(await elementAt('[data-handle="se"]'), await onScreen(440, 300));
    await waitFor(s, async () => { const a = await item("a"); return a.w === 240 && a.h === 150 && a.x === 200; }, "the corner handle does not resize");
    const rot = await elementAt("[data-rotate]");
    const centre = await onScreen(320, 225);
    await drag(rot, { x: centre.x + 150, y: centre.y - 40 }, ["shift"]);
    const turned = await waitFor(s, async () => { const a = await item("a"); return a.rot !== 0 ? a.rot : false; }, "the rotation handle does not turn");
    assert.equal(Math.abs(turned) % 15, 0, `Shift left the angle at ${turned}`);
    key("ctrl+z");
    await waitFor(s, async () => (await item("a")).rot === 0, "undo does not take the turn back");
    const r0 = await elementAt('[data-radius="nw"]');
    await drag(r0, { x: r0.x + 20, y: r0.y + 20 });
    await waitFor(s, async () => (await item("a")).radius === 20, "the radius handle does not round the corners");
    await shoot(s, "canvas-radius");
    key("ctrl+z");
    await waitFor(s, async () => (await item("a")).radius === 0, "undo does not take the radius back");
    key("ctrl+z");
    await waitFor(s, async () => (await item("a")).w === 200, "undo does not take the resize back");
    key("ctrl+shift+z");
    await waitFor(s, async () => (await item("a")).w === 240, "redo does not bring the resize back");
  });

  test("the wheel zooms about the pointer, the hand pans, Period fits, and the view comes back with the tab", async () => {
    await setBoard({ v: 2, items: [
      { id: "a", type: "rect", x: 0, y: 0, w: 200, h: 100, rot: 0, fill: { on: true, color: "#7FD1B9", opacity: 1 } },
      { id: "b", type: "ellipse", x: 3000, y: 1500, w: 200, h: 100, rot: 0, fill: { on: true, color: "#9AA9E8", opacity: 1 } },
    ] });
    await setView({ x: 100, y: 100, k: 1 });
    const view = () => hook("return c.view();");
    const under = await onScreen(150, 50);
    pointer.moveTo(under.x, under.y);
    await sleep(50);
    for (let i = 0; i < 3; i++) xdotool("click", "4");
    const zoomed = await waitFor(s, async () => { const v = await view(); return v.k > 1.2 ? v : false; }, "the wheel does not zoom");
    // The board point under the pointer stays there.
    const still = await onScreen(150, 50);
    assert.ok(Math.abs(still.x - under.x) < 1.5 && Math.abs(still.y - under.y) < 1.5, `the point moved from ${JSON.stringify(under)} to ${JSON.stringify(still)}`);
    await held(["ctrl"], async () => xdotool("click", "5"));
    await waitFor(s, async () => (await view()).k < zoomed.k, "Ctrl with the wheel does not zoom out");
    const before = await view();
    await pick(["h"], "hand");
    const start = await onScreen(500, 300);
    await drag(start, { x: start.x - 120, y: start.y + 60 });
    await waitFor(s, async () => { const v = await view(); return Math.abs(v.x - (before.x - 120)) < 1 && Math.abs(v.y - (before.y + 60)) < 1; }, "the hand does not pan by the drag");
    await pick(["v"], "select");
    key("period");
    const all = await waitFor(s, async () => { const v = await view(); return v.k < 0.5 ? v : false; }, "show all does not fit everything");
    const a = await area();
    const right = 3200 * all.k + all.x;
    assert.ok(all.x >= 0 && right <= a.w && all.k <= 1, `everything is not within the board area: ${JSON.stringify(all)} in ${a.w}`);
    await clickBoard(100, 50);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["a"]', "not selected");
    key("period");
    const one = await waitFor(s, async () => { const v = await view(); return v.k > 1 ? v : false; }, "show all does not fit the selection");
    assert.ok(one.k <= 2);
    assert.ok(Math.abs(100 * one.k + one.x - a.w / 2) < 2, "the selection is not centred");
    // Closed and opened again, the tab shows the canvas as it was left.
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, tabs: d.workspaces.docs.tabs.filter((t) => t.id !== "w1"), activeTabId: null } } }); return true;`);
    await waitFor(s, async () => (await pageValue(s, "return document.querySelectorAll('[data-canvas^=\"page:\"]').length;")) === 0, "the tab did not close");
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, tabs: [...d.workspaces.docs.tabs, { id: "w2", kind: "task", objectId: "t1", pageTabId: "cv1" }], activeTabId: "w2" } } }); return true;`);
    await waitFor(s, async () => (await pageValue(s, "return document.querySelectorAll('[data-canvas^=\"page:\"] [data-canvas-board]').length;")) === 1, "the tab did not open again");
    const again = await view();
    assert.deepEqual(again, one);
  });

  // The task window over the canvas area, on its canvas tab: a second board of the page the area shows.
  const windowCard = "[data-canvas='card:cv1']";
  const windowOpen = () => pageValue(s, "return !!document.querySelector('[data-object-window]');");
  const openWindowBoard = async () => {
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-object', { detail: { kind: 'task', objectId: 't1' } }));");
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-object-window] [data-task-tab=\"canvas\"]');"), "no canvas tab in the task window");
    await pageValue(s, "document.querySelector('[data-object-window] [data-task-tab=\"canvas\"]').click(); return true;");
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", `${windowCard} [data-canvas-board]`), "no board in the task window");
    // The window scrolls: the board is brought wholly into view, toolbar and all, as a user would.
    await pageValue(s, "document.querySelector(arguments[0]).scrollIntoView({ block: 'end' }); return true;", `${windowCard} [data-canvas-board]`);
  };
  const windowItems = () => pageValue(s, "return document.querySelectorAll(arguments[0]).length;", `${windowCard} .cv-items [data-item]`);
  /** A 120 × 80 rectangle drawn on the window's board from its tool list. */
  const drawInWindow = async () => {
    const had = await windowItems();
    const a = await area(`${windowCard} [data-canvas-board]`);
    const from = { x: win.x + a.x + 60, y: win.y + a.y + 60 };
    await pointer.clickChained(from);
    // The shapes sit in the drawing group's list.
    await pointer.clickChained(await elementAt(`${windowCard} [data-tool-group='draw'] .cv-tb__more`));
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", `${windowCard} [data-tool='rect']`), "the drawing group's list does not open");
    await pointer.clickChained(await elementAt(`${windowCard} [data-tool='rect']`));
    await waitFor(s, async () => (await pageValue(s, "return document.querySelector(arguments[0]).getAttribute('aria-pressed');", `${windowCard} [data-tool='rect']`)) === "true", "the rectangle tool is not on in the task window");
    await drag(from, { x: from.x + 120, y: from.y + 80 });
    await waitFor(s, async () => (await windowItems()) === had + 1, "the task window's board drew no rectangle");
  };
  // Escape closes the window; while a board (the window's, or the area's under it) has a selection, the first one clears that.
  const selected = () => hook("return ['card:cv1', 'page:t1:cv1'].map((v) => c.byView(v)?.selection.length ?? 0).join();");
  const closeWindow = async () => {
    for (let i = 0; i < 3 && (await windowOpen()); i++) {
      const had = await selected();
      key("Escape");
      await waitFor(s, async () => !(await windowOpen()) || (await selected()) !== had, "Escape did nothing in the task window");
    }
    await waitFor(s, async () => !(await windowOpen()), "Escape does not close the task window");
  };

  test("in the task window's canvas tab the board draws and stores as well", async () => {
    await setBoard({ v: 2, items: [] });
    await openWindowBoard();
    await drawInWindow();
    await waitFor(s, () => {
      const stored = storedBoard();
      return stored.items.length === 1 && stored.items[0].type === "rect" && stored.items[0].w === 120 && stored.items[0].h === 80;
    }, "the task window's board did not store its rectangle");
    await shoot(s, "canvas-task-window");
    await closeWindow();
  });

  test("the page's board and the task window's board of that page, edited one right after the other, both keep their edits", async () => {
    await setBoard({ v: 2, items: [] });
    await setView({ x: 0, y: 0, k: 1 });
    const storedKinds = () => storedBoard().items.map((i) => i.type).sort();
    // The canvas area's board stays open under the window: two boards of one page.
    await openWindowBoard();
    await drawInWindow();
    // Its save is not waited for: the window goes at once and the page's own board is edited.
    await closeWindow();
    await clickBoard(1000, 600);
    await pick(["o"], "ellipse");
    await dragBoard([600, 300], [700, 380]);
    await waitFor(s, () => JSON.stringify(storedKinds()) === JSON.stringify(["ellipse", "rect"]), "the two boards' edits are not both stored");
    assert.deepEqual((await items()).map((i) => i.type).sort(), ["ellipse", "rect"]);
    // Reopened, the task window's board shows both.
    await openWindowBoard();
    await waitFor(s, async () => (await windowItems()) === 2, "the task window's board does not show both edits");
    await closeWindow();
    assert.deepEqual(storedKinds(), ["ellipse", "rect"]);
  });

  test("with the engine on, it draws runs of shapes as pictures; the page keeps their elements, and draws them again once one is selected", async (t) => {
    const rects = Array.from({ length: 12 }, (_, n) => ({ id: `r${n}`, type: "rect", x: 100 + (n % 4) * 150, y: 100 + Math.floor(n / 4) * 120, w: 120, h: 90, rot: n === 5 ? 20 : 0, fill: { on: true, color: "#3366CC", opacity: 1 } }));
    await setBoard({ v: 2, items: [...rects, { id: "tx", type: "text", x: 100, y: 500, w: 300, h: 30, text: "подпись", color: "#FFFFFF", size: 20 }] });
    await setView({ x: 0, y: 0, k: 1 });
    await engineFlags(true);
    // A failure here leaves the cases after it the engine off, as they expect.
    t.after(() => engineFlags(false));
    await startEngine();
    const engine = () => hook("return await c.engine();");
    let seen = null;
    await waitFor(s, async () => (seen = await engine()).active === "gpu", "the engine does not draw the board").catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    const hidden = () => pageValue(s, "return [...document.querySelectorAll(\"[data-canvas^='page:'] .cv-items [data-gpu-hidden]\")].map((e) => e.dataset.item).sort();");
    await waitFor(s, async () => (await hidden()).length === 12, "the engine's items are not hidden").catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify({ hidden: await hidden(), engine: await engine(), selection: await selection(), key: await pageValue(s, "return document.querySelectorAll('[data-canvas] [data-canvas-board]').length;") })}`);
    });
    assert.ok(!(await hidden()).includes("tx"), "the text went to the engine");
    // The engine's picture shows the rectangle's colour where it lies, and nothing between them.
    const px = (x, y) => pageValue(s, `const pic = document.querySelector("[data-canvas^='page:'] [data-engine-picture] canvas"); const host = pic.parentElement;
      const sx = pic.width / host.offsetWidth, sy = pic.height / host.offsetHeight;
      const d = pic.getContext("2d").getImageData(Math.round((arguments[0] - host.offsetLeft) * sx), Math.round((arguments[1] - host.offsetTop) * sy), 1, 1).data; return [...d];`, x, y);
    const inside = await px(160, 145);
    assert.ok(Math.abs(inside[0] - 0x33) < 8 && Math.abs(inside[2] - 0xcc) < 8 && inside[3] > 240, `not the rectangle's colour: ${inside}`);
    assert.equal((await px(235, 145))[3], 0, "the engine drew between the rectangles");
    await shoot(s, "canvas-engine");
    const stats = (await engine()).stats;
    assert.ok(stats.available && stats.runs >= 1, `no run in the engine: ${JSON.stringify(stats)}`);
    // A click on one of them: its run goes back to the page, selected and drawn there.
    await clickBoard(160, 145);
    await waitFor(s, async () => (await hidden()).length === 0, "a selected item's run stays with the engine");
    await engineFlags(false);
    await waitFor(s, async () => (await engine()).active === "legacy", "the page does not take the board back");
  });
  test("the text tool makes a text typed in place; Escape stores it and its stored rich text is drawn as data", async () => {
    await setBoard({ v: 2, items: [] });
    await setView({ x: 0, y: 0, k: 1 });
    await pick(["t"], "text");
    await clickBoard(200, 200);
    const id = await waitFor(s, async () => (await hook("return c.state().editText;")) || false, "the new text is not being edited");
    await waitFor(s, () => pageValue(s, "return document.activeElement?.dataset?.textEditor ?? null;").then((v) => v === id), "the text field has no focus");
    typeText("Hello board", 40);
    await waitFor(s, () => pageValue(s, "return document.activeElement?.textContent;").then((v) => v === "Hello board"), "the typing did not arrive");
    key("Escape");
    const made = await waitFor(s, async () => { const t = await item(id); return t && t.text === "Hello board" && !(await hook("return c.state().editText;")) ? t : false; }, "Escape did not store the text");
    assert.equal(made.type, "text");
    assert.equal(made.rich ?? null, null);
    assert.equal(await tool(), "select");
    await waitFor(s, () => storedBoard().items.some((i) => i.id === id && i.text === "Hello board"), "the tab's content lacks the text");

    // A board written elsewhere: its runs are drawn, its markup never runs.
    const hostile = '<span style="color: #ff5a5a; font-size: 40px">Red</span> <span style="font-weight: 800; background: url(x)">bold</span><script>window.__cvFlag = 1<\/script><img src="x" onerror="window.__cvFlag = 2">';
    await setBoard({ v: 2, items: [{ id: "rx", type: "text", x: 100, y: 300, w: 400, h: 60, text: "Red bold", rich: hostile, grow: "fixed", size: 24, color: "#ffffff" }] });
    const drawn = await waitFor(s, () => pageValue(s, `const e = document.querySelector('[data-canvas^="page:"] .cv-items [data-item="rx"] .cv-text');
      return e ? { text: e.textContent, html: e.innerHTML, red: [...e.querySelectorAll("span span")].map((x) => x.style.color) } : false;`), "the rich text is not drawn");
    assert.equal(drawn.text, "Red bold");
    assert.doesNotMatch(drawn.html, /script|<img|onerror|url\(/i);
    assert.deepEqual(drawn.red.filter(Boolean), ["rgb(255, 90, 90)"]);
    assert.equal(await pageValue(s, "return window.__cvFlag ?? null;"), null);
    await shoot(s, "canvas-text-rich");

    // A pasted HTML fragment with a script arrives as its plain text and sends nothing.
    await clickBoard(150, 320);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["rx"]', "the text is not selected");
    key("Return");
    await waitFor(s, async () => (await hook("return c.state().editText;")) === "rx", "Enter did not open the text");
    const clip = spawn("xclip", ["-selection", "clipboard", "-t", "text/html"], { stdio: ["pipe", "ignore", "ignore"] });
    clip.stdin.end('<b>Pasted</b><script>window.__cvFlag = 3</script><img src="x" onerror="window.__cvFlag = 4">');
    try {
      await clipboardOffers("text/html");
      assert.ok(await spyCommands(), "the command spy is not in place");
      key("ctrl+v");
      const typed = await waitFor(s, () => pageValue(s, "return document.activeElement?.textContent ?? '';").then((v) => (v.includes("Pasted") ? v : false)), "the paste did not arrive");
      assert.equal(typed, "Red boldPasted");
    } finally {
      if (clip.exitCode === null) clip.kill();
      if (await hook("return c.state().editText;")) key("Escape");
    }
    const field = await pageValue(s, "return document.activeElement.innerHTML;");
    assert.doesNotMatch(field, /<b>|script|<img/i);
    key("Escape");
    await waitFor(s, async () => (await item("rx")).text === "Red boldPasted", "the pasted text was not stored");
    assert.equal(await pageValue(s, "return window.__cvFlag ?? null;"), null);
    const sent = await pageValue(s, "return window.__cvSent;");
    assert.ok(sent.every((cmd) => cmd !== "web_image_fetch" && cmd !== "save_media"), `the paste sent ${JSON.stringify(sent)}`);
  });

  test("while part of a text is selected in its field, the size control styles only that part", async () => {
    await setBoard({ v: 2, items: [{ id: "tr", type: "text", x: 100, y: 200, w: 360, h: 40, text: "Hello board", size: 20, color: "#ffffff", grow: "fixed" }] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(150, 220);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["tr"]', "the text is not selected");
    key("Return");
    await waitFor(s, () => pageValue(s, "return document.activeElement?.dataset?.textEditor ?? null;").then((v) => v === "tr"), "the text field has no focus");
    for (let i = 0; i < 5; i++) key("shift+Left");
    await waitFor(s, () => pageValue(s, "return String(window.getSelection());").then((v) => v === "board"), "the last word is not selected");
    const size = "[data-canvas^='page:'] [data-selection-panel] [data-text-control='size']";
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.value ?? null;", size).then((v) => v === "20"), "the size control does not show the selected runs' size");
    await pointer.clickChained(await elementAt(size));
    key("ctrl+a");
    typeText("40", 40);
    key("Return");
    const runs = await waitFor(s, () => pageValue(s, `const f = document.querySelector('[data-text-editor="tr"]');
      return f ? [...f.childNodes].map((n) => [n.textContent, n.style?.fontSize ?? ""]) : null;`).then((v) => (JSON.stringify(v) === JSON.stringify([["Hello ", ""], ["board", "40px"]]) ? v : false)), "the selected word did not take the size");
    assert.ok(runs);
    assert.equal((await item("tr")).size, 20, "the whole text's size changed");
    // A press on the board ends the edit although the focus was in the control.
    await clickBoard(700, 600);
    const stored = await waitFor(s, async () => { const t = await item("tr"); return !(await hook("return c.state().editText;")) && t.rich ? t : false; }, "the edit did not end with the runs stored");
    assert.deepEqual([stored.text, stored.size, stored.rich], ["Hello board", 20, 'Hello <span style="font-size: 40px">board</span>']);
  });

  test("a frame takes a preset's size", async () => {
    await setBoard({ v: 2, items: [{ id: "fr", type: "frame", name: "Фрейм 1", x: 50, y: 50, w: 300, h: 200, rot: 0, fill: { on: true, color: "#F2F0EB", opacity: 1 } }] });
    await setView({ x: 0, y: 0, k: 1 });
    await dragBoard([20, 20], [400, 300]);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["fr"]', "the frame is not selected");
    const id = await pageValue(s, `const sel = document.querySelector("[data-canvas^='page:'] [data-frame-presets]");
      return sel ? [...sel.options].find((o) => o.textContent.startsWith("Пост 4:5"))?.value ?? null : null;`);
    assert.ok(id, "no preset list for the frame");
    await pageValue(s, `const sel = document.querySelector("[data-canvas^='page:'] [data-frame-presets]");
      sel.value = arguments[0]; sel.dispatchEvent(new Event("change", { bubbles: true })); return true;`, id);
    await waitFor(s, async () => { const f = await item("fr"); return f.w === 1080 && f.h === 1350 && f.x === 50; }, "the frame did not take the preset's size");
  });

  test("a PNG dropped from the desktop is stored and placed at its pixel size", async () => {
    await setBoard({ v: 2, items: [] });
    await setView({ x: 0, y: 0, k: 1 });
    const file = path.join(scratch, "Кадр.png");
    writePng(file, 37, 23);
    const a = await area();
    const said = await dragFilesOnto(win, { x: a.x + 400, y: a.y + 300 }, [file]);
    assert.match(said, /drop ok/);
    const placed = await waitFor(s, async () => (await items()).find((i) => i.type === "img") ?? false, "the dropped picture was not placed");
    assert.deepEqual([placed.w, placed.h, placed.flip, placed.rot], [37, 23, 1, 0]);
    assert.ok(Math.abs(placed.x + 37 / 2 - 400) <= 2 && Math.abs(placed.y + 23 / 2 - 300) <= 2, `placed at ${placed.x}, ${placed.y}`);
    const stored = readPng(await mediaFile(placed.src), []);
    assert.deepEqual([stored.w, stored.h], [37, 23]);
  });

  test("a brush stroke becomes one stored paint layer; erasing half of it at 0.5 twice in one stroke halves its alpha once", async () => {
    await setBoard({ v: 2, items: [] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(900, 600);
    await hook("return c.paintPrefs(arguments[0]);", { brush: { size: 20, hardness: 1, opacity: 1, color: "#ff0000", blend: "normal" }, eraser: { size: 30, hardness: 1, opacity: 0.5 } });
    await pick(["shift+b"], "brush");
    await dragBoard([100, 100], [300, 100], [], 6);
    const layer = await waitFor(s, async () => { const l = (await items()).filter((i) => i.type === "paint"); return l.length === 1 && l[0].src ? l[0] : false; }, "the stroke did not become a paint layer");
    const group = (await items()).find((i) => i.id === layer.parentId);
    assert.equal(group?.type, "group");
    assert.equal(layer.name, "Мазок");
    assert.ok(Math.abs(layer.w - 224) <= 3 && Math.abs(layer.h - 24) <= 3, `the layer is ${layer.w} × ${layer.h}`);
    const file = await mediaFile(layer.src);
    const mid = (bx) => [Math.round((bx - layer.x) * 2), Math.round((100 - layer.y) * 2)];
    const painted_ = readPng(file, [mid(150), mid(250)]);
    assert.deepEqual([painted_.w, painted_.h], [layer.w * 2, layer.h * 2]);
    assert.deepEqual(painted_.alpha, [255, 255]);
    await shoot(s, "canvas-brush");

    await pick(["e"], "eraser");
    const from = await onScreen(95, 100);
    const to = await onScreen(200, 100);
    pointer.moveTo(from.x, from.y);
    await sleep(50);
    pointer.down();
    for (const [x0, x1] of [[from.x, to.x], [to.x, from.x]]) {
      for (let i = 1; i <= 8; i++) {
        pointer.moveTo(x0 + ((x1 - x0) * i) / 8, from.y);
        await sleep(30);
      }
    }
    await sleep(150);
    pointer.up();
    const erased = await waitFor(s, async () => { const l = await item(layer.id); return l.src !== layer.src ? l : false; }, "the erased layer was not stored");
    const after_ = readPng(await mediaFile(erased.src), [mid(150), mid(250)]);
    assert.ok(Math.abs(after_.alpha[0] - 128) <= 2, `the erased half kept alpha ${after_.alpha[0]}`);
    assert.equal(after_.alpha[1], 255);
    assert.equal((await items()).filter((i) => i.type === "paint").length, 1);
  });
  test("a text runs along its mask, picture fills draw in each mode, and the font picker lists and previews families", async () => {
    const fill = (mode, extra = {}) => ({ on: true, type: "picture", src: PNG, mode, scale: 1, ox: 0, oy: 0, ...extra });
    await setBoard({ v: 2, items: [
      { id: "tp", type: "text", x: 60, y: 60, w: 300, h: 160, text: "Along the curve of a path", size: 22, color: "#ffffff", grow: "fixed",
        masks: [{ id: "m1", kind: "pen", open: true, nodes: [{ x: 0, y: 150, h1: null, h2: { x: 80, y: -180 } }, { x: 300, y: 150, h1: { x: -80, y: -180 }, h2: null }], mode: "none", feather: 0, expand: 0, round: 0, on: true }],
        path: { maskId: "m1", off: 10, perp: -4 } },
      { id: "f1", type: "rect", x: 420, y: 60, w: 240, h: 120, fill: fill("fill") },
      { id: "f2", type: "rect", x: 680, y: 60, w: 240, h: 120, fill: fill("fit") },
      { id: "f3", type: "frame", name: "Плитка", x: 420, y: 220, w: 240, h: 120, fill: fill("tile", { repeat: 3 }) },
      { id: "f4", type: "frame", name: "Кадр", x: 680, y: 220, w: 240, h: 120, fill: fill("crop", { scale: 2, ox: -30, oy: 60 }) },
      { id: "tx", type: "text", x: 60, y: 320, w: 240, h: 40, text: "Шрифт", size: 28, color: "#ffffff", grow: "fixed" },
      { id: "pi", type: "img", x: 420, y: 400, w: 100, h: 50, src: PNG, flip: 1, rot: 0, cropW: 200, cropH: 100, cropOx: -50, cropOy: -20, pictureFit: "crop" },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    const along = await waitFor(s, () => pageValue(s, "const e = document.querySelector('[data-canvas^=\"page:\"] [data-item=\"tp\"] textPath'); return e ? { text: e.textContent, length: e.getComputedTextLength() } : false;"), "the text is not on its path");
    assert.equal(along.text, "Along the curve of a path");
    assert.ok(along.length > 100, `the text along the path measures ${along.length}`);
    const tiles = await pageValue(s, "const e = document.querySelector('[data-canvas^=\"page:\"] [data-item=\"f3\"] .cv-frame__pic'); return e ? getComputedStyle(e).backgroundSize : null;");
    assert.equal(tiles, "80px 80px");
    // Each mode paints the picture's quarters where it gives them, and the fitted one leaves its margins bare;
    // the look is taken again until the pictures have decoded.
    const probes = [
      ["f1", 60, 30, "red"], ["f1", 180, 90, "yellow"],
      ["f2", 90, 30, "red"], ["f2", 150, 90, "yellow"], ["f2", 20, 60, null],
      ["f3", 20, 20, "red"], ["f3", 60, 20, "green"], ["f3", 100, 60, "blue"],
      ["f4", 10, 20, "red"], ["f4", 200, 20, "green"],
    ];
    const boxes = Object.fromEntries((await items()).map((i) => [i.id, i]));
    let wrong = [];
    await waitFor(s, async () => {
      const seen = await screenColours([[400, 40], ...probes.map(([id, x, y]) => [boxes[id].x + x, boxes[id].y + y])]);
      const bare = seen.shift().slice(0, 3);
      wrong = probes.flatMap(([id, x, y, want], n) =>
        seen[n].slice(0, 3).every((c, i) => Math.abs(c - (want ? QUARTERS[want] : bare)[i]) <= 24) ? [] : [`${id} at ${x}, ${y} shows ${seen[n]} where ${want ?? "the board"} belongs`]);
      return wrong.length === 0;
    }, "the picture fills do not paint as their modes give").catch((e) => assert.fail(`${e.message}: ${wrong.join("; ")}`));
    await shoot(s, "canvas-text-path-fills");

    // The picture section: a fill's mode chosen from its labels, a cut picture back at its natural size.
    await clickBoard(800, 100);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["f2"]', "the fitted rectangle is not selected");
    const modes = await pageValue(s, `const sel = document.querySelector("[data-canvas^='page:'] [data-fill-mode]");
      if (!sel) return null; const labels = [...sel.options].map((o) => o.textContent); sel.value = "tile"; sel.dispatchEvent(new Event("change", { bubbles: true })); return labels;`);
    assert.deepEqual(modes, ["Заполнить рамку, лишнее обрезать", "Вписать целиком, останутся поля", "Кадрировать: Ctrl+перетаскивание двигает, Ctrl+колесо приближает", "Замостить повторами"]);
    await waitFor(s, async () => { const f = (await item("f2")).fill; return f.mode === "tile" && f.repeat === 3; }, "the fill did not take the tile mode");
    await clickBoard(470, 425);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["pi"]', "the cut picture is not selected");
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-picture-restore]"));
    const back = await waitFor(s, async () => { const p = await item("pi"); return p.w === 4 ? p : false; }, "the picture did not take its natural size");
    assert.deepEqual([back.x, back.y, back.w, back.h, back.cropW ?? null, back.pictureFit ?? null], [468, 423, 4, 4, null, null]);
    await clickBoard(100, 340);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["tx"]', "the text is not selected");
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-font-family]"));
    const rows = await waitFor(s, () => pageValue(s, "const l = document.querySelector('[data-font-list]'); return l ? { rows: l.querySelectorAll('[data-font-row]').length, width: l.getBoundingClientRect().width } : false;"), "the font list did not open");
    assert.ok(rows.rows >= 1 && rows.rows <= 400, `the list shows ${rows.rows} families`);
    assert.equal(rows.width, 248);
    const first = await pageValue(s, "return document.querySelector('[data-font-row]').dataset.fontRow;");
    pointer.moveTo(...Object.values(await elementAt(`[data-font-row="${first}"]`)));
    await waitFor(s, async () => (await item("tx")).font === first, "hovering does not preview the family");
    await shoot(s, "canvas-font-picker");
    key("Escape");
    await waitFor(s, async () => (await item("tx")).font === undefined, "closing the list does not end the preview");

    // The type controls: a size typed and entered, then capitals.
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-text-control='size']"));
    key("ctrl+a");
    typeText("48", 40);
    key("Return");
    await waitFor(s, async () => (await item("tx")).size === 48, "the typed size was not written");
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-text-case='upper']"));
    await waitFor(s, async () => (await item("tx")).case === "upper", "the case was not written");
    const shown = await pageValue(s, "const e = document.querySelector('[data-canvas^=\"page:\"] [data-item=\"tx\"] .cv-text'); return [getComputedStyle(e).fontSize, getComputedStyle(e).textTransform];");
    assert.deepEqual(shown, ["48px", "uppercase"]);

    // A new text on a light picture turns black once the picture's pixels are read.
    await setBoard({ v: 2, items: [{ id: "lp", type: "img", x: 100, y: 100, w: 400, h: 300, src: PNG, flip: 1, rot: 0 }] });
    await pick(["t"], "text");
    await clickBoard(250, 240);
    const made = await waitFor(s, async () => (await items()).find((i) => i.type === "text") ?? false, "no text was made on the picture");
    await waitFor(s, async () => (await item(made.id))?.color === "#000000", "the text on the light picture did not turn black");
    key("Escape");
    await waitFor(s, async () => !(await items()).some((i) => i.type === "text"), "the empty text was not let go");
  });

  test("a mask drawn with the mask pen is listed in the inspector, whose open row sets its mode and feather in the stored masks", async () => {
    await setBoard({ v: 2, items: [{ id: "mt", type: "rect", x: 100, y: 100, w: 300, h: 200, fill: { on: true, color: "#4C8DFF", opacity: 1 } }] });
    await setView({ x: 0, y: 0, k: 1 });
    key("g");
    await waitFor(s, async () => (await tool()).startsWith("mask:"), "G did not take a mask tool");
    for (let n = 0; n < 5 && (await tool()) !== "mask:pen"; n += 1) {
      const was = await tool();
      key("g");
      await waitFor(s, async () => (await tool()) !== was, "G did not go on to the next mask tool");
    }
    assert.equal(await tool(), "mask:pen");
    await clickBoard(250, 200);
    await waitFor(s, async () => (await hook("return c.state().maskTarget;")) === "mt", "the rectangle did not become the mask's target");
    const outline = [[150, 140], [350, 150], [300, 260]];
    for (const [n, [x, y]] of outline.entries()) {
      await clickBoard(x, y);
      await waitFor(s, async () => ((await hook("return c.state().maskNodes;")) === n + 1), `the pen did not place node ${n + 1}`);
    }
    await clickBoard(...outline[0]);
    const drawn = await waitFor(s, async () => (await item("mt")).masks?.length === 1 ? (await item("mt")).masks[0] : false, "closing the outline made no mask");
    assert.deepEqual([drawn.kind, drawn.mode, drawn.open ?? false, drawn.nodes.length], ["pen", "add", false, 3]);

    await toggleInspector(true);
    const row = `[data-layer-mask='${drawn.id}']`;
    await waitFor(s, () => pageValue(s, "const e = document.querySelector(arguments[0]); return e ? e.textContent : false;", inInspector(`${row} [data-mask-summary]`)).then((t) => t === "Сложение"), "the mask's row does not sum up its mode");
    await pressInInspector(`${row} [data-mask-name]`);
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", inInspector(`${row} [data-mask-details]`)), "the row did not open");
    await pressInInspector(`${row} [data-mask-mode='sub']`);
    await waitFor(s, async () => (await item("mt")).masks[0].mode === "sub", "the mode button did not set the mode");
    await pressInInspector(`${row} [data-field='mask-feather'] .cv-num__value`);
    await waitFor(s, () => pageValue(s, "return document.activeElement === document.querySelector(arguments[0]);", inInspector(`${row} [data-field='mask-feather'] input`)), "the feather field did not take the typing");
    key("ctrl+a");
    typeText("12.5", 40);
    key("Return");
    await waitFor(s, async () => storedBoard().items.find((i) => i.id === "mt")?.masks?.[0]?.feather === 12.5, "the typed feather was not stored");
    const stored = storedBoard().items.find((i) => i.id === "mt").masks;
    assert.equal(stored.length, 1);
    assert.deepEqual([stored[0].id, stored[0].mode, stored[0].feather, stored[0].on, stored[0].nodes.length], [drawn.id, "sub", 12.5, true, 3]);
    await waitFor(s, () => pageValue(s, "const e = document.querySelector(arguments[0]); return e ? e.textContent : false;", inInspector(`${row} [data-mask-summary]`)).then((t) => t === "растушёвка 13"), "the row does not sum up its feather");
    await shoot(s, "canvas-mask-row");
    await toggleInspector(false);
  });

  test("the layers panel's search narrows its rows, and a row dragged to the list's bottom edge scrolls it and lands where it is let go", async () => {
    const n = 120;
    await setBoard({ v: 2, items: Array.from({ length: n }, (_, i) => ({ id: `r${i}`, type: "rect", name: `Слой ${i}`, x: (i % 12) * 70, y: Math.floor(i / 12) * 50, w: 60, h: 40, fill: { on: true, color: "#4C8DFF", opacity: 1 } })) });
    await setView({ x: 0, y: 0, k: 1 });
    const wasOpen = await pageValue(s, "return !!document.querySelector('[data-canvas^=\"page:\"] [data-outliner]');");
    if (!wasOpen) {
      await clickBoard(1200, 700);
      key("bracketleft");
    }
    const list = "[data-canvas^='page:'] [data-layer-rows]";
    const drawnRows = () => pageValue(s, "return [...document.querySelectorAll(arguments[0] + ' [data-row]')].map((e) => e.dataset.row);", list);
    await waitFor(s, async () => (await drawnRows())[0] === `r${n - 1}`, "the layers panel did not list the board");

    await pointer.clickChained(await elementAt(`${list} [data-layer-search]`));
    await typeSeen(`${list} [data-layer-search]`, "Слой 7");
    await waitFor(s, async () => JSON.stringify(await drawnRows()) === JSON.stringify(["r79", "r78", "r77", "r76", "r75", "r74", "r73", "r72", "r71", "r70", "r7"]), "the search did not narrow the rows");
    key("Escape");
    await waitFor(s, async () => (await drawnRows()).length > 20, "Escape did not clear the search");

    const box = await pageValue(s, "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, top: r.top, bottom: r.bottom };", list);
    const from = await elementAt(`${list} [data-row='r${n - 1}'] .cv-row__name`);
    pointer.moveTo(from.x, from.y);
    await sleep(50);
    pointer.down();
    for (let i = 1; i <= 5; i += 1) {
      pointer.moveTo(from.x, from.y + ((win.y + box.bottom - 6 - from.y) * i) / 5);
      await sleep(40);
    }
    const scrolled = () => pageValue(s, "return document.querySelector(arguments[0]).scrollTop;", list);
    await waitFor(s, async () => (await scrolled()) > 400, "holding the row at the list's bottom edge did not scroll it");
    // Away from the edge the list holds still; then over the lower half of the row in its middle, the mark shows where it goes.
    const middle = (box.top + box.bottom) / 2;
    pointer.moveTo(win.x + box.x, win.y + middle);
    await sleep(100);
    let last = -1;
    await waitFor(s, async () => { const now = await scrolled(); const held = now === last; last = now; return held; }, "the list went on scrolling away from its edge");
    const still = last;
    const onto = await pageValue(s, "const e = document.elementFromPoint(arguments[0], arguments[1]).closest('[data-row]'); const r = e.getBoundingClientRect(); return { id: e.dataset.row, y: r.bottom - 5 };", box.x, middle);
    pointer.moveTo(win.x + box.x, win.y + onto.y);
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(`[data-row='${arguments[0]}'].cv-row--drop-below`);", onto.id), "the drop mark is not under the row the pointer is on");
    pointer.up();
    const order = () => storedBoard().items.map((i) => i.id);
    await waitFor(s, async () => order().indexOf(`r${n - 1}`) === order().indexOf(onto.id) - 1, `the dragged row did not land under ${onto.id}`);
    assert.equal(await scrolled(), still, "the drop scrolled the list");
    assert.equal(order().length, n);
    assert.equal(await pageValue(s, "return String(getSelection());"), "", "the drag selected the names it passed");
    await shoot(s, "canvas-layers-dragged");
    if (!wasOpen) key("bracketleft");
  });

  test("a mask row dragged by its grip above the first takes its place in the stored masks, and one undo puts it back", async () => {
    const mask = (id, name, x0) => ({ id, name, kind: "rect", nodes: corners(x0, 20, x0 + 100, 160), mode: "add", feather: 0, expand: 0, round: 0, on: true });
    await setBoard({ v: 2, items: [{ id: "mo", type: "rect", x: 100, y: 100, w: 300, h: 200, fill: { on: true, color: "#4C8DFF", opacity: 1 }, masks: [mask("ma", "Небо", 20), mask("mb", "Вода", 160)] }] });
    await setView({ x: 0, y: 0, k: 1 });
    await takeKeys(["mo"]);
    await toggleInspector(true);
    const order = () => hook("return c.doc().items.find((i) => i.id === 'mo').masks.map((m) => m.id);");
    const rows = () => pageValue(s, "return [...document.querySelectorAll(arguments[0])].map((e) => e.dataset.layerMask);", inInspector("[data-layer-mask]"));
    await waitFor(s, async () => JSON.stringify(await rows()) === '["ma","mb"]', "the inspector does not list both masks in order");
    await pageValue(s, "document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });", inInspector("[data-layer-mask='ma']"));
    const from = await elementAt(inInspector("[data-layer-mask='mb'] [data-mask-grip]"));
    // Into the upper part of the first row's head.
    const head = await pageValue(s, "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 4 };", inInspector("[data-layer-mask='ma'] .cv-fxrow__head"));
    await drag(from, { x: win.x + head.x, y: win.y + head.y });
    await waitFor(s, async () => JSON.stringify(storedBoard().items.find((i) => i.id === "mo")?.masks?.map((m) => m.id)) === '["mb","ma"]', "the dragged row's order was not stored");
    await waitFor(s, async () => JSON.stringify(await rows()) === '["mb","ma"]', "the rows do not show the new order");
    const moved = storedBoard().items.find((i) => i.id === "mo").masks;
    assert.deepEqual(moved.map((m) => [m.name, m.nodes[0].x]), [["Вода", 160], ["Небо", 20]], "the masks changed more than their order");
    await toggleInspector(false);
    await takeKeys(["mo"]);
    key("ctrl+z");
    await waitFor(s, async () => JSON.stringify(await order()) === '["ma","mb"]', "one undo did not put the order back");
    await waitFor(s, async () => JSON.stringify(storedBoard().items.find((i) => i.id === "mo")?.masks?.map((m) => m.id)) === '["ma","mb"]', "the undone order was not stored");
  });

  test("Ctrl on a handle crops a picture with its edges taking the picture's own, and keeps a picture fill where it is", async () => {
    await setBoard({ v: 2, items: [
      // The whole picture spans 150..350 × 120..240; the box shows 200..300 × 150..210 of it.
      { id: "pc", type: "img", x: 200, y: 150, w: 100, h: 60, src: PNG, flip: 1, rot: 0, cropW: 200, cropH: 120, cropOx: -50, cropOy: -30, pictureFit: "crop" },
      // The square picture covers the 200 × 100 box drawn 200 × 200, over 300..500 on y.
      { id: "pf", type: "rect", x: 200, y: 350, w: 200, h: 100, fill: { on: true, type: "picture", src: PNG, mode: "fill", scale: 1, ox: 0, oy: 0 } },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    const byHandle = async (h, dx, dy) => {
      const from = await elementAt(`[data-canvas^='page:'] [data-handle="${h}"]`);
      await drag(from, { x: from.x + dx, y: from.y + dy }, ["ctrl"]);
    };
    const crop = (i) => [i.x, i.y, i.w, i.h, i.cropW, i.cropH, i.cropOx, i.cropOy];
    await clickBoard(250, 180);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["pc"]', "the picture is not selected");
    // 5 units short of the picture's right edge: within the 7 screen pixels, so the edge takes it.
    await byHandle("e", 45, 0);
    await waitFor(s, async () => JSON.stringify(crop(await item("pc"))) === JSON.stringify([200, 150, 150, 60, 200, 120, -50, -30]), "the right edge did not take the picture's edge");
    await byHandle("n", 0, -25);
    await waitFor(s, async () => JSON.stringify(crop(await item("pc"))) === JSON.stringify([200, 120, 150, 90, 200, 120, -50, 0]), "the top edge did not take the picture's edge");
    // Beyond the picture the box stops at its edge: a crop never shows empty space.
    await byHandle("w", -80, 0);
    await waitFor(s, async () => JSON.stringify(crop(await item("pc"))) === JSON.stringify([150, 120, 200, 90, 200, 120, 0, 0]), "the left edge went past the picture");
    key("ctrl+z");
    await waitFor(s, async () => (await item("pc")).x === 200, "undo does not take the crop back in one step");

    await clickBoard(300, 400);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["pf"]', "the filled rectangle is not selected");
    // The fill is measured once the picture's size is known.
    await waitFor(s, () => pageValue(s, "const e = document.querySelector('[data-canvas^=\"page:\"] [data-item=\"pf\"] pattern image'); return !!e && e.getAttribute('height') === '200';"), "the fill's picture has not loaded");
    await byHandle("s", 0, 45);
    const grown = await waitFor(s, async () => { const f = await item("pf"); return f.h !== 100 ? f : false; }, "the Ctrl resize did not change the box");
    assert.deepEqual([grown.y, grown.h, grown.fill.scale, grown.fill.ox, grown.fill.oy], [350, 150, 1, 0, -25], "the bottom edge should take the picture's edge and the picture stay put");
    await byHandle("e", -100, 0);
    const narrowed = await waitFor(s, async () => { const f = await item("pf"); return f.w !== 200 ? f : false; }, "the second Ctrl resize did not change the box");
    assert.deepEqual([narrowed.x, narrowed.w, narrowed.h, narrowed.fill.scale, narrowed.fill.ox, narrowed.fill.oy], [200, 100, 150, 1.33, 50, -25], "a narrower box keeps the drawn size by a larger scale");
    // The picture did not move: the box's left half shows the picture's left quarters.
    const [top, bottom] = await screenColours([[250, 360], [250, 470]]);
    assert.ok(top.slice(0, 3).every((c, i) => Math.abs(c - QUARTERS.red[i]) <= 24), `the top left shows ${top}`);
    assert.ok(bottom.slice(0, 3).every((c, i) => Math.abs(c - QUARTERS.blue[i]) <= 24), `the bottom left shows ${bottom}`);
    await shoot(s, "canvas-crop-fill-resize");
  });

  test("the layers panel lists the tree and hides into the store; adjustment layers change one layer or all below in their frame", async () => {
    const solid = (color) => ({ on: true, color, opacity: 1 });
    await setBoard({ v: 2, items: [
      { id: "fa", type: "frame", name: "Кадр", x: 60, y: 60, w: 500, h: 220, fill: solid("#202020"), stroke: { on: false, color: "#000000", opacity: 1, width: 1 } },
      { id: "ra", type: "rect", name: "Красный", parentId: "fa", x: 80, y: 90, w: 140, h: 160, fill: solid("#E03C3C") },
      { id: "gr", type: "group", name: "Группа", parentId: "fa", x: 240, y: 90 },
      { id: "gb", type: "rect", name: "Синий", parentId: "gr", x: 240, y: 90, w: 140, h: 160, fill: solid("#3C64E0") },
      { id: "rg", type: "rect", name: "Зелёный", parentId: "fa", x: 400, y: 90, w: 140, h: 160, fill: solid("#3CC864") },
      { id: "aj", type: "adjust", name: "Коррекция", parentId: "fa", x: 400, y: 90, w: 0, h: 0, scope: "one", adjust: { saturation: -1 }, effects: [] },
      { id: "out", type: "rect", name: "Снаружи", x: 600, y: 90, w: 120, h: 160, fill: solid("#E0C83C") },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(900, 520);
    key("bracketleft");
    const rows = () => pageValue(s, "return [...document.querySelectorAll('[data-canvas^=\"page:\"] [data-row]')].map((e) => e.dataset.row + ':' + e.dataset.rowkind);");
    const listed = await waitFor(s, async () => ((await rows()).length === 7 ? rows() : false), "the layers panel did not list the board");
    assert.deepEqual(listed, ["out:rect", "fa:frame", "aj:adjust", "rg:rect", "gr:group", "gb:rect", "ra:rect"]);

    const grey = (c) => Math.max(...c.slice(0, 3)) - Math.min(...c.slice(0, 3)) < 16;
    const centres = { ra: [150, 170], gb: [310, 170], rg: [470, 170], out: [660, 170] };
    const looks = async () => {
      const seen = await screenColours(Object.values(centres));
      return Object.fromEntries(Object.keys(centres).map((id, n) => [id, grey(seen[n]) ? "grey" : "colour"]));
    };
    let seen;
    await waitFor(s, async () => ((seen = await looks()), seen.rg === "grey" && seen.ra === "colour" && seen.gb === "colour" && seen.out === "colour"), "scope «one» does not grey only the layer right below")
      .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    await shoot(s, "canvas-layers-panel");

    // The adjustment layer picked in the panel, its scope switched in the inspector.
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-row='aj'] .cv-row__name"));
    await waitFor(s, async () => JSON.stringify(await selection()) === '["aj"]', "a click on the row does not select the layer");
    key("bracketright");
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-inspector] [data-scope='all']"));
    await waitFor(s, async () => (await item("aj")).scope === "all", "the scope was not written");
    await waitFor(s, async () => ((seen = await looks()), seen.rg === "grey" && seen.ra === "grey" && seen.gb === "grey" && seen.out === "colour"), "scope «all» does not grey everything below it in its frame only")
      .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-inspector] [data-add-correction]"));
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-correction-menu] [data-offer='curves']"));
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-canvas^=\"page:\"] [data-inspector] [data-curves=\"rgb\"]');"), "the curves editor did not open");
    await shoot(s, "canvas-inspector-curves");

    // Hiding a row hides the item on the board and in the stored board.
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-row-hide='ra']"));
    await waitFor(s, async () => (await item("ra")).hidden === true, "the row's eye did not hide the item");
    await waitFor(s, async () => !(await hook("return c.drawnIds();")).includes("ra"), "the hidden item is still drawn");
    await waitFor(s, async () => storedBoard().items.find((i) => i.id === "ra")?.hidden === true, "the hidden item was not stored");

    // A vector mask limits where an adjustment layer applies: here the left half of the picture below.
    await setBoard({ v: 2, items: [
      { id: "wide", type: "rect", x: 80, y: 90, w: 300, h: 160, fill: solid("#3CC864") },
      { id: "half", type: "adjust", x: 80, y: 90, w: 0, h: 0, scope: "one", adjust: { saturation: -1 }, effects: [],
        masks: [{ id: "hm", kind: "rect", nodes: corners(80, 90, 230, 250), mode: "add", feather: 0, expand: 0, round: 0, on: true }] },
    ] });
    await waitFor(s, async () => { const [l, r] = await screenColours([[120, 170], [340, 170]]); seen = { l, r }; return grey(l) && !grey(r); }, "the masked adjustment layer does not keep to its mask")
      .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    if (process.env.QN_E2E_SHOTS) {
      // The inspector of each kind, the gradient editor and the mask rows, for a look.
      await setBoard(gallery());
      await setView({ x: 0, y: 0, k: 0.8 });
      for (const id of ["fr", "in", "tx", "el", "ar", "pa", "no", "im", "mk", "vm"]) {
        await pointer.clickChained(await elementAt(`[data-canvas^='page:'] [data-row='${id}'] .cv-row__name`));
        await waitFor(s, async () => JSON.stringify(await selection()) === JSON.stringify([id]), `${id} is not selected`);
        await shoot(s, `canvas-inspector-${id}`);
      }
      const fx = (id, x, effects, extra = {}) => ({ id, type: "rect", x, y: 80, w: 120, h: 90, radius: 12, fill: solid("#4C8DFF"), effects, ...extra });
      await setBoard({ v: 2, items: [
        fx("e1", 40, [{ id: "a", type: "shadow", on: true, x: 6, y: 10, blur: 18, color: "#000000", opacity: 0.6 }]),
        fx("e2", 200, [{ id: "a", type: "innerShadow", on: true, x: 8, y: 8, blur: 12, color: "#000000", opacity: 0.8 }]),
        fx("e3", 360, [{ id: "a", type: "blur", on: true, blur: 6, clip: true }]),
        fx("e4", 520, [{ id: "a", type: "blur", on: true, blur: 6, clip: false }]),
        fx("e5", 680, [{ id: "a", type: "glow", on: true, radius: 24, intensity: 1, threshold: 0 }]),
        fx("e6", 840, [{ id: "a", type: "invert", on: true }]),
        { id: "e7", type: "img", x: 40, y: 220, w: 160, h: 160, src: PNG, flip: 1, rot: 0, adjust: { exposure: 0.3, saturation: -0.6, curves: { b: [[0, 0.2], [1, 1]] } } },
        { id: "e8", type: "img", x: 240, y: 220, w: 160, h: 160, src: PNG, flip: 1, rot: 0, adjust: { hue: { hue: [[0, 0.8], [0.2, 0.5], [1, 0.5]] } } },
      ] });
      await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-row='e2'] .cv-row__name"));
      await shoot(s, "canvas-effects");
    }
    key("bracketleft");
    key("bracketright");
    await waitFor(s, () => pageValue(s, "return !document.querySelector('[data-canvas^=\"page:\"] [data-outliner], [data-canvas^=\"page:\"] [data-inspector]');"), "the panels did not close");
  });

  test("a picture shows its background removal's result while the effect is on; without a model the button sends nothing", async () => {
    // The result is a plain blue picture, the picture's own the four quarters (red at the top left).
    const file = path.join(scratch, "cut.png");
    writePng(file, 8, 8);
    const cut = await invokeValue(s, "save_media", { base64Data: readFileSync(file).toString("base64"), ext: "png" });
    const own = PNG;
    const result = `local-media://${cut}`;
    await setBoard({ v: 2, items: [
      { id: "pic", type: "img", x: 100, y: 100, w: 160, h: 160, src: own, flip: 1, rot: 0, effects: [{ id: "efbg", type: "bgremove", on: true, model: "birefnet-general", src: result, w: 8, h: 8 }] },
      { id: "bare", type: "img", x: 320, y: 100, w: 160, h: 160, src: own, flip: 1, rot: 0 },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    await waitFor(s, async () => (await hook("return c.effects.pictureOf('pic');")) === result, "the result is not what the picture shows");
    let seen;
    const near = (c, want) => c.slice(0, 3).every((v, i) => Math.abs(v - want[i]) <= 24);
    await waitFor(s, async () => ((seen = await screenColours([[140, 140]])), near(seen[0], [40, 120, 200])), "the board does not draw the result")
      .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    await clickBoard(180, 180);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["pic"]', "the picture is not selected");
    await toggleInspector(true);
    await pressInInspector("[data-effect-on='efbg']");
    await waitFor(s, async () => (await item("pic")).effects[0].on === false, "the switch did not turn the effect off");
    assert.equal(await hook("return c.effects.pictureOf('pic');"), own);
    await waitFor(s, async () => ((seen = await screenColours([[140, 140]])), near(seen[0], QUARTERS.red)), "the board does not draw its own picture again")
      .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
    await shoot(s, "canvas-inspector-picture");

    // Without an installed model the panel says so and nothing reaches the native side.
    await clickBoard(400, 180);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["bare"]', "the second picture is not selected");
    assert.ok(await spyCommands(), "the command spy is not in place");
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-inspector] [data-add-effect]"));
    await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-effect-menu] [data-offer='bgremove']"));
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-canvas^=\"page:\"] [data-inspector] [data-no-model]');"), "the missing model is not told");
    assert.ok((await pageValue(s, "return window.__cvSent;")).includes("models_status"), "the installed models were not asked");
    assert.equal(await pageValue(s, "return document.querySelectorAll('[data-canvas^=\"page:\"] [data-bg-run]').length;"), 0);
    assert.ok(!(await pageValue(s, "return window.__cvSent;")).some((c) => c === "bg_remove" || c === "depth_map"));
    await toggleInspector(false);
  });
});
