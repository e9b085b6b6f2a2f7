// Export from the editor in the real window on a temporary storage root: two
// generated clips joined by a cross dissolve under a title, with a 2 s work
// area, exported through the dialog opened by Mod+M; a frame exported as a
// picture; a composition with a nested one exported through its carrier,
// which goes away with the temporary pictures; a cancelled export leaving no
// file; a clip whose media file was removed reported as left out; two
// compositions queued in composition mode (Mod+M, and the export dialog the
// export button opens) and rendered one after another;
// a queue stopped while it renders.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { pageValue, suiteProgram, storageWith, waitForBridge, screenshot } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-export-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 120000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const input = path.join(scratch, "in");
const clipA = path.join(input, "a.mp4");
const clipB = path.join(input, "b.mp4");
const shots = process.env.QN_SHOTS ?? "";

const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Экспорт", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 120000 });
  assert.equal(made.status, 0, String(made.stderr));
}
const probe = (file, entries, stream = []) =>
  String(spawnSync("ffprobe", ["-v", "error", ...stream, "-show_entries", entries, "-of", "csv=p=0", file]).stdout).trim();
const shot = (name) => screenshot(shots, name);

const lin = (t, v) => ({ t, v, ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] });
const track = (id, kind, name) => ({ id, kind, name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });
const TRACKS = [track("v1", "video", "Видео 1"), track("v2", "video", "Видео 2"), track("a1", "audio", "Аудио 1")];
const comp = (id, name, clips, extra = {}) => ({
  id, name, fps: 25, w: 640, h: 360, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: null,
  tracks: TRACKS, clips, transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null, shutterAngle: 180, shutterPhase: -90, ...extra,
});
const title = (id, at, length, color) => ({ id, trackId: "v2", at, in: 0, out: length, z: 0, gen: { type: "text", text: "███", size: 220, color, font: "Golos Text Variable", align: "center", weight: 600, lineHeight: 1.2 } });

/** Pixels of the frame at t whose colour is near the given one, in a box around the centre. */
function near(file, t, [r, g, b]) {
  const out = spawnSync("ffmpeg", ["-v", "error", "-ss", String(t), "-i", file, "-frames:v", "1", "-vf", "crop=160:80:240:140", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 24 });
  const px = out.stdout;
  let n = 0;
  for (let i = 0; i + 2 < px.length; i += 3) if (Math.abs(px[i] - r) < 60 && Math.abs(px[i + 1] - g) < 60 && Math.abs(px[i + 2] - b) < 60) n++;
  return n;
}

