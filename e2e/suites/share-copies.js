// Share copies and the encoder test seen from the page: a share copy made
// with a job id whose "ffmpeg:progress" events the page hears, answered as
// {path, bytes, over} in that order, and the encoder test's answers.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { encoderStorage, progressOf as progressOfJob, recordProgress } from "../lib/encoder.js";
import { pageValue, suiteProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-share-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");

describe("share copies", { timeout: 180000 }, () => {
  let program;
  let session;
  let source;

  before(async () => {
    encoderStorage(root, config);
    source = path.join(scratch, "wide.mp4");
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=3",
      "-c:v", "libx264", "-preset", "ultrafast", source]);
    assert.equal(made.status, 0, String(made.stderr));
    program = await suiteProgram({ env: { XDG_CONFIG_HOME: config } });
    session = program.session;
    await waitForBridge(session);
    await recordProgress(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the page makes a share copy and follows its progress", async () => {
    const dest = path.join(root, "files", "_export", "new", "share.mp4");
    const answer = await pageValue(session, `
      const made = await window.__qnTest.invoke("ffmpeg_share_video",
        { job: "e2e-share-1", path: arguments[0], dest: arguments[1], maxBytes: 60 * 1024 * 1024 });
      return { keys: Object.keys(made), made };`, source, dest);
    assert.deepEqual(answer.keys, ["path", "bytes", "over"]);
    assert.deepEqual(answer.made, { path: dest, bytes: statSync(dest).size, over: false });
    assert.deepEqual(readdirSync(path.dirname(dest)), ["share.mp4"]);
    const probe = spawnSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
      "-of", "csv=p=0", dest]);
    assert.equal(String(probe.stdout).trim(), "1280,720");

    await session.wait(async () => (await progressOf("e2e-share-1")).some((p) => p.done), 30000, "no final report");
    const events = await progressOf("e2e-share-1");
    assert.ok(events.some((p) => !p.done && p.ratio > 0), JSON.stringify(events));
    assert.deepEqual(events.at(-1), { job: "e2e-share-1", ratio: 1, done: true, error: null });
  });

  test("the encoder test answers from the page", async () => {
    const answers = await pageValue(session, `
      const out = {};
      for (const name of arguments[0]) {
        try {
          out[name] = await window.__qnTest.invoke("ffmpeg_test_encoder", { encoder: name });
        } catch (e) {
          out[name] = e instanceof Error ? e.message : String(e);
        }
      }
      return out;`, ["libx264", " libx264 ", "h264_nvenc", "h264_qsv", "a b", "x:y", "кодер"]);
    assert.deepEqual(answers, {
      libx264: true,
      " libx264 ": true,
      h264_nvenc: false,
      h264_qsv: false,
      "a b": "недопустимое имя кодера",
      "x:y": "недопустимое имя кодера",
      "кодер": "недопустимое имя кодера",
    });
  });

  const progressOf = (job) => progressOfJob(session, job);
});
