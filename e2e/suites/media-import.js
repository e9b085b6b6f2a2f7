// Import into a task work unit from the running window: Mod+I opens the
// several-files dialog, a video is copied into "Исходники/Видео" of the
// unit's folder in the background, the mode "Ярлыки" leaves the file in
// place, and a file above the link threshold stays in place with a toast.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, truncateSync, writeFileSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, painted, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const display = { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" };
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-media-import-"));
const work = path.join(scratch, "work");
const sources = path.join(scratch, "in");
after(() => rmSync(scratch, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);

const rowOf = (session, file) =>
  pageValue(session, `return window.__qnTest.store.getState().data.media.find((r) => r.extPath === arguments[0] || r.copiedFrom === arguments[0]) ?? null;`, file);

// The root's import key, as the window receives it.
const pressImport = (session) =>
  session.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyI', key: 'i', ctrlKey: true, bubbles: true }));");

function partsUnder(dir) {
  const out = [];
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...partsUnder(p));
    else if (e.name.endsWith(".qnpart")) out.push(p);
  }
  return out;
}

describe("import into a unit from the window", { timeout: 300000 }, () => {
  const unit = unitOnDisk(work, { id: "u1", name: "Import", layout: "areas", areas: { notes: true, canvas: true } });
  const store = storageWith(path.join(scratch, "store"), unitsDocument([unit], { active: "u1", area: "canvas" }));
  const video = path.join(sources, "clip.mp4");
  const kept = path.join(sources, "kept.mp4");
  const big = path.join(sources, "big.bin");
  let program;

  before(async () => {
    mkdirSync(sources, { recursive: true });
    // One noisy second at a high rate, copied end to end ten times: a big file, cheap to make.
    const second = path.join(scratch, "second.mp4");
    for (const args of [
      ["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30,noise=alls=100:allf=t", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast",
        "-b:v", "24M", "-minrate", "24M", "-maxrate", "24M", "-bufsize", "4M", "-g", "30", "-pix_fmt", "yuv420p", second],
      ["-stream_loop", "9", "-i", second, "-c", "copy", video],
    ]) {
      const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 120000 });
      assert.equal(made.status, 0, String(made.stderr));
    }
    // A real video, since a file named as one is read before it is taken.
    const short = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "1",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", kept], { timeout: 60000 });
    assert.equal(short.status, 0, String(short.stderr));
    writeFileSync(big, "");
    truncateSync(big, 3_000_000_000);
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
  });
  after(async () => program?.stop());

  test("Mod+I copies a 30 MB H.264 video into Исходники/Видео of the unit's folder", async () => {
    const { session } = program;
    assert.ok(statSync(video).size > 20_000_000, `the video is ${statSync(video).size} bytes`);
    const beforeIds = await visibleWindows();
    await pressImport(session);
    await pickInDialog(beforeIds, video);
    const row = await until(async () => {
      const r = await rowOf(session, video);
      return r && r.copiedFrom === video ? r : null;
    }, "the copy did not finish");
    assert.equal(row.extPath, path.join(unit.root, "Исходники", "Видео", "clip.mp4"));
    assert.equal(row.copyTo, undefined);
    assert.equal(statSync(row.extPath).size, statSync(video).size);
    assert.deepEqual(partsUnder(unit.root), []);
  });

  test("with the mode Ярлыки the file stays in place", async () => {
    const { session } = program;
    await pageValue(session, `const s = window.__qnTest.store; const d = s.getState().data;
      s.getState().persist({ ...d, units: d.units.map((u) => u.id === "u1" ? { ...u, importKeep: true } : u) }); return true;`);
    const beforeIds = await visibleWindows();
    await pressImport(session);
    await pickInDialog(beforeIds, kept);
    const row = await until(() => rowOf(session, kept), "no row for the kept file");
    await sleep(1000);
    const again = await rowOf(session, kept);
    assert.equal(again.extPath, kept);
    assert.equal(again.copyTo, undefined);
    assert.equal(row.id, again.id);
    assert.ok(!existsSync(path.join(unit.root, "Исходники", "Видео", "kept.mp4")));
  });

  test("a sparse file of 3,000,000,000 bytes is linked at once with the toast", async () => {
    const { session } = program;
    await pageValue(session, `const s = window.__qnTest.store; const d = s.getState().data;
      s.getState().persist({ ...d, units: d.units.map((u) => u.id === "u1" ? { ...u, importKeep: null } : u) }); return true;`);
    const beforeIds = await visibleWindows();
    await pressImport(session);
    await pickInDialog(beforeIds, big);
    const toast = await until(
      () => session.executeScript("const e = [...document.querySelectorAll('.qn-toast')].find((x) => x.textContent.includes('Оставлен на месте')); return e ? e.textContent : null;"),
      "no toast",
      20000,
    );
    assert.match(toast, /Оставлен на месте: 2,8 ГБ/);
    assert.match(toast, /Скопировать/);
    if (process.env.QN_E2E_SHOTS) {
      // Past the toast's fade-in.
      await session.wait(() => session.executeScript("return document.getAnimations().length === 0;"), 5000).catch(() => null);
      await painted(session);
      spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", display.DISPLAY, "-frames:v", "1", process.env.QN_E2E_SHOTS], { env: display });
    }
    const row = await rowOf(session, big);
    assert.equal(row.extPath, big);
    assert.equal(row.copyTo, undefined);
  });

  test("the palette lists the files section for the unit's tab and nothing of it for another tab", async () => {
    const { session } = program;
    const labels = async () => {
      await session.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyK', key: 'k', ctrlKey: true, bubbles: true }));");
      await until(() => session.executeScript("return !!document.querySelector('[data-palette]');"), "the palette did not open", 10000);
      const found = await session.executeScript("return [...document.querySelectorAll('.qn-pal-row-label')].map((e) => e.textContent);");
      await session.executeScript("document.querySelector('.qn-pal-esc').click();");
      await until(() => session.executeScript("return !document.querySelector('[data-palette]');"), "the palette did not close", 10000);
      return found;
    };
    const withUnit = await labels();
    assert.ok(withUnit.includes("Импорт…"), JSON.stringify(withUnit));
    assert.ok(withUnit.includes("Показать папку проекта"), JSON.stringify(withUnit));
    await pageValue(session, `const s = window.__qnTest.store; const d = s.getState().data;
      s.getState().persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, activeTabId: null } } }); return true;`);
    const without = await labels();
    assert.ok(!without.includes("Импорт…"), JSON.stringify(without));
  });
});
