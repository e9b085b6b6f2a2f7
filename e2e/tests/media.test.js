// Media work seen from the page: probing a generated file, an editing proxy
// whose progress arrives as "ffmpeg:progress" events, and a second proxy
// cancelled while it runs, which leaves no file behind, and a proxy cut short
// by killing the program, which the next start builds anew.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { encoderStorage, progressOf as progressOfJob, recordProgress } from "../lib/encoder.js";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-media-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");
const proxies = path.join(root, "files", "_proxies");

function generate(name, lavfi, codec) {
  const out = path.join(scratch, name);
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", lavfi, ...codec, out]);
  assert.equal(made.status, 0, String(made.stderr));
  return out;
}

describe("media", { timeout: 180000 }, () => {
  let program;
  let session;
  let short;
  let slow;

  before(async () => {
    encoderStorage(root, config);
    short = generate("short.mp4", "testsrc2=size=640x360:rate=25:duration=2", ["-c:v", "libx264", "-preset", "ultrafast"]);
    // Its proxy is still encoding when the page cancels it or the program is
    // killed, even on many fast cores: a 360p file's proxy was done in a
    // fraction of a second there, before the kill that meant to cut it short.
    // This one's takes seconds on four fast cores; its first progress comes
    // within 0.3 s of encoding.
    slow = generate("slow.mp4", "testsrc2=size=1280x720:rate=25:duration=40", ["-c:v", "mpeg4", "-q:v", "31"]);
    await start();
  });

  async function start() {
    program = await startProgram({ env: { XDG_CONFIG_HOME: config } });
    session = program.session;
    await waitForBridge(session);
    await recordProgress(session);
  }
  const makeProxy = (job, file) =>
    pageValue(session, `
      window.__proxy = window.__qnTest.invoke("ffmpeg_make_proxy", { job: arguments[0], path: arguments[1], seq: null, view: false })
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
    job, file);
  const running = (job) =>
    session.wait(async () => (await progressOf(job)).some((p) => !p.done && p.ratio > 0), 60000, `${job} reported no progress`);
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  const progressOf = (job) => progressOfJob(session, job);

  test("the page probes a file and builds its editing proxy with progress", async () => {
    const info = await pageValue(session, "return await window.__qnTest.invoke('ffmpeg_probe', { path: arguments[0] });", short);
    assert.equal(info.width, 640);
    assert.equal(info.height, 360);
    assert.equal(info.has_video, true);
    assert.ok(Math.abs(info.duration - 2) < 0.1, String(info.duration));

    const made = await pageValue(session, `
      return await window.__qnTest.invoke("ffmpeg_make_proxy", { job: "e2e-proxy-1", path: arguments[0], seq: null, view: false });`,
    short);
    assert.equal(made.cached, false);
    assert.equal(made.encoder, "");
    assert.equal(path.dirname(made.path), proxies);
    assert.match(path.basename(made.path), /^[0-9a-f]{16}\.mp4$/);
    const events = await progressOf("e2e-proxy-1");
    assert.ok(events.length >= 1, JSON.stringify(events));
    assert.deepEqual(events.at(-1), { job: "e2e-proxy-1", ratio: 1, done: true, error: null });
  });

  test("a proxy cancelled while it runs answers cancelled and leaves no file", async () => {
    await makeProxy("e2e-proxy-2", slow);
    await running("e2e-proxy-2");
    assert.equal(await pageValue(session, "return await window.__qnTest.invoke('ffmpeg_cancel', { job: 'e2e-proxy-2' });"), null);
    const second = await pageValue(session, "return await window.__proxy;");
    assert.equal(second.ok, false);
    assert.match(second.error, /cancelled$/);
    const left = readdirSync(proxies);
    assert.equal(left.length, 1, JSON.stringify(left));
    assert.equal((await progressOf("e2e-proxy-2")).at(-1).error, "cancelled");
  });

  test("a proxy cut short by killing the program leaves no finished file and is built anew", async () => {
    await makeProxy("e2e-proxy-3", slow);
    await running("e2e-proxy-3");
    process.kill(program.pid(), "SIGKILL");
    await program.stop();
    // Only the first test's proxy is finished; the cut run's part may stay.
    assert.equal(readdirSync(proxies).filter((n) => !n.includes(".part.")).length, 1);

    await start();
    await makeProxy("e2e-proxy-4", slow);
    const made = await pageValue(session, "return await window.__proxy;");
    assert.equal(made.ok, true, JSON.stringify(made));
    assert.equal(made.value.cached, false);
    const left = readdirSync(proxies);
    assert.equal(left.length, 2, JSON.stringify(left));
    assert.ok(left.includes(path.basename(made.value.path)));
  });
});
