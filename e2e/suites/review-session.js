// A review session in the real window, as a reviewer works: an 8 s video made
// by ffmpeg, a note left at 4.00 s through the note input (its card shows the
// time, a click on it seeks back, the saved document holds it), then a brush
// stroke drawn with the real pointer at 6.00 s, which makes a note opened for
// typing, is shown again when the video stands at 6.00 s after a seek away
// and back, and goes with its note on one Ctrl+Z. Keys, the typed text and
// the drag go through the X server.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { painted, readStoredDoc, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { key, screenPointOf } from "../lib/soak.js";
import { findWindow, pointer, typeText, until as poll } from "../lib/x11.js";

const SESSION = "rs-e2e";
const VERSION = "rv-e2e";
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-session-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, ms = stretched(30000)) => poll(check, what, ms);

function makeVideo(file) {
  const made = spawnSync(
    "ffmpeg",
    ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1", file],
    { timeout: 120000 },
  );
  assert.equal(made.status, 0, String(made.stderr));
}

describe("a review session", { timeout: stretched(300000) }, () => {
  let program;
  let session;
  let win;
  let root;
  const shots = process.env.QN_E2E_SHOTS;
  const shoot = async (name) => {
    if (!shots) return;
    await painted(session);
    writeFileSync(path.join(shots, `review-${name}.png`), await session.takeScreenshot(), "base64");
  };
  const js = (body, ...args) => session.executeScript(body, ...args);
  const attr = (css, name) => js("return document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null;", css, name);
  const shownTime = () => attr("[data-fb-stage]", "data-fb-time");
  const stored = () => js(`return window.__qnTest.store.getState().data.reviews.find((r) => r.id === ${JSON.stringify(SESSION)});`);
  // The centre of an element (or a point inside it) on the screen.
  const onScreen = (css, dx, dy) => screenPointOf(session, win, css, dx, dy);
  const clickOn = async (css, dx, dy) => pointer.clickAt(await onScreen(css, dx, dy));
  const seekTo = async (seconds) => {
    const now = Number(await shownTime());
    const steps = Math.round(seconds - now);
    for (let i = 0; i < Math.abs(steps); i += 1) key(steps > 0 ? "shift+Right" : "shift+Left");
    await until(async () => (await shownTime()) === seconds.toFixed(3), `the stage did not come to ${seconds} s`);
  };

  before(async () => {
    const video = path.join(scratch, "ролик.mp4");
    makeVideo(video);
    const store = storageWith(path.join(scratch, "store"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      units: [],
      settings: { wizardDone: true, workspacesEnabled: { review: true }, ui: { feedbackAuthor: "Ревьюер" } },
      workspaces: { active: "review", docs: { tabs: [], activeTabId: null, recent: [] } },
      reviews: [{ id: SESSION, name: "Ролик", at: "2026-01-01T00:00:00.000Z", versions: [{ id: VERSION, n: 1, kind: "video", src: video, dur: 8, w: 320, h: 180 }] }],
    });
    root = store.root;
    program = await suiteProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
    win = await findWindow(program.pid(), "^QN Veduzade$");
    await until(() => js("return !!document.querySelector('[data-free-sessions]');"), "the free sessions are not offered");
    await clickOn("[data-free-sessions]");
    await until(() => js(`return !!document.querySelector('[data-fb-session="${SESSION}"]');`), "the session is not listed");
    await shoot("list");
    await clickOn(`[data-rv-open-session="${SESSION}"]`);
    await until(() => attr("[data-fb-stage]", "data-fb-stage").then((v) => v === VERSION), "the session view did not open");
    await until(() => js("const v = document.querySelector('[data-rv-video]'); return !!v && v.readyState >= 2;"), "the video did not load", stretched(60000));
    // The keys go to the page, not to a field.
    await clickOn("[data-fb-stage]", 0.5, 0.05);
  });
  after(async () => program?.stop());

  test("a note typed at 4.00 s shows its time, seeks back there and is saved", async () => {
    await seekTo(4);
    await clickOn("[data-fb-note-input]");
    await until(() => js("return document.activeElement?.matches('[data-fb-note-input]');"), "the note input did not take the focus");
    await until(async () => (await attr("[data-fb-note-input]", "placeholder")) === "Правка к моменту 00:04.00…", "the input does not name the moment");
    typeText("Правка");
    await until(() => js("return document.querySelector('[data-fb-note-input]').value === 'Правка';"), "the text was not typed");
    await clickOn("[data-fb-note-add]");
    const card = "[data-fb-note-card]";
    await until(async () => (await attr(card, "data-fb-note-time")) === "4.000", "no card at 4.000");
    assert.equal(await js("return document.querySelector('[data-fb-note-card] .qn-rv__note-text').textContent;"), "Правка");
    assert.equal(await js("return document.querySelector('[data-fb-note-card] [data-fb-note-seek]').textContent;"), "00:04.00");
    await shoot("note");

    await clickOn("[data-fb-stage]", 0.5, 0.05);
    await seekTo(7);
    await clickOn("[data-fb-note-card] [data-fb-note-seek]");
    await until(async () => (await shownTime()) === "4.000", "the card did not seek back to 4.000");

    const note = await until(() => {
      const saved = readStoredDoc(root).reviews?.find((r) => r.id === SESSION);
      return saved?.versions[0]?.comments.find((c) => c.t === 4 && c.text === "Правка") ?? null;
    }, "the note is not in kestrix.json");
    assert.equal(note.author, "Ревьюер");
  });

  test("a stroke at 6.00 s makes a note open for typing, shows again at 6.00 s and goes with it on one undo", async () => {
    await clickOn("[data-fb-stage]", 0.5, 0.05);
    await seekTo(6);
    key("b");
    await until(async () => (await attr("[data-rv-tool='brush']", "aria-pressed")) === "true", "the brush was not chosen");
    const from = await onScreen("[data-rv-draw] svg", 0.3, 0.4);
    await pointer.drag(from.x, from.y, 160, 70, 16);
    const drawn = await until(async () => {
      const s = await stored();
      const v = s?.versions[0];
      return v?.shapes.length === 1 ? v : null;
    }, "the stroke made no drawing");
    const [shape] = drawn.shapes;
    assert.equal(shape.kind, "brush");
    assert.equal(shape.t, 6);
    assert.ok(shape.pts.length > 4, `the stroke has ${shape.pts.length} points`);
    const made = drawn.comments.find((c) => c.shapeIds.includes(shape.id));
    assert.ok(made, "no note holds the drawing");
    assert.equal(made.t, 6);
    assert.equal(drawn.comments.length, 2);
    await until(() => js(`return !!document.querySelector('[data-fb-note-card="${made.id}"] [data-rv-note-editor]') && document.activeElement?.matches('[data-rv-note-editor]');`), "the new note is not open for typing");
    await shoot("stroke");

    key("Escape");
    await until(() => js("return !document.querySelector('[data-rv-note-editor]');"), "the note editor stayed open");
    await seekTo(5);
    await until(() => js(`return !document.querySelector('[data-rv-shape="${shape.id}"]');`), "the stroke is still shown at 5.000");
    await seekTo(6);
    await until(() => js(`return !!document.querySelector('[data-rv-shape="${shape.id}"] path');`), "the stroke is not shown at 6.000 again");

    key("ctrl+z");
    await until(async () => {
      const v = (await stored())?.versions[0];
      return v && v.shapes.length === 0 && v.comments.length === 1 && v.comments[0].text === "Правка";
    }, "Ctrl+Z did not take the stroke and its note in one step");
    await until(() => js(`return !document.querySelector('[data-rv-shape="${shape.id}"]') && !document.querySelector('[data-fb-note-card="${made.id}"]');`), "the stroke or its card is still shown");
    await shoot("undone");
  });
});
