// A version sent from the real window to the loopback review double: a video
// made by ffmpeg queued with fb_send_version, then its upload job run turn by
// turn through the automation command. The double ends with one new thread,
// one declared version whose storage target holds the file's exact bytes,
// and its commit; the job leaves journal.json and registry.json holds the
// version's sent entry.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, startReviewDouble } from "../lib/review_double.js";
import { invokeIn, invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_up_7c2d";
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;
// A turn ends "later" after a step that wants another turn; a sound job needs only a few.
const MAX_TURNS = 8;

// Lossless, so that the body spans several of the upload's 256 KiB pieces.
function makeVideo(file) {
  const made = spawnSync(
    "ffmpeg",
    ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=duration=1:size=640x480:rate=25",
      "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-threads", "1", "-y", file],
    { encoding: "utf8", timeout: 60000 },
  );
  assert.equal(made.status, 0, made.stderr);
}

const sha256Of = (bytes) => createHash("sha256").update(bytes).digest("hex");
const readJson = (file) => JSON.parse(readFileSync(file, "utf8"));

describe("review upload", { timeout: stretched(180000), skip }, () => {
  let review;
  let program;
  let data;
  let store;
  let video;

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-up-"));
    store = path.join(data, IDENTIFIER, "feedback");
    video = path.join(data, "версия.mp4");
    makeVideo(video);
    program = await startProgram({ env: { XDG_DATA_HOME: data, QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    await waitForBridge(program.session);
    // These tests drive single job turns; a woken engine would race them.
    await invokeValue(program.session, "qn_test_fb_engine_hold", { hold: true });
    // The store's state is made on the blocking pool just after the start.
    assert.ok(await soon(async () => (await invokeIn(program.session, "fb_drafts")).ok, stretched(20000)), "the review store never opened");
  });

  after(async () => {
    await program?.stop();
    await review?.stop();
    forgetAccountKey();
    if (data) rmSync(data, { recursive: true, force: true });
  });

  test("a sent video reaches the double's storage byte for byte, is committed and moves to the sent entries", async () => {
    const { session } = program;
    const bytes = readFileSync(video);
    assert.ok(bytes.length > 2 * 262144, `the video is only ${bytes.length} bytes`);
    assert.equal(await invokeValue(session, "qn_test_set_account_key", { key: KEY }), null);
    const id = await invokeValue(session, "fb_send_version", {
      req: { session: "sess-up-e2e", link_id: 5, title: "Монтаж", kind: "video", files: [{ path: video, role: "video" }] },
    });
    const queued = readJson(path.join(store, "journal.json")).ups.filter((job) => job.id === id);
    assert.equal(queued.length, 1);
    const { idem } = queued[0];

    const outcomes = [];
    for (let turn = 0; turn < MAX_TURNS; turn++) {
      const outcome = await invokeValue(session, "qn_test_fb_run_job", { kind: "up", id });
      outcomes.push(outcome);
      if (outcome.outcome !== "later") break;
    }
    assert.deepEqual(outcomes.at(-1), { outcome: "done", code: "" }, JSON.stringify(outcomes));

    const sent = await review.uploads();
    const threads = sent.threads.filter((t) => t.direction === "out");
    assert.equal(threads.length, 1, JSON.stringify(sent.threads));
    assert.equal(threads[0].link_id, 5);
    assert.equal(threads[0].title, "Монтаж");
    assert.equal(sent.versions.length, 1);
    const [version] = sent.versions;
    assert.equal(version.thread_id, threads[0].id);
    assert.equal(version.status, "ready");
    assert.deepEqual(sent.committed, [version.id]);
    assert.equal(version.file_ids.length, 1);
    const target = sent.targets.find((t) => t.file_id === version.file_ids[0]);
    assert.equal(target.done, true);
    assert.equal(target.puts, 1);
    assert.equal(target.length, bytes.length);
    assert.equal(target.size, bytes.length);
    assert.equal(target.sha256, sha256Of(bytes));
    assert.equal(target.mime, "video/mp4");
    assert.equal(target.headers["content-type"], "video/mp4");

    // The declaration carried the same digest, each step the job's own
    // idempotency key, and every call the account key.
    const requests = await review.requests();
    const created = requests.filter((r) => r.method === "POST" && r.path === "/v1/fb/threads");
    assert.deepEqual(created.map((r) => r.headers["idempotency-key"]), [`${idem}.thread`]);
    const declared = requests.filter((r) => r.method === "POST" && r.path === `/v1/fb/threads/${threads[0].id}/versions`);
    assert.deepEqual(declared.map((r) => r.headers["idempotency-key"]), [`${idem}.version`]);
    assert.equal(declared[0].json.files[0].sha256, sha256Of(bytes));
    assert.equal(declared[0].json.files[0].size, bytes.length);
    assert.ok(requests.filter((r) => r.path.startsWith("/v1/fb/")).every((r) => r.headers["x-qn-key"] === KEY));
    const commits = requests.filter((r) => r.method === "POST" && r.path === `/v1/fb/versions/${version.id}/commit`);
    assert.equal(commits.length, 1);

    const journal = readJson(path.join(store, "journal.json"));
    assert.deepEqual(journal.ups.filter((job) => job.id === id), []);
    const registry = readJson(path.join(store, "registry.json"));
    const entry = registry.sent[String(version.id)];
    assert.ok(entry, `no sent entry in ${JSON.stringify(registry.sent)}`);
    assert.equal(entry.version_id, version.id);
    assert.equal(entry.thread_id, threads[0].id);
    assert.equal(entry.n, version.n);
    assert.equal(entry.session, "sess-up-e2e");
    assert.equal(entry.link_id, 5);
    assert.equal(entry.files.length, 1);
    assert.equal(entry.files[0].size, bytes.length);
    assert.equal(entry.files[0].sha256, sha256Of(bytes));
    // A file of the user's own is recorded where it is, not moved.
    assert.equal(entry.files[0].path, video);
    assert.ok(readFileSync(video).equals(bytes));
  });
});