describe("export from the editor", { timeout: 900000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  const exportDir = path.join(store.root, "files", "_export");
  let program;
  let session;
  const project = () => pageValue(session, "return window.__qnTest.editor.project();");
  const has = (css) => session.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
  const attr = (css, name) => session.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
  const click = (css) => session.executeScript(`document.querySelector(${JSON.stringify(css)}).click(); return true;`);
  // The choice is read back once the page has run the work the change
  // queued (the dialog's render): a second choice made before that render
  // would be undone by it.
  const choose = (field, value) =>
    session.executeAsyncScript(
      `const [field, value, done] = arguments;
       const select = () => document.querySelector("[data-deliver-field='" + field + "']");
       const s = select();
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, value);
       s.dispatchEvent(new Event("change", { bubbles: true }));
       const queued = new MessageChannel();
       queued.port1.onmessage = () => setTimeout(() => done(select()?.value ?? null), 0);
       queued.port2.postMessage(null);`,
      field,
      value,
    );
  const activate = (id) => pageValue(session, "return window.__qnTest.editor.run('openComposition', arguments[0]);", id);
  const openDialog = async () => {
    await session.actions().keyDown(Key.CONTROL).sendKeys("m").keyUp(Key.CONTROL).perform();
    await until(() => has("[data-deliver='idle']"), "Mod+M did not open the export dialog");
    await until(async () => (await attr("[data-deliver-start]", "disabled")) === null, "the start button stayed disabled");
  };
  const closeDialog = async () => {
    await click("[data-deliver-close]");
    await until(async () => !(await has("[data-deliver]")), "the dialog did not close");
  };
  // The export button opens the dialog in composition mode too; its queue button adds the composition.
  const queueThroughDialog = async () => {
    await click("[data-editor-export]");
    await until(() => has("[data-deliver='idle'] [data-deliver-queue]"), "the export button did not open the dialog with its queue button");
    await click("[data-deliver-queue]");
    await until(async () => !(await has("[data-deliver]")), "the dialog did not close after queueing");
  };
  // Starts the export; an earlier file of its name is replaced when the dialog asks.
  const start = async () => {
    await click("[data-deliver-start]");
    await until(() => has("[data-deliver='running'], [data-deliver='done'], [data-deliver='failed'], .qn-confirm__box"), "the export did not start");
    if (await has(".qn-confirm__box")) {
      await click(".qn-confirm__ok");
      await until(async () => !(await has(".qn-confirm__box")), "the replace question did not close");
    }
  };
  const exportOnce = async (phase = "done") => {
    await start();
    await until(() => has(`[data-deliver='${phase}']`), `the export did not end as ${phase}`, 300000);
  };

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(input, { recursive: true });
    for (const [file, colour] of [[clipA, "0x2020a0"], [clipB, "0xa02020"]])
      ffmpeg(["-f", "lavfi", "-i", `color=c=${colour}:size=640x360:rate=25`, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3",
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file]);
    program = await suiteProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
    await until(() => has("[data-editor-no-comp]"), "the empty editor did not show");
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [clipA, clipB]);
    const sources = await until(async () => {
      const list = (await project()).sources.filter((s) => s.kind === "media" && s.duration > 0);
      return list.length === 2 ? list : null;
    }, "the clips did not arrive as sources");
    const [a, b] = ["a", "b"].map((n) => sources.find((s) => s.name.startsWith(n)));
    assert.ok(a && b, JSON.stringify(sources.map((s) => s.name)));
    const p = await project();
    const nested = { id: "sn", binId: null, kind: "comp", mediaId: null, compId: "c2", seq: null, name: "Внутри", duration: 2, w: 640, h: 360, fps: 25, hasAudio: false, hasVideo: true, proxy: null, peaks: null, aproxy: null };
    const timelines = [
      comp("c1", "Клип", [
        { id: "A", trackId: "v1", at: 0, in: 0, out: 2.5, sourceId: a.id, z: 2 },
        { id: "B", trackId: "v1", at: 2.5, in: 0.5, out: 3, sourceId: b.id, z: 1 },
        title("T", 1.2, 1.6, "#00ff00"),
      ], { transitions: [{ id: "x1", trackId: "v1", aId: "A", bId: "B", type: "cross", dur: 1 }], range: { a: 1, b: 3 } }),
      comp("c2", "Внутри", [title("T2", 0, 2, "#ff00ff")]),
      comp("c3", "Снаружи", [{ id: "N", trackId: "v1", at: 0, in: 0, out: 2, sourceId: "sn", z: 0 }]),
      comp("c5", "Всё сразу", [
        { id: "P", trackId: "v1", at: 0, in: 0, out: 2, sourceId: a.id, z: 6, masks: [{ id: "m1", shape: "ellipse", x: 320, y: 180, w: 300, h: 200 }], kf: { remap: [lin(0, 0), lin(2, 1)] } },
        { id: "Q", trackId: "v1", at: 2, in: 0.5, out: 2.5, sourceId: b.id, z: 5 },
        { id: "G1", trackId: "v2", at: 0, in: 0, out: 2, z: 3, groupId: "g", gen: { type: "shape", kind: "rect", w: 200, h: 100, fill: { color: "#ffcc00", opacity: 1 }, stroke: { color: "#000000", width: 0, opacity: 1 } } },
        { ...title("G2", 0, 2, "#ffffff"), trackId: "v2", z: 2, groupId: "g", trkMat: { from: "clip", type: "luma", srcId: "M" } },
        { ...title("M", 0, 2, "#ffffff"), trackId: "v2", z: 1 },
        { id: "N2", trackId: "v2", at: 2, in: 0, out: 2, sourceId: "sn", z: 0 },
        // An adjustment clip at half opacity: its opacity becomes its span's mask.
        { id: "J", trackId: "v2", at: 0, in: 0, out: 1, z: 4, adjust: true, opacity: 0.5, effects: [{ id: "je", type: "invert", on: true }] },
      ], {
        transitions: [{ id: "x2", trackId: "v1", aId: "P", bId: "Q", type: "cross", dur: 0.4 }],
        groups: [{ id: "g", name: "Группа", color: null, effects: [{ id: "ge", type: "hue", on: true, hue: 40 }] }],
        adjust: [{ id: "L", above: "v1", scope: "all", at: 0.5, in: 0, out: 2, effects: [{ id: "le", type: "invert", on: true }], color: null, masks: [], kf: null, kfMod: null }],
      }),
      comp("c4", "Отмена", [{ id: "S", trackId: "v1", at: 0, in: 0, out: 120, z: 1, gen: { type: "solid", color: "#336699" } }, { ...title("C", 0, 120, "#ffffff"), gen: { type: "counter", from: 0, to: 1000, prog: 0, size: 90, color: "#ffffff" }, kf: { "gen:prog": [lin(0, 0), lin(120, 100)] } }]),
    ];
    const ok = await pageValue(session, "return window.__qnTest.editor.commitProject(arguments[0]);", { ...p, sources: [...p.sources, nested], timelines, openComps: timelines.map((c) => c.id), activeId: "c4" });
    assert.equal(ok, true);
    for (const id of ["c5", "c3", "c2", "c1"]) await activate(id);
  });
  after(async () => program?.stop());

  test("Mod+M exports the work area as H.264 640×360 at 25 fps with sound and the title", async () => {
    await openDialog();
    await shot("deliver-h264");
    assert.equal(await choose("codec", "prores"), "prores");
    await shot("deliver-prores");
    assert.equal(await choose("codec", "gif"), "gif");
    await shot("deliver-gif");
    assert.equal(await choose("codec", "h264"), "h264");
    await start();
    await until(() => has("[data-deliver='running']"), "the export did not start");
    await shot("deliver-progress");
    await until(() => has("[data-deliver='done']"), "the export did not finish", 300000);
    await shot("deliver-result");
    const file = await attr("[data-deliver-path]", "data-deliver-path");
    assert.equal(file, path.join(exportDir, "Клип.mp4"));
    assert.equal(probe(file, "stream=codec_name,width,height,r_frame_rate", ["-select_streams", "v:0"]), "h264,640,360,25/1");
    assert.equal(probe(file, "stream=codec_name", ["-select_streams", "a:0"]), "aac");
    const duration = Number(probe(file, "format=duration"));
    assert.ok(Math.abs(duration - 2) <= 0.04 + 1e-9, `duration ${duration}`);
    assert.ok(near(file, 1.0, [0, 255, 0]) > 200, "no title colour inside its box");
    assert.equal(near(file, 1.9, [0, 255, 0]), 0, "the title lasts past its span");
    assert.deepEqual(readdirSync(exportDir).filter((n) => n.endsWith(".png")), [], "temporary pictures stayed");
    await closeDialog();
  });

  test("the records of titles, masks, a group, an adjustment layer, a matte, a nested composition, a dissolve and a remap are read and rendered", async () => {
    const flat = await pageValue(session, "return window.__qnTest.editor.flatten('c5', 'all.mp4', { c2: arguments[0] });", clipA);
    assert.deepEqual([flat.skipped, flat.dropped], [[], []]);
    assert.ok(flat.clips.some((c) => c.remap?.length) && flat.clips.some((c) => c.trkmat) && flat.clips.some((c) => c.matte), JSON.stringify(flat.clips.map((c) => c.path)));
    assert.equal(flat.adjust.length, 3);
    assert.ok(flat.adjust.some((a) => a.matte?.endsWith("mask-J.png")), JSON.stringify(flat.adjust.map((a) => a.matte)));
    for (const [record, value] of [["spec", flat.spec], ["clips", flat.clips], ["adjust", flat.adjust]]) {
      const read = await pageValue(session, "return await window.__qnTest.invoke('qn_test_export_read', { record: arguments[0], road: 'interface', value: arguments[1] });", record, value);
      assert.ok(read, record);
    }
    const made = await pageValue(session, "return await window.__qnTest.invoke('ffmpeg_export', { job: 'e2e-all', spec: arguments[0], clips: arguments[1], adjust: arguments[2] });", flat.spec, flat.clips, flat.adjust);
    assert.equal(probe(made.path, "stream=width,height", ["-select_streams", "v:0"]), "640,360");
    // The flattening alone leaves its pictures; a run through the dialog removes them.
    for (const n of readdirSync(exportDir)) if (n.endsWith(".png")) rmSync(path.join(exportDir, n));
  });

  test("a frame is exported as one PNG of the composition's size", async () => {
    await pageValue(session, "window.__qnTest.editor.setTime(1.5); return true;");
    const file = await pageValue(session, "return window.__qnTest.editor.exportFrame({ format: 'png' });");
    assert.ok(file && existsSync(file), String(file));
    assert.equal(probe(file, "stream=codec_name,width,height"), "png,640,360");
  });

  test("a composition with a nested one exports through its carrier, which goes away", async () => {
    await activate("c3");
    await openDialog();
    await exportOnce();
    const file = await attr("[data-deliver-path]", "data-deliver-path");
    assert.equal(path.basename(file), "Снаружи.mp4");
    assert.ok(near(file, 1.0, [255, 0, 255]) > 200, "the nested title is not in the file");
    const left = readdirSync(exportDir).filter((n) => n.startsWith("_nested-") || n.startsWith("text-"));
    assert.deepEqual(left, []);
    await closeDialog();
  });

  test("a cancelled export leaves no file", async () => {
    await activate("c4");
    await openDialog();
    await start();
    await until(() => has("[data-deliver='running']"), "the export did not start");
    // Cancelled with the work under way: its progress has moved.
    await until(async () => Number(await attr("[data-deliver-progress]", "data-deliver-progress")) > 0, "the export made no progress", 60000);
    await click("[data-deliver-cancel]");
    await until(() => has("[data-deliver='cancelled']"), "the export was not cancelled", 120000);
    assert.equal(existsSync(path.join(exportDir, "Отмена.mp4")), false);
    await until(() => readdirSync(exportDir).every((n) => !n.startsWith("ta-")), "the counter's frames stayed", 30000);
    await closeDialog();
  });

  test("a clip whose media file was removed is reported as left out", async () => {
    await activate("c1");
    const flat = await pageValue(session, "return window.__qnTest.editor.flatten('c1', 'x');");
    const bFile = flat.clips.find((c) => c.kind === "video" && c.at > 0.5)?.path;
    assert.ok(bFile && existsSync(bFile), String(bFile));
    rmSync(bFile);
    await openDialog();
    await exportOnce();
    assert.equal(await attr("[data-deliver-dropped]", "data-deliver-dropped"), "1");
    const text = await session.executeScript("return document.querySelector('[data-deliver-dropped]').textContent;");
    assert.match(text, /«b/);
    await closeDialog();
  });
  test("two compositions in the render queue render one after another and ffprobe reads both files", async () => {
    const files = ["Внутри.mp4", "Снаружи.mp4"].map((n) => path.join(exportDir, n));
    for (const f of files) rmSync(f, { force: true });
    await click('[data-tl-mode="fx"]');
    await until(() => has("[data-ae-menubar]"), "composition mode did not come");
    // Mod+M in composition mode queues the composition; the export button opens the dialog, which can queue it.
    await activate("c2");
    await session.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
    await session.actions().keyDown(Key.CONTROL).sendKeys("m").keyUp(Key.CONTROL).perform();
    await until(() => has("[data-render-queue][data-rq-count='1']"), "Mod+M did not queue the composition");
    assert.equal(await has("[data-deliver]"), false, "Mod+M opened the export dialog in composition mode");
    await activate("c3");
    await queueThroughDialog();
    await until(() => has("[data-render-queue][data-rq-count='2']"), "the export dialog did not queue the composition");
    const queued = await pageValue(session, "return window.__qnTest.editor.project().renderQueue.map((i) => [i.compId, i.name, i.state]);");
    assert.deepEqual(queued, [["c2", "Внутри", "queued"], ["c3", "Снаружи", "queued"]]);
    // The rows' states, sampled in the page while the queue runs.
    await session.executeScript(
      `window.__rqSeen = []; window.__rqTimer = setInterval(() => window.__rqSeen.push([...document.querySelectorAll("[data-rq-item]")].map((r) => r.dataset.rqState).join(" ")), 40); return true;`,
    );
    await click("[data-rq-render]");
    await until(() => has("[data-render-queue='running']"), "the queue did not start");
    await shot("render-queue-running");
    await until(() => has("[data-render-queue='idle']"), "the queue did not finish", 300000);
    const seen = await session.executeScript("clearInterval(window.__rqTimer); return [...new Set(window.__rqSeen)];");
    assert.ok(seen.includes("rendering queued") && !seen.some((v) => v.startsWith("queued rendering") || v === "rendering rendering"), JSON.stringify(seen));
    await shot("render-queue-done");
    const ended = await pageValue(session, "return window.__qnTest.editor.project().renderQueue.map((i) => [i.state, i.path ?? i.error]);");
    assert.deepEqual(ended, files.map((f) => ["done", f]));
    for (const f of files) assert.equal(probe(f, "stream=codec_name,width,height", ["-select_streams", "v:0"]), "h264,640,360");
  });

  test("stopping the render queue cancels the item rendering, leaves no file and keeps the next one waiting", async () => {
    const file = path.join(exportDir, "Отмена.mp4");
    rmSync(file, { force: true });
    if (!(await has("[data-ae-menubar]"))) {
      await click('[data-tl-mode="fx"]');
      await until(() => has("[data-ae-menubar]"), "composition mode did not come");
    }
    if (await has("[data-rq-clear]:not([disabled])")) await click("[data-rq-clear]");
    await until(async () => (await project()).renderQueue.length === 0, "the finished items were not cleared");
    for (const [id, n] of [["c4", 1], ["c2", 2]]) {
      await activate(id);
      await queueThroughDialog();
      await until(() => has(`[data-render-queue][data-rq-count='${n}']`), `the export dialog did not queue ${id}`);
    }
    await click("[data-rq-render]");
    // The long composition's encoder has made progress before the stop.
    await until(async () => Number(await attr("[data-rq-item][data-rq-state='rendering']", "data-rq-progress")) > 0, "the first item did not start rendering", 180000);
    assert.equal(await has("[data-rq-stop]"), true, "no stop button while rendering");
    await click("[data-rq-stop]");
    await until(() => has("[data-render-queue='idle']"), "the queue did not stop", 120000);
    const ended = await pageValue(session, "return window.__qnTest.editor.project().renderQueue.map((i) => [i.compId, i.state, i.path ?? null]);");
    assert.deepEqual(ended, [["c4", "cancelled", null], ["c2", "queued", null]]);
    assert.equal(await has("[data-rq-stop]"), false, "the stop button stayed after the queue stopped");
    assert.equal(await attr("[data-rq-render]", "disabled"), null, "the waiting item cannot be rendered after the stop");
    assert.equal(existsSync(file), false, "the cancelled render left its file");
    await until(() => readdirSync(exportDir).every((n) => !n.startsWith("ta-")), "the counter's frames stayed", 30000);
    await shot("render-queue-stopped");
  });
});
