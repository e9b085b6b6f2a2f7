// Sending a version from the page: a real video queues one upload job whose
// file carries the SHA-256 that sha256sum gives, a blank session is refused
// with the journal left byte for byte (so is a request that does not read),
// and the file facts stop at 500 paths.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeIn, invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function makeVideo(file) {
  const made = spawnSync(
    "ffmpeg",
    ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
      "-pix_fmt", "yuv420p", "-threads", "1", "-y", file],
    { encoding: "utf8", timeout: 60000 },
  );
  assert.equal(made.status, 0, made.stderr);
}

const sha256sum = (file) => spawnSync("sha256sum", [file], { encoding: "utf8" }).stdout.split(" ")[0];

describe("sending a version", { timeout: stretched(180000) }, () => {
  let data;
  let program;
  let journalFile;
  let video;

  before(async () => {
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-send-"));
    journalFile = path.join(data, IDENTIFIER, "feedback", "journal.json");
    video = path.join(data, "ролик.mp4");
    makeVideo(video);
    program = await startProgram({ env: { XDG_DATA_HOME: data } });
    await waitForBridge(program.session);
    // These tests drive single job turns; a woken engine would race them.
    await invokeValue(program.session, "qn_test_fb_engine_hold", { hold: true });
    // The store's state is made on the blocking pool just after the start.
    assert.ok(await soon(async () => (await invokeIn(program.session, "fb_drafts")).ok, stretched(20000)), "the review store never opened");
  });

  after(async () => {
    await program?.stop();
    if (data) rmSync(data, { recursive: true, force: true });
  });

  const request = (session) => ({
    req: { session, link_id: 3, title: "Проверка", kind: "video", files: [{ path: video, role: "video" }] },
  });

  test("a video is queued with its SHA-256", async () => {
    const id = await invokeValue(program.session, "fb_send_version", request("sess-e2e"));
    assert.match(id, UUID_V4);
    const journal = JSON.parse(readFileSync(journalFile, "utf8"));
    const jobs = journal.ups.filter((job) => job.id === id);
    assert.equal(jobs.length, 1);
    const [job] = jobs;
    assert.equal(job.kind, "version");
    assert.equal(job.session, "sess-e2e");
    assert.equal(job.fails, 0);
    assert.equal(job.files.length, 1);
    assert.equal(job.files[0].path, video);
    assert.equal(job.files[0].name, "ролик.mp4");
    assert.equal(job.files[0].size, statSync(video).size);
    assert.equal(job.files[0].sha256, sha256sum(video));
  });

  test("a blank session is refused and the journal stays as it was", async () => {
    const bytes = readFileSync(journalFile);
    const refused = await invokeIn(program.session, "fb_send_version", request("  "));
    assert.equal(refused.ok, false);
    assert.deepEqual(refused.error, { code: "bad_request", data: null, http: 0, message: "" });
    assert.ok(readFileSync(journalFile).equals(bytes), "journal.json changed");
    const unreadable = request("sess-e2e");
    unreadable.req.new_thread = null;
    const malformed = await invokeIn(program.session, "fb_send_version", unreadable);
    assert.equal(malformed.ok, false);
    assert.match(String(malformed.error), /`req`.*new_thread/);
    assert.ok(readFileSync(journalFile).equals(bytes), "journal.json changed by a malformed request");
  });

  test("file facts answer the first 500 paths", async () => {
    const paths = Array.from({ length: 501 }, (_, k) => (k === 0 ? video : path.join(data, `нет-${k}.mp4`)));
    const facts = await invokeValue(program.session, "fb_file_info", { paths });
    assert.equal(facts.length, 500);
    assert.deepEqual(facts[0], { exists: true, path: video, size: statSync(video).size });
    assert.deepEqual(facts[499], { exists: false, path: paths[499], size: 0 });
    const sha = await invokeValue(program.session, "fb_file_sha", { path: video });
    assert.deepEqual(sha, { sha256: sha256sum(video), size: statSync(video).size });
  });
});
