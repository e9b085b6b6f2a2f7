// The editor's compositions and sources in the real window on a temporary
// storage root: "+" with "Квадрат 1:1" makes a square composition, tabs are
// reordered by dragging and the last one closed leaves the empty state; the
// import button's real dialog brings a generated clip in as a source whose
// peaks and audio copy arrive without an undo step; three frames become one
// sequence with its proxy; interpreting at 50 fps halves the duration and
// "Сбросить" brings it back; a composition copied in one task and pasted
// into another brings its file through "Файлы из другой задачи".
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, suiteProgram, storageWith, waitForBridge, screenshot } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-media-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const work2 = path.join(scratch, "work2");
const work3 = path.join(scratch, "work3");
const input = path.join(scratch, "in");
const clip = path.join(input, "clip.mp4");
const frames = [1, 2, 3].map((n) => path.join(input, `shot_00${n}.png`));
const shots = process.env.QN_SHOTS ?? "";

const doc = {
  schemaVersion: 19,
  tasks: [
    { id: "k1", title: "Монтаж", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] },
    { id: "k2", title: "Другая", status: "todo", originalPath: work2, tabs: [{ id: "p2", name: "Монтаж 1", type: "edit", content: "" }] },
  ],
  notes: [],
  // A work with its own project panel.
  units: [{ id: "u3", name: "Ролик", root: work3, at: "2026-01-01T00:00:00.000Z", areas: { edit: true }, items: [], bins: [], tabs: [{ id: "p3", name: "Монтаж 1", type: "edit", content: "" }] }],
  media: [],
  settings: { wizardDone: true },
  workspaces: {
    active: "edit",
    docs: { tabs: [...["k1", "k2"].map((id) => ({ id: `t-${id}`, kind: "task", objectId: id, pageTabId: null })), { id: "t-u3", kind: "unit", objectId: "u3", pageTabId: null }], activeTabId: "t-k1", recent: [] },
  },
};

const project = (session) => pageValue(session, "return window.__qnTest.editor.project();");
const showTab = (session, id) =>
  pageValue(session, `const s = window.__qnTest.store.getState(); const d = s.data;
    s.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, activeTabId: ${JSON.stringify(id)} } } }); return true;`);
const shownEditor = (session) => session.executeScript("return document.querySelector('[data-editor]')?.getAttribute('data-editor') ?? null;");
const has = (session, css) => session.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
const click = (session, css) => session.executeScript(`document.querySelector(${JSON.stringify(css)}).click(); return true;`);
// The window is given a moment to paint before a screenshot.
const shot = (name) => screenshot(shots, name);

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 120000 });
  assert.equal(made.status, 0, String(made.stderr));
}

