// The editor's inspector in the real window: with a solid layer selected it
// shows its transform; 150 % typed into the scale row makes `scale` 1.5; the
// position row's key button adds a key at the playhead and a second press
// removes it; an effect found through the add field lands in the clip's list
// and in the project, and undo takes it out again; a right click on a row's
// keys opens the key menu there; an audio clip's equaliser bands are edited.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { pageValue, suiteProgram, storageWith, waitForBridge, screenshot } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-inspector-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 30000) => poll(check, what, timeoutMs);
const shots = process.env.QN_SHOTS ?? "";
const shot = (name) => screenshot(shots, name);

const PROJECT = JSON.stringify({
  v: 3,
  timelines: [
    {
      id: "c1",
      name: "Композиция 1",
      tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }, { id: "a1", kind: "audio" }],
      clips: [
        { id: "s1", trackId: "v1", at: 0, in: 0, out: 5, z: 2, gen: { type: "solid", color: "#2a6f97" } },
        { id: "au1", trackId: "a1", at: 0, in: 0, out: 5, afx: [{ id: "q1", type: "eq", on: true, bands: [{ kind: "lowshelf", f: 120, g: 0, q: 0.7 }, { kind: "peaking", f: 1000, g: 0, q: 1 }] }] },
        { id: "t1", trackId: "v2", at: 0, in: 0, out: 5, z: 0, gen: { type: "text", text: "Титр", size: 96, color: "#ffffff" }, masks: [{ id: "m1", shape: "rect", mode: "add", name: "Окно", x: 0, y: 0, w: 400, h: 300 }] },
      ],
      adjust: [{ id: "adj1", above: "v1", scope: "one", at: 0, in: 0, out: 4, effects: [{ id: "e1", type: "color", exposure: 0.5 }] }],
    },
  ],
  activeId: "c1",
});

const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Инспектор", status: "todo", tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: PROJECT }] }],
  notes: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};

const clipOf = (session, id) => pageValue(session, `return window.__qnTest.editor.project().timelines[0].clips.find((c) => c.id === ${JSON.stringify(id)});`);
const select = (session, ids) => pageValue(session, `window.__qnTest.editor.select(${JSON.stringify(ids)}); return true;`);
const has = (session, css) => session.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
const click = (session, css) => session.executeScript(`document.querySelector(${JSON.stringify(css)}).click(); return true;`);

