// The export as a video maker meets it in the real window, with media made by
// ffmpeg: the dialog offers no hardware encoder the machine cannot run and
// the export tries none (bench/gpu-export-bench.js times such an export
// against its own encode run by hand); the GPU export's fall-back names the
// clip and the effect, and it gives the same sound as the normal export; in
// composition mode the export button opens the dialog.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { childRunsDuring } from "../lib/deliver.js";
import { pageValue, recordToasts, screenshot, startProgram, storageWith, stretched, toastsRaised, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pointer, until as poll, xdotool } from "../lib/x11.js";
import { engineSwitches } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-export-road-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 120000) => poll(check, what, stretched(timeoutMs));
const work = path.join(scratch, "work");
const clipFile = path.join(scratch, "in", "film.mp4");
const voiceFile = path.join(scratch, "in", "voice.wav");
const shots = process.env.QN_SHOTS ?? path.join(scratch, "shots");
// What the roads are chosen by does not hang on the frame size: a small one keeps the exports short.
const [W, H] = [640, 360];

const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Ролик", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};
const track = (id, kind, name) => ({ id, kind, name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });
const comp = (id, name, clips, extra = {}) => ({
  id, name, fps: 25, w: W, h: H, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: null,
  tracks: [track("v1", "video", "Видео 1"), track("a1", "audio", "Аудио 1")], clips, transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null,
  shutterAngle: 180, shutterPhase: -90, ...extra,
});

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 180000 });
  assert.equal(made.status, 0, String(made.stderr));
}
const audioOf = (file) =>
  String(spawnSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,channels,sample_rate", "-of", "csv=p=0", file]).stdout).trim();

describe("exports on a machine without a graphics card", { timeout: stretched(1200000) }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  const exportDir = path.join(store.root, "files", "_export");
  let program;
  let session;
  let win;
  const project = () => pageValue(session, "return window.__qnTest.editor.project();");
  const has = (css) => session.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
  const attr = (css, name) => session.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
  const textOf = (css) => session.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null;`);
  const activate = (id) => pageValue(session, "return window.__qnTest.editor.run('openComposition', arguments[0]);", id);
  /** A real click through the X server in the middle of the element. */
  const click = async (css) => {
    const box = await session.executeScript(`const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;`, css);
    assert.ok(box, `no ${css} to click`);
    const { x, y } = geometry(win);
    await pointer.clickAt({ x: x + box.x, y: y + box.y });
  };
  const switches = (patch) => engineSwitches(session, patch);
  const openDialog = async () => {
    // The first real click after the start may only give the window the focus.
    for (let tries = 0; !(await has("[data-deliver='idle']")) && tries < 3; tries++) {
      await click("[data-editor-export]");
      await poll(() => has("[data-deliver='idle']"), "the dialog", stretched(10000)).catch(() => false);
    }
    await until(() => has("[data-deliver='idle']"), "the export button did not open the dialog");
    // The encoder status has arrived once the hardware row tells what the trial encodes found.
    await until(async () => (await attr("[data-deliver-start]", "disabled")) === null && (await has("[data-deliver-hw]")), "the dialog did not learn the encoders", 60000);
  };
  const exportNow = async () => {
    const started = Date.now();
    await click("[data-deliver-start]");
    await until(() => has("[data-deliver='done'], [data-deliver='failed']"), "the export did not end", 600000);
    const ms = Date.now() - started;
    const out = { ms, file: await attr("[data-deliver-path]", "data-deliver-path"), route: await attr("[data-deliver-path]", "data-deliver-route"), note: await textOf("[data-deliver-gpu-note]"), error: await textOf("[data-deliver-error]") };
    await click("[data-deliver-close]");
    await until(async () => !(await has("[data-deliver]")), "the dialog did not close");
    return out;
  };

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(path.dirname(clipFile), { recursive: true });
    // Stereo 48 kHz sound: neither road may change it on its own.
    ffmpeg(["-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=25`, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1",
      "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", clipFile]);
    // A voice-over in ffmpeg's default sound, mono 44.1 kHz, mixed under the film's.
    ffmpeg(["-f", "lavfi", "-i", "sine=frequency=660", "-t", "1", voiceFile]);
    mkdirSync(shots, { recursive: true });
    program = await startProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
    win = await findWindow(program.pid(), "^QN Veduzade$");
    xdotool("windowactivate", "--sync", win);
    await until(() => has("[data-editor-no-comp]"), "the empty editor did not show");
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [clipFile, voiceFile]);
    const [film, voice] = await until(async () => {
      const list = (await project()).sources;
      const found = ["film", "voice"].map((n) => list.find((s) => s.name.startsWith(n) && s.duration > 0));
      return found.every(Boolean) ? found : null;
    }, "the files did not arrive as sources");
    const p = await project();
    const timelines = [
      // A second each: the roads do not hang on the length, and the software adapter draws the GPU export's frames slowly.
      comp("c1", "Ролик", [{ id: "F", trackId: "v1", at: 0, in: 0, out: 1, sourceId: film.id, z: 0 }]),
      comp("c2", "Размытый", [{ id: "B", trackId: "v1", at: 0, in: 0, out: 1, sourceId: film.id, z: 0, effects: [{ id: "fx", type: "blur", on: true, sigma: 8 }] }]),
      comp("c3", "Звук", [{ id: "S", trackId: "v1", at: 0, in: 0, out: 1, sourceId: film.id, z: 0 }, { id: "W", trackId: "a1", at: 0.25, in: 0, out: 0.5, sourceId: voice.id, z: 0 }]),
    ];
    assert.equal(await pageValue(session, "return window.__qnTest.editor.commitProject(arguments[0]);", { ...p, timelines, openComps: ["c1", "c2", "c3"], activeId: "c1" }), true);
    await until(() => has("[data-viewer='c1']"), "the composition's viewer did not show");
  });
  after(async () => program?.stop());

  test("the dialog offers no hardware encoder and the export tries none", async () => {
    await openDialog();
    assert.equal(await has("[data-deliver-field='hw']"), false, "a hardware encoder box is offered");
    assert.equal(await attr("[data-deliver-hw]", "data-deliver-hw"), "");
    assert.equal(await textOf("[data-deliver-hw]"), "видеокарта не нашлась — считаем программно");
    await screenshot(shots, "export-dialog");
    const { result, runs } = await childRunsDuring(program.pid(), exportNow);
    assert.equal(result.error, null);
    assert.equal(result.route, "ffmpeg");
    assert.ok(runs.length > 0, "no ffmpeg run was seen");
    assert.ok(runs.every((r) => !r.args.some((a) => /_nvenc|_qsv|_amf|_videotoolbox/.test(a))), "an export tried a hardware encoder");
    // One encode writes into the export folder: no trial of another encoder went before it.
    const encodes = runs.filter((r) => path.basename(r.args[0]) === "ffmpeg" && r.args.some((a) => a.startsWith(exportDir)));
    assert.equal(encodes.length, 1, JSON.stringify(runs.map((r) => r.args.join(" "))));
    assert.equal(result.file, path.join(exportDir, "Ролик.mp4"));
  });

  test("an export over an earlier file asks first; no leaves the file as it was", async () => {
    const file = path.join(exportDir, "Ролик.mp4");
    const before = readFileSync(file);
    await openDialog();
    await click("[data-deliver-start]");
    await until(() => has(".qn-confirm__box"), "the export did not ask before replacing the file");
    assert.equal(await textOf(".qn-confirm__title"), "Файл «Ролик.mp4» уже есть в папке экспорта");
    await screenshot(shots, "export-replace-question");
    await click(".qn-confirm__cancel");
    await until(async () => !(await has(".qn-confirm__box")), "the question did not close");
    assert.equal(await attr("[data-deliver]", "data-deliver"), "idle");
    assert.ok(readFileSync(file).equals(before), "the earlier file changed");
    await click("[data-deliver-close]");
    await until(async () => !(await has("[data-deliver]")), "the dialog did not close");
  });

  test("five clicks on the version in the settings show the GPU export's switch", async () => {
    await pageValue(session, "window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: {} })); return true;");
    await until(() => has("[data-settings-modal]"), "the settings window did not open", 30000);
    await until(() => has("[data-app-version]"), "the settings show no version");
    assert.equal(await has("[data-engine-flag='export']"), false);
    // Five clicks within the gesture's 2 s, at the place found once, as a quick user's. A loaded machine may still
    // be laying the window out when the place is read, so the clicks miss: the user clicks again where it now is.
    for (let attempt = 1; ; attempt++) {
      const box = await session.executeScript(`const r = document.querySelector("[data-app-version]").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
      const { x, y } = geometry(win);
      pointer.moveTo(x + box.x, y + box.y);
      xdotool("click", "--repeat", 5, "--delay", 120, 1);
      try {
        await until(() => has("[data-engine-flag='export'] input"), "the version gesture showed no GPU export switch", 15000);
        break;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
    await screenshot(shots, "settings-gpu");
    xdotool("key", "--clearmodifiers", "Escape");
    await until(async () => !(await has("[data-settings-modal]")), "the settings window did not close");
  });

  test("a GPU export that falls back names the clip and the effect; both roads give the same sound", async () => {
    await until(() => session.executeScript("return !!window.__qnTest.engine"), "no engine test hook", 30000);
    const ready = await pageValue(session, "const e = window.__qnTest.engine; e.allowSoftwareAdapter(); return await e.ensureEngine(arguments[0]);", { features: { gpuEngine: { enabled: true, render: true, montage: true, export: true } } });
    assert.equal(ready.state, "ready", JSON.stringify(ready));
    await switches({ enabled: true, export: true });
    await activate("c2");
    await openDialog();
    const blurred = await exportNow();
    assert.equal(blurred.error, null);
    assert.equal(blurred.route, "ffmpeg");
    assert.equal(blurred.note, "Посчитано без экспорта движком: клип «film.mp4» — эффект «Размытие» движок пока не считает");
    await activate("c3");
    await openDialog();
    const gpu = await exportNow();
    assert.equal(gpu.route, "gpu", JSON.stringify(gpu));
    const gpuFile = path.join(scratch, "gpu.mp4");
    rmSync(gpuFile, { force: true });
    spawnSync("mv", [gpu.file, gpuFile]);
    await switches({ export: false });
    await openDialog();
    const plain = await exportNow();
    assert.equal(plain.route, "ffmpeg", JSON.stringify(plain));
    console.log(`sound of the same composition: GPU export ${audioOf(gpuFile)}, normal export ${audioOf(plain.file)}, source ${audioOf(clipFile)}`);
    assert.equal(audioOf(gpuFile), audioOf(plain.file));
  });

  test("in composition mode the export button opens the dialog, Mod+M queues once with one toast", async () => {
    await activate("c1");
    await click('[data-tl-mode="fx"]');
    await until(() => has("[data-ae-menubar]"), "composition mode did not come");
    const queued = () => pageValue(session, "return window.__qnTest.editor.project().renderQueue.length;");
    const before = await queued();
    await openDialog();
    assert.equal(await has("[data-deliver-queue]"), true, "the dialog has no queue button in composition mode");
    await screenshot(shots, "export-dialog-composition-mode");
    await click("[data-deliver-close]");
    await until(async () => !(await has("[data-deliver]")), "the dialog did not close");
    assert.equal(await queued(), before, "the export button queued the composition");
    await recordToasts(session);
    await session.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
    xdotool("key", "--clearmodifiers", "ctrl+m");
    await until(async () => (await queued()) === before + 1, "Mod+M did not queue the composition");
    await until(() => has(".qn-toast__msg"), "no toast for the queued composition");
    const shown = await session.executeScript("return [...document.querySelectorAll('.qn-toast__msg')].map((e) => e.textContent);");
    const raised = await toastsRaised(session);
    console.log(`toasts after Mod+M: raised ${JSON.stringify(raised)}, shown ${JSON.stringify(shown)}`);
    assert.equal(await queued(), before + 1);
    assert.equal(shown.filter((m) => m.includes("в очереди рендеринга")).length, 1, JSON.stringify(shown));
  });
});