describe("editor compositions and sources", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(work2, { recursive: true });
    mkdirSync(work3, { recursive: true });
    mkdirSync(input, { recursive: true });
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip]);
    frames.forEach((f, i) => ffmpeg(["-f", "lavfi", "-i", `color=c=0x${["cc3333", "33cc33", "3333cc"][i]}:size=320x180`, "-frames:v", "1", f]));
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => has(program.session, "[data-editor-no-comp]"), "the empty editor did not show");
    await shot("empty-state");
  });
  after(async () => program?.stop());

  test("“+” with Квадрат 1:1 and ОК makes an active 1080×1080 composition", async () => {
    const { session } = program;
    await click(session, "[data-comp-new]");
    await until(() => has(session, "[data-comp-dialog='create']"), "the settings dialog did not open");
    await shot("dialog-main");
    for (const tab of ["more", "color"]) {
      await click(session, `[data-comp-dialog-tab='${tab}']`);
      await until(() => has(session, `[data-comp-tab-shown='${tab}']`), `the ${tab} tab did not show`);
      await shot(`dialog-${tab}`);
    }
    await click(session, "[data-comp-dialog-tab='main']");
    const select = await session.findElement({ css: "[data-comp-preset]" });
    await select.click();
    await (await session.findElement({ css: "[data-comp-preset] option[value='b:sq']" })).click();
    await until(async () => (await session.executeScript("return document.querySelector('[data-comp-ratio]').textContent;")).startsWith("1:1"), "the preset was not taken");
    await click(session, "[data-comp-ok]");
    const p = await until(async () => {
      const now = await project(session);
      return now.timelines.length === 1 ? now : null;
    }, "no composition was made");
    const comp = p.timelines[0];
    assert.deepEqual([comp.w, comp.h, p.activeId, p.openComps], [1080, 1080, comp.id, [comp.id]]);
    await until(() => has(session, `[data-comp-tab='${comp.id}'][data-active]`), "its tab is not active");
  });

  test("the import button's dialog brings the clip in; its peaks and audio copy come without an undo step", async () => {
    const { session } = program;
    const beforeIds = await visibleWindows();
    await click(session, "[data-pp-import], [data-editor-import]");
    await pickInDialog(beforeIds, clip);
    await until(async () => (await pageValue(session, "return window.__qnTest.editor.seenJobCards();")).includes("clip.mp4"), "no job card for the clip appeared");
    const src = await until(async () => (await project(session)).sources.find((s) => s.kind === "media") ?? null, "no source was made");
    assert.equal(src.w, 640);
    assert.equal(src.h, 360);
    assert.equal(src.fps, 25);
    assert.ok(Math.abs(src.duration - 3) < 0.1, `duration ${src.duration}`);
    assert.equal(src.hasAudio, true);
    await until(async () => !(await has(session, "[data-job-card]")), "the job card did not go");
    const done = await until(async () => {
      const s = (await project(session)).sources.find((x) => x.id === src.id);
      return s?.peaks && s.aproxy ? s : null;
    }, "peaks and the audio copy did not arrive", 120000);
    assert.equal(done.peaks.length, 64);
    assert.match(done.aproxy, /_proxies[\\/].*\.m4a$/);
    assert.ok(existsSync(done.aproxy));
    await shot("project-sources");
    // The import was one step; undo takes the source away, redo brings it back with its results.
    await pageValue(session, "return window.__qnTest.editor.undo();");
    assert.equal((await project(session)).sources.some((s) => s.id === src.id), false);
    await pageValue(session, "return window.__qnTest.editor.redo();");
    const back = (await project(session)).sources.find((s) => s.id === src.id);
    assert.equal(back.peaks.length, 64);
    assert.equal(back.aproxy, done.aproxy);
  });

  test("three PNG frames import as one sequence “shot” with its proxy", async () => {
    const { session } = program;
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", frames);
    await until(() => has(session, "[data-seq-dialog]"), "the sequence question did not come");
    await click(session, "[data-seq-ok]");
    await until(() => has(session, "[data-job-card]"), "the sequence's job card did not show");
    await shot("job-card");
    const seq = await until(async () => (await project(session)).sources.find((s) => s.kind === "seq" && s.proxy) ?? null, "the sequence did not arrive", 120000);
    assert.equal(seq.name, "shot");
    assert.equal(seq.seq.count, 3);
    await shot("project-sequence");
  });

  test("interpreting at 50 fps halves the duration and Сбросить brings it back", async () => {
    const { session } = program;
    const src = (await project(session)).sources.find((s) => s.kind === "media");
    assert.equal(await pageValue(session, "return window.__qnTest.editor.interpret(arguments[0], 50);", src.id), true);
    const i = (await project(session)).sources.find((s) => s.id === src.id);
    assert.ok(Math.abs(i.duration - src.duration / 2) < 0.05, `duration ${i.duration}`);
    assert.equal(i.interp.fps, 50);
    assert.notEqual(i.mediaId, src.mediaId);
    assert.equal(await pageValue(session, "return window.__qnTest.editor.resetSource(arguments[0]);", src.id), true);
    const r = (await project(session)).sources.find((s) => s.id === src.id);
    assert.deepEqual([r.mediaId, r.duration, r.interp], [src.mediaId, src.duration, undefined]);
  });

  test("dragging a tab reorders openComps; closing the last tab shows the empty state", async () => {
    const { session } = program;
    await pageValue(session, "return window.__qnTest.editor.run('createComposition');");
    const p = await project(session);
    assert.equal(p.openComps.length, 2);
    const [first, second] = p.openComps;
    await until(() => has(session, `[data-comp-tab='${second}']`), "the new composition's tab did not show");
    const a = await session.findElement({ css: `[data-comp-tab='${first}']` });
    const b = await session.findElement({ css: `[data-comp-tab='${second}']` });
    const rb = await b.getRect();
    await session.actions({ async: true }).move({ origin: a }).press().move({ origin: a, x: 12, y: 0 }).move({ x: Math.round(rb.x + rb.width + 20), y: Math.round(rb.y + rb.height / 2) }).release().perform();
    await until(async () => (await project(session)).openComps[0] === second, "the order was not written").catch(async (e) => {
      await shot("tab-drag-failed");
      throw e;
    });
    await shot("tab-strip");
    for (const id of [first, second]) await click(session, `[data-comp-tab-close='${id}']`);
    await until(() => has(session, "[data-editor-no-comp]"), "the empty state did not show");
    const after = await project(session);
    assert.deepEqual([after.openComps, after.activeId, after.timelines.length], [[], null, 2]);
  });
  test("a composition copied in one task and pasted into another brings its file through “Файлы из другой задачи”", async () => {
    const { session } = program;
    const first = (await project(session)).timelines[0].id;
    await pageValue(session, "return window.__qnTest.editor.run('openComposition', arguments[0]);", first);
    const p = await project(session);
    const src = p.sources.find((s) => s.kind === "media");
    const comp = p.timelines.find((c) => c.id === p.activeId);
    const track = comp.tracks.find((t) => t.kind === "video");
    assert.equal((await pageValue(session, "return window.__qnTest.editor.run('addMaterial', arguments[0], arguments[1], 0);", src.id, track.id)).ok, true);
    assert.equal(await pageValue(session, "return window.__qnTest.editor.copyComp(arguments[0]);", comp.id), true);
    await showTab(session, "t-k2");
    await until(async () => (await shownEditor(session)) === "k2:p2", "the other task's editor did not show");
    await session.executeScript("window.__qnTest.editor.pasteComp(); return true;");
    await until(() => has(session, "[data-files-dialog]"), "the files dialog did not open");
    await shot("files-dialog");
    await click(session, "[data-files-ok]");
    const pasted = await until(async () => {
      const q = await project(session);
      return q.timelines.length === 1 && q.timelines[0].clips.length > 0 ? q : null;
    }, "the composition was not pasted");
    const clipSrc = pasted.sources.find((s) => s.id === pasted.timelines[0].clips[0].sourceId);
    assert.notEqual(clipSrc.mediaId, src.mediaId);
    const row = await pageValue(session, "return window.__qnTest.store.getState().data.media.find((m) => m.id === arguments[0]) ?? null;", clipSrc.mediaId);
    assert.equal(row.projectId, "k2");
    assert.equal(pasted.timelines[0].name, comp.name);
    await showTab(session, "t-k1");
    await until(async () => (await shownEditor(session)) === "k1:p1", "the first task's editor did not come back");
  });

  test("a work's project panel: solids at the composition's size, a sequence's first frame as its tile, the composition's menu", async () => {
    const { session } = program;
    // The clip placed in the previous test may still ask about its format.
    if (await has(session, "[data-fmt-answer='keep']")) await click(session, "[data-fmt-answer='keep']");
    await showTab(session, "t-u3");
    await until(async () => (await shownEditor(session)) === "u3:p3", "the work's editor did not show");
    await pageValue(session, "return window.__qnTest.editor.run('createComposition');");
    const comp = await until(async () => (await project(session)).timelines[0] ?? null, "no composition was made");
    await until(() => has(session, "[data-project-panel='u3'] [data-pp-new-solid]"), "the panel has no solid button");
    await click(session, "[data-pp-new-solid]");
    const solid = await until(
      () => pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u3').items.find((i) => i.kind === 'solid') ?? null;"),
      "no solid was made",
    );
    assert.deepEqual([solid.w, solid.h], [comp.w, comp.h]);
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", frames);
    await until(() => has(session, "[data-seq-dialog]"), "the sequence question did not come");
    await click(session, "[data-seq-ok]");
    const seq = await until(async () => (await project(session)).sources.find((s) => s.kind === "seq" && s.proxy) ?? null, "the sequence did not arrive", 120000);
    if (await has(session, "[data-pp-view-toggle='grid']")) await click(session, "[data-pp-view-toggle='grid']");
    const picture = `[data-pp-item='seq:${seq.id}'] img[data-pp-picture]`;
    await until(() => session.executeScript(`const i = document.querySelector(${JSON.stringify(picture)}); return !!i && i.complete && i.naturalWidth === 320;`), "the sequence's first frame did not show");
    await shot("project-grid");
    await session.executeScript(
      `const el = document.querySelector("[data-pp-item='comp:${comp.id}']"); const r = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 10 })); return true;`,
    );
    await until(() => has(session, "[data-context-menu] [data-menu-item='export']"), "the composition's menu did not open");
    await shot("comp-item-menu");
    await click(session, "[data-pp-view-toggle='list']");
    await showTab(session, "t-k1");
    // The suite ends on the first task's editor with its clip's elements past their opening: a page left while
    // an element's player still opens its file can hang the web view's main thread in the player's teardown.
    await until(async () => (await shownEditor(session)) === "k1:p1", "the first task's editor did not come back");
    await until(() => session.executeScript(`const all = [...document.querySelectorAll("[data-viewer] video, [data-viewer] audio")];
      return all.length > 0 && all.every((m) => m.readyState >= 1 || m.error !== null);`), "the clip's elements did not open their files");
  });
});