describe("the inspector", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return !!document.querySelector('[data-editor]') && !!window.__qnTest.editor;"), "the editor did not open");
  });
  after(async () => program?.stop());

  test("shows the transform of a selected solid and takes 150 % as a scale of 1.5", async () => {
    const { session } = program;
    await select(session, ["s1"]);
    await until(() => has(session, '[data-inspector="s1"] [data-prop="sxy"] input'), "the inspector did not show the transform");
    for (const row of ["xy", "sxy", "rot", "opacity"]) assert.ok(await has(session, `[data-inspector="s1"] [data-prop="${row}"]`), row);
    await shot("inspector-solid");
    const input = await session.findElement({ css: '[data-prop="sxy"] input' });
    await input.click();
    // Typed over the shown value; a chord with Ctrl would leave the key held for the digits.
    await input.sendKeys(Key.END, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, "150", Key.ENTER);
    await until(async () => (await clipOf(session, "s1")).scale === 1.5, "the scale was not stored as 1.5");
  });

  test("the position row's key button adds a key at the playhead and a second press removes it", async () => {
    const { session } = program;
    await pageValue(session, "window.__qnTest.editor.setTime(1); return true;");
    // The key goes where the shown playhead is: wait until the page has drawn the new time.
    await until(() => has(session, '[data-playhead="1.0000"]'), "the playhead did not move to 1 s");
    await click(session, '[data-prop="xy"] [data-kf-toggle]');
    await until(async () => (await clipOf(session, "s1")).kf?.x?.length === 1, "no key was added");
    const key = (await clipOf(session, "s1")).kf.x[0];
    assert.equal(key.t, 1);
    await until(() => has(session, '[data-prop="xy"] [data-kf-toggle][data-filled]'), "the key button did not show the key");
    await click(session, '[data-prop="xy"] [data-kf-toggle]');
    await until(async () => !(await clipOf(session, "s1")).kf?.x?.length, "the key was not removed");
  });

  test("an effect added through the search field appears in the list and the project; undo removes it", async () => {
    const { session } = program;
    const field = await session.findElement({ css: "[data-fx-search]" });
    await field.click();
    await field.sendKeys("размытие");
    await until(() => has(session, '[data-fx-hit="blur"]'), "the search did not offer the blur");
    await click(session, '[data-fx-hit="blur"]');
    await until(async () => (await clipOf(session, "s1")).effects?.some((e) => e.type === "blur"), "the effect was not stored");
    await until(() => has(session, '[data-inspector="s1"] [data-fx-type="blur"]'), "the effect list did not show it");
    await shot("inspector-effect");
    await pageValue(session, "return window.__qnTest.editor.undo();");
    await until(async () => !(await clipOf(session, "s1")).effects?.length, "undo did not remove the effect");
    await until(async () => !(await has(session, '[data-fx-type="blur"]')), "the list still shows the effect");
  });

  test("a title's drawing measures its text as a canvas of the page does", async () => {
    const { session } = program;
    const out = await pageValue(
      session,
      `const gen = { type: "text", text: "Привет, мир\\nвторая", size: 80, font: "Manrope Variable" };
       const made = window.__qnTest.editor.titleImage(gen, 640, 360);
       const ctx = document.createElement("canvas").getContext("2d");
       ctx.font = made.font;
       const own = gen.text.split("\\n").map((l) => ctx.measureText(l).width);
       const img = new Image();
       await new Promise((ok, fail) => { img.onload = ok; img.onerror = fail; img.src = made.url; });
       return { widths: made.widths, own, w: img.naturalWidth, h: img.naturalHeight };`,
    );
    assert.deepEqual([out.w, out.h], [640, 360]);
    assert.equal(out.widths.length, 2);
    out.widths.forEach((w, i) => assert.ok(Math.abs(w - out.own[i]) < 0.5 && w > 0, `line ${i}: ${w} against ${out.own[i]}`));
  });

  test("a title and an adjustment layer show their own sections", async () => {
    const { session } = program;
    await select(session, ["t1"]);
    await until(() => has(session, '[data-inspector="t1"] [data-inspector-section="text"]'), "the title showed no text section");
    assert.ok(await has(session, '[data-inspector="t1"] [data-mask="m1"]'));
    await shot("inspector-title");
    await select(session, ["adj1"]);
    await until(() => has(session, '[data-inspector="adj1"] [data-fx-type="color"]'), "the adjustment layer showed no effects");
    assert.equal(await has(session, '[data-inspector="adj1"] [data-inspector-section="video"]'), false);
    await shot("inspector-adjust");
  });

  test("a right click on an animated row's keys opens the key menu; an equaliser band takes a typed gain", async () => {
    const { session } = program;
    await select(session, ["s1"]);
    await pageValue(session, "window.__qnTest.editor.setTime(1); return true;");
    // The key goes where the shown playhead is: wait until the page has drawn the new time.
    await until(() => has(session, '[data-playhead="1.0000"]'), "the playhead did not move to 1 s");
    // The inspector follows the selection a frame or more after it: wait for s1's row.
    await until(() => has(session, '[data-inspector="s1"] [data-prop="xy"] [data-kf-toggle]'), "the inspector showed no position row for s1");
    await click(session, '[data-prop="xy"] [data-kf-toggle]');
    await until(async () => (await clipOf(session, "s1")).kf?.x?.some((k) => k.t === 1), "no key was added");
    // The test browser's context click also sends a left click: the event is sent as it is.
    await session.executeScript(`document.querySelector('[data-prop="xy"] .qn-rowkeys').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })); return true;`);
    await until(() => has(session, "[data-tl-menu='keys']"), "the key menu did not open");
    await shot("inspector-keymenu");
    await session.executeScript(`[...document.querySelectorAll("[data-tl-menu='keys'] [role^=menuitem]")].find((b) => b.textContent.includes("Удержание")).click(); return true;`);
    await until(async () => (await clipOf(session, "s1")).kf.x.find((k) => k.t === 1)?.ki === "hold", "the key did not become a hold key");
    await select(session, ["au1"]);
    await until(() => has(session, '[data-inspector="au1"] [data-eq-band="1"]'), "the equaliser's bands were not shown");
    const gain = (await session.findElements({ css: '[data-eq-band="1"] input' }))[1];
    await gain.click();
    await gain.sendKeys(Key.END, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, "-6", Key.ENTER);
    await until(async () => (await clipOf(session, "au1")).afx[0].bands[1].g === -6, "the band's gain was not stored");
    await shot("inspector-eq");
  });
});
