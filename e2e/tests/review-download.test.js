// A received version fetched in the real window: a download job planted in
// journal.json and run through the automation command against the review
// double, whose listing names the file "../../x.mp4". The file lands inside
// the item's folder under the received-files folder with the listed digest,
// the double is told the item arrived, and the job leaves the journal.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, startReviewDouble } from "../lib/review_double.js";
import { invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_dl_5b1e";
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;

describe("review download", { timeout: stretched(180000), skip }, () => {
  let review;
  let program;
  let data;
  let store;
  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-dl-"));
    store = path.join(data, IDENTIFIER, "feedback");
    mkdirSync(store, { recursive: true });
    const job = { kind: "version", id: 71, thread_id: 9, n: 3, files: [], expires_at: null, layout: null, created_at: 0, fails: 0, last_err: "", no_space: false };
    writeFileSync(path.join(store, "journal.json"), JSON.stringify({ v: 1, ups: [], dls: [job], msgs: [] }));
    program = await startProgram({ env: { XDG_DATA_HOME: data, QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    await waitForBridge(program.session);
    // These tests drive single job turns; a woken engine would race them.
    await invokeValue(program.session, "qn_test_fb_engine_hold", { hold: true });
    assert.ok(await soon(() => existsSync(path.join(store, "tmp")), stretched(20000)), "the review store folder was not made");
  });
  after(async () => {
    await program?.stop();
    await review?.stop();
    forgetAccountKey();
    if (data) rmSync(data, { recursive: true, force: true });
  });

  test("a listed file named ../../x.mp4 lands inside the item's folder with its digest and the job leaves the journal", async () => {
    const { session } = program;
    const text = "кадр ".repeat(20000);
    const sha256 = createHash("sha256").update(text).digest("hex");
    await review.offerItem({ kind: "version", id: 71, files: [{ file_id: 901, name: "../../x.mp4", text }], layout: { grid: 1 } });
    assert.equal(await invokeValue(session, "qn_test_set_account_key", { key: KEY }), null);

    const outcome = await invokeValue(session, "qn_test_fb_run_job", { kind: "dl", id: "v:71" });
    assert.deepEqual(outcome, { outcome: "done", code: "" });

    const itemDir = path.join(store, "files", "9", "v3");
    assert.deepEqual(readdirSync(itemDir), ["x.mp4"]);
    const landed = readFileSync(path.join(itemDir, "x.mp4"));
    assert.equal(createHash("sha256").update(landed).digest("hex"), sha256);
    assert.ok(!existsSync(path.join(store, "x.mp4")) && !existsSync(path.join(data, "x.mp4")));

    assert.equal(await review.acknowledged("version", 71), 1);
    const storage = (await review.requests()).filter((r) => r.path.startsWith("/v1/fb/versions/71/"));
    assert.deepEqual(storage.map((r) => `${r.method} ${r.path}`), ["GET /v1/fb/versions/71/files", "POST /v1/fb/versions/71/downloaded"]);

    const journal = JSON.parse(readFileSync(path.join(store, "journal.json"), "utf8"));
    assert.deepEqual(journal.dls, []);
    const registry = JSON.parse(readFileSync(path.join(store, "registry.json"), "utf8"));
    const entry = registry.items["v:71"];
    assert.equal(entry.local, "ok");
    assert.equal(entry.files[0].path, path.join(itemDir, "x.mp4"));
    assert.equal(entry.files[0].sha256, sha256);
  });
});
