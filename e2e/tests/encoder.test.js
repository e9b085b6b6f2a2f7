// The encoder tool seen from the page: the status of Debian's ffmpeg, the
// user's path, the notice, cancelling and the download offer with the
// maker's service out of reach.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { closedPort, inPage, invokeIn, startProgram, waitForBridge } from "../lib/session.js";

describe("encoder tool", () => {
  let program;
  let session;
  const invoke = (cmd, args) => invokeIn(session, cmd, args);
  // The driver hands objects back with sorted keys: the order is read in the page.
  const keysOf = async (cmd) =>
    (await inPage(session, `return Object.keys(await window.__qnTest.invoke(${JSON.stringify(cmd)}, {}));`)).value;

  before(async () => {
    program = await startProgram({ env: { QN_SERVICE_HOST: `127.0.0.1:${await closedPort()}` } });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
  });

  test("the status names Debian's build and its encoders, and follows the user's path", async () => {
    const status = await invoke("ffmpeg_status");
    assert.equal(status.ok, true, JSON.stringify(status));
    assert.deepEqual(await keysOf("ffmpeg_status"), ["available", "ffmpeg", "ffprobe", "version", "origin", "encoders", "sw", "error"]);
    assert.equal(status.value.available, true);
    assert.equal(status.value.origin, "path");
    assert.match(status.value.version, /^ffmpeg version 5\.1/);
    // Debian's build lists NVIDIA and Intel encoders; only those whose trial encode works here are offered.
    for (const name of ["h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv"]) {
      const works = await invoke("ffmpeg_test_encoder", { encoder: name });
      assert.equal(works.ok, true, JSON.stringify(works));
      assert.equal(status.value.encoders.includes(name), works.value, name);
    }
    assert.ok(status.value.encoders.every((name) => ["h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv"].includes(name)), JSON.stringify(status.value.encoders));
    assert.equal(status.value.sw.length, 12);

    assert.deepEqual(await invoke("ffmpeg_set_path", { path: "/usr/bin/ffmpeg" }), { ok: true, value: null });
    const set = await invoke("ffmpeg_status");
    assert.equal(set.value.origin, "settings");
    assert.equal(set.value.ffprobe, "/usr/bin/ffprobe");

    assert.deepEqual(await invoke("ffmpeg_set_path", { path: null }), { ok: true, value: null });
    assert.equal((await invoke("ffmpeg_status")).value.origin, "path");
    const refused = await invoke("ffmpeg_set_path", { path: 3 });
    assert.equal(refused.ok, false);
    assert.match(String(refused.error), /invalid args `path` for command `ffmpeg_set_path`/);
  });

  test("the notice has 24 lines ended by CR LF", async () => {
    const notice = await invoke("ffmpeg_license");
    assert.equal(notice.ok, true);
    const lines = notice.value.split("\r\n");
    assert.equal(lines.pop(), "");
    assert.equal(lines.length, 24);
    assert.equal(lines[0], "FFmpeg");
  });

  test("cancelling an unknown job answers null", async () => {
    assert.deepEqual(await invoke("ffmpeg_cancel", { job: "no-such-job" }), { ok: true, value: null });
    assert.equal((await invoke("ffmpeg_cancel", {})).ok, false);
  });

  test("with the service out of reach the offer is the built-in build", async () => {
    const offer = await invoke("ffmpeg_offer");
    assert.equal(offer.ok, true, JSON.stringify(offer));
    assert.deepEqual(await keysOf("ffmpeg_offer"), ["have", "can_download", "version", "bytes", "have_version", "update"]);
    assert.equal(offer.value.have, true);
    assert.equal(offer.value.can_download, false, "the built-in build has no digest yet");
    assert.equal(offer.value.version, "2026-09-22");
    assert.equal(offer.value.have_version, null);
    assert.equal(offer.value.update, false);
    const fetched = await invoke("ffmpeg_fetch");
    assert.deepEqual(fetched, { ok: false, error: "ffmpeg:unset" });
  });
});
