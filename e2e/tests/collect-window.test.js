// "Собрать проект…" in the real window on media a user imported: clips made
// by ffmpeg dragged from another X client onto the timeline (so they are
// used) and onto the project panel (so they are only in the work), then the
// work menu's collect with each scope to a ZIP; unzip lists the files each
// scope names, and the packed work file records them by "/" paths.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, screenshot } from "../lib/session.js";
import { boxOf, dragFilesOnto, focusProgram, has, startInEditor, storageWith, workDoc } from "../lib/soak.js";
import { clickInWindow, until } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-collect-window-"));
const shots = process.env.QN_E2E_SHOTS ?? null;
const work = path.join(scratch, "Ролик");
const desk = path.join(scratch, "Рабочий стол");
mkdirSync(work, { recursive: true });
mkdirSync(desk, { recursive: true });

const ffmpeg = (...args) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 120000 });
const made = (name, ...args) => {
  const file = path.join(desk, name);
  ffmpeg(...args, file);
  return file;
};

describe("collect of imported media from the work's menu", { timeout: 600000 }, () => {
  let run;
  let s;
  let win;
  let media;

  before(async () => {
    media = {
      alpha: made("alpha.webm", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "1", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k"),
      beta: made("beta.mp4", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"),
      voice: made("voice.m4a", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000", "-t", "1", "-c:a", "aac"),
      still: made("still.png", "-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1"),
    };
    const store = storageWith(path.join(scratch, "store"), workDoc(work));
    run = await startInEditor(store, { logFile: path.join(scratch, "program.log"), coreDir: path.join(scratch, "cores") });
    s = run.session;
    win = await focusProgram(run);
  });
  after(async () => {
    await run?.stop();
    if (process.env.QN_KEEP_SCRATCH) console.log(`scratch kept: ${scratch}`);
    else rmSync(scratch, { recursive: true, force: true });
  });

  const rows = () => pageValue(s, "return window.__qnTest.store.getState().data.media.filter((r) => r.homeId === 'u1').map((r) => r.name);");
  const clips = () => pageValue(s, "return window.__qnTest.editor.timeline().clips.length;");

  test("the dragged files become the work's rows, two of them clips on the timeline", async () => {
    const lanes = await boxOf(s, "[data-lanes]", 0.2, 0.2);
    let said = await dragFilesOnto(win, lanes, [media.alpha, media.beta]);
    assert.match(said, /drop ok/, said);
    await until(async () => (await clips()) >= 2, "the clips did not land on the timeline", 120000);
    said = await dragFilesOnto(win, await boxOf(s, "[data-project-panel] .qn-pp__list", 0.5, 0.3), [media.voice, media.still]);
    assert.match(said, /drop ok/, said);
    await until(async () => (await rows()).length === 4, "the dropped files did not become rows", 120000);
    await pageValue(s, "await window.__qnTest.store.getState().flush(); return true;");
  });

  /** "Собрать проект…" of the work's menu, the scope and "Архивом .zip" chosen by real clicks; answers the archive's path. */
  const collect = async (scope, files) => {
    const click = (css) => clickInWindow(s, run.programPid, css);
    await click("[data-unit-save]");
    await until(() => has(s, "[data-unit-collect]"), "the work's menu did not open", 20000);
    await click("[data-unit-collect]");
    await until(() => has(s, "[data-collect-dialog]"), "the collect dialog did not open", 20000);
    for (const option of [scope, "zip"]) {
      await click(`[data-collect-dialog] [data-collect-option="${option}"]`);
      await until(() => s.executeScript(`return document.querySelector('[data-collect-option="${option}"]').checked;`), `${option} was not chosen`, 10000);
    }
    // The weighing follows the last change: waited for until it counts what the scope names.
    const weight = () => s.executeScript("return document.querySelector('[data-collect-weight]')?.textContent ?? '';");
    await until(async () => (await weight()).startsWith(`Файлов: ${files},`), `the weighing does not count ${files} files`, 30000)
      .catch(async (e) => { throw new Error(`${e.message}: it reads «${await weight()}»`); });
    await until(() => s.executeScript("return !document.querySelector('[data-collect-run]').disabled;"), "«Собрать» stays disabled", 30000);
    await screenshot(shots, `collect-${scope}`);
    const before = new Set(readdirSync(scratch));
    await click("[data-collect-run]");
    const state = await until(() => s.executeScript("const d = document.querySelector('[data-collect-dialog]'); const st = d?.dataset.collectState; return st === 'done' || st === 'error' || st === 'cancelled' ? st : null;"), "the collect did not end", 120000);
    const summary = await s.executeScript("return document.querySelector('[data-collect-summary]')?.textContent ?? '';");
    await screenshot(shots, `collect-${scope}-done`);
    assert.equal(state, "done", summary);
    await click(".qn-modal__close");
    await until(async () => !(await has(s, "[data-collect-dialog]")), "the collect dialog did not close", 10000);
    const zips = readdirSync(scratch).filter((f) => f.endsWith(".zip") && !before.has(f));
    assert.equal(zips.length, 1, `archives made: ${zips.join(", ")}`);
    return { zip: path.join(scratch, zips[0]), summary };
  };
  const listed = (zip) => spawnSync("unzip", ["-Z1", zip], { encoding: "utf8" }).stdout.split("\n").filter((l) => l !== "");
  const mediaNames = (names) => names.filter((n) => !n.endsWith(".qnd")).map((n) => path.basename(n)).sort();

  test("collect with «Только задействованные» packs the clips on the timeline", async () => {
    const { zip, summary } = await collect("used", 2);
    assert.equal(summary, "Собрано файлов: 2");
    assert.equal(spawnSync("unzip", ["-tq", zip]).status, 0);
    const names = listed(zip);
    assert.deepEqual(mediaNames(names), ["alpha.webm", "beta.mp4"], names.join(", "));
    assert.ok(names.every((n) => n.startsWith("Ролик/")), names.join(", "));
    // The work file names only what the archive holds.
    const doc = JSON.parse(execFileSync("unzip", ["-p", zip, "Ролик/Ролик.qnd"], { encoding: "utf8" }));
    assert.deepEqual(JSON.parse(doc["media.json"]).map((r) => r.name).sort(), ["alpha.webm", "beta.mp4"], doc["media.json"]);
  });

  test("collect with «Все файлы задачи» packs every imported file, and its work file names them by «/» paths", async () => {
    const { zip } = await collect("all", 4);
    const names = listed(zip);
    assert.deepEqual(mediaNames(names), ["alpha.webm", "beta.mp4", "still.png", "voice.m4a"], names.join(", "));
    const doc = JSON.parse(execFileSync("unzip", ["-p", zip, "Ролик/Ролик.qnd"], { encoding: "utf8" }));
    const rels = JSON.parse(doc["media.json"]).map((r) => r.rel).filter(Boolean).sort();
    assert.equal(rels.length, 4, doc["media.json"]);
    for (const rel of rels) {
      assert.ok(!rel.includes("\\"), rel);
      assert.ok(names.includes(`Ролик/${rel}`), `${rel} is not in the archive: ${names.join(", ")}`);
    }
  });
});
