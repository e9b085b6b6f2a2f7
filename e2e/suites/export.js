// The export command seen from the page: a generated two-clip timeline
// exported into the export folder with its progress heard by job id, and a
// second export cancelled from the page.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { encoderStorage, progressOf as progressOfJob, recordProgress } from "../lib/encoder.js";
import { pageValue, suiteProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-export-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");
const exportDir = path.join(root, "files", "_export");

function makeSource(name, seconds, gop = []) {
  const out = path.join(scratch, name);
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=320x240:rate=25:duration=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=48000:duration=${seconds}`, "-c:v", "libx264", "-preset",
    "ultrafast", ...gop, "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", out]);
  assert.equal(made.status, 0, String(made.stderr));
  return out;
}

const clip = (file, at, length) => ({
  path: file, kind: "video", in: 0, out: length, at, speed: 1, volume: 1, muted: false,
  fade_in: 0, fade_out: 0, x: 0, y: 0, scale: 1,
});
const spec = (name, total, w = 320, h = 240) => ({ w, h, fps: 25, total, codec: "h264", quality: 30, name });

describe("export", { timeout: 240000 }, () => {
  let program;
  let session;
  let short;
  let long;
  let keyed;

  before(async () => {
    encoderStorage(root, config);
    short = makeSource("a.mp4", 1.5);
    long = makeSource("long.mp4", 30);
    keyed = makeSource("keyed.mp4", 3, ["-g", "25", "-keyint_min", "25", "-sc_threshold", "0"]);
    program = await suiteProgram({ env: { XDG_CONFIG_HOME: config } });
    session = program.session;
    await waitForBridge(session);
    await recordProgress(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  const progressOf = (job) => progressOfJob(session, job);

  test("a two-clip timeline becomes one file in the export folder", async () => {
    const answer = await pageValue(session, `
      const made = await window.__qnTest.invoke("ffmpeg_export",
        { job: "e2e-export-1", spec: arguments[0], clips: arguments[1] });
      return { keys: Object.keys(made), made };`, spec("cut.mp4", 3), [clip(short, 0, 1.5), clip(short, 1.5, 1.5)]);
    const file = path.join(exportDir, "cut.mp4");
    assert.deepEqual(answer.keys, ["path", "fell_back", "encoder", "smart", "smart_note"]);
    assert.deepEqual(answer.made, { path: file, fell_back: false, encoder: "libx264", smart: 0, smart_note: "" });
    const probe = spawnSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries",
      "stream=codec_name,width,height", "-of", "csv=p=0", file]);
    assert.equal(String(probe.stdout).trim(), "h264,320,240");
    assert.deepEqual(readdirSync(exportDir), ["cut.mp4"]);

    await session.wait(async () => (await progressOf("e2e-export-1")).some((p) => p.done), 30000, "no final report");
    const events = await progressOf("e2e-export-1");
    assert.ok(events.some((p) => !p.done && p.ratio > 0), JSON.stringify(events));
    assert.equal(events.at(-1).done, true);
    assert.equal(events.at(-1).error, null);
  });

  test("an export cancelled from the page answers cancelled and leaves nothing", async () => {
    await pageValue(session, `
      window.__cancelled = null;
      window.__qnTest.invoke("ffmpeg_export", { job: "e2e-export-2", spec: arguments[0], clips: arguments[1] })
        .then((v) => { window.__cancelled = { ok: true, v }; }, (e) => { window.__cancelled = { ok: false, e: String(e?.message ?? e) }; });`,
      spec("slow.mp4", 30, 1280, 720), [clip(long, 0, 30)]);
    await session.wait(async () => (await progressOf("e2e-export-2")).some((p) => !p.done && p.ratio > 0), 60000,
      "the export never reported progress");
    await pageValue(session, `await window.__qnTest.invoke("ffmpeg_cancel", { job: "e2e-export-2" });`);
    await session.wait(async () => (await pageValue(session, "return window.__cancelled;")) !== null, 30000,
      "the cancelled export never answered");
    const answer = await pageValue(session, "return window.__cancelled;");
    assert.equal(answer.ok, false, JSON.stringify(answer));
    assert.match(answer.e, /cancelled/);
    assert.equal(existsSync(path.join(exportDir, "slow.mp4")), false);
    assert.deepEqual(readdirSync(exportDir), ["cut.mp4"]);
  });

  test("an untouched H.264 timeline is smart-rendered: its stretches between keyframes are copied", async () => {
    const made = await pageValue(session, `
      return await window.__qnTest.invoke("ffmpeg_export",
        { job: "e2e-export-3", spec: arguments[0], clips: arguments[1] });`,
      spec("smart.mp4", 6), [clip(keyed, 0, 3), clip(keyed, 3, 3)]);
    assert.equal(made.path, path.join(exportDir, "smart.mp4"));
    assert.equal(made.smart_note, "");
    assert.ok(made.smart > 0, JSON.stringify(made));
    const probe = spawnSync("ffprobe", ["-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
      "stream=codec_name,width,height,nb_read_packets", "-of", "csv=p=0", made.path]);
    assert.equal(String(probe.stdout).trim(), "h264,320,240,150");
    assert.deepEqual(readdirSync(exportDir).sort(), ["cut.mp4", "smart.mp4"]);
  });
});
