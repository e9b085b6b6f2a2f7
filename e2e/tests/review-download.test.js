// A received version fetched in the real window: a download job planted in
// journal.json and run through the automation command against the review
// double, whose listing names the file "../../x.mp4". The file lands inside
// the item's folder under the received-files folder with the listed digest,
// the double is told the item arrived, and the job leaves the journal.
// Then the own profile on the same store: a name with blanks around it saved
// cut to 60 characters, and the profile deleted, which empties the queue
// (a message job planted with the download), keeps the received files and
// switches the exchange off, so that activation sends nothing any more.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, invokeHearing, startReviewDouble } from "../lib/review_double.js";
import { invokeIn, invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_dl_5b1e";
const MSG_JOB = "0c7e4a52-9b1d-4f3e-a6c8-5d2b7e9f1a30";
// A file an earlier download left in the received-files folder.
const receivedFile = (store) => path.join(store, "files", "41", "v2", "cut.mp4");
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
    const message = { id: MSG_JOB, idem: MSG_JOB, thread_id: 41, text: "Финал во вложении", version_id: null, anchor: null, created_at: 1, fails: 0, last_err: "", stuck: false };
    writeFileSync(path.join(store, "journal.json"), JSON.stringify({ v: 1, ups: [], dls: [job], msgs: [message] }));
    mkdirSync(path.dirname(receivedFile(store)), { recursive: true });
    writeFileSync(receivedFile(store), "принятый ролик");
    await review.addThread({ id: 41, direction: "in", title: "Заставка" });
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

  test("a name saved trimmed and cut to 60 characters; the deleted profile leaves an empty queue, the received files and an exchange that is off", async () => {
    const { session } = program;
    assert.equal(await invokeValue(session, "qn_test_set_account_key", { key: KEY }), null);
    const name = "Ж".repeat(60);
    await review.clear();
    const saved = await invokeValue(session, "fb_me_save", { name: `\u3000 ${name}Щ \t`, requestsEnabled: null });
    assert.equal(saved.name, name);
    const [post, ...otherPosts] = (await review.requests()).filter((r) => r.method === "POST" && r.path === "/v1/fb/me");
    assert.equal(otherPosts.length, 0);
    assert.deepEqual(post.json, { name });
    assert.equal(JSON.parse(readFileSync(path.join(store, "cache.json"), "utf8")).me.name, name);

    const journalFile = path.join(store, "journal.json");
    assert.deepEqual(JSON.parse(readFileSync(journalFile, "utf8")).msgs.map((m) => m.id), [MSG_JOB]);
    const deleted = await invokeHearing(session, "fb_me_delete", {}, "off");
    assert.deepEqual(deleted.answer, { threads_deleted: 0, threads_kept_by_peer: 1 });
    assert.deepEqual(deleted.events.filter((e) => e.type === "off"), [{ type: "off", off: true }]);
    const [removal, ...otherRemovals] = (await review.requests()).filter((r) => r.method === "DELETE" && r.path === "/v1/fb/me");
    assert.equal(otherRemovals.length, 0);
    assert.equal(removal.headers["x-qn-key"], KEY);

    const journal = JSON.parse(readFileSync(journalFile, "utf8"));
    assert.deepEqual([journal.ups, journal.dls, journal.msgs], [[], [], []]);
    assert.equal(readFileSync(receivedFile(store), "utf8"), "принятый ролик");
    const prefs = JSON.parse(readFileSync(path.join(store, "prefs.json"), "utf8"));
    assert.equal(typeof prefs.off_at, "number");
    assert.equal(JSON.parse(readFileSync(path.join(store, "cache.json"), "utf8")).me, null);

    await review.clear();
    assert.deepEqual(await invokeIn(session, "fb_activate", {}), { ok: false, error: { http: 0, code: "fb_off", message: "", data: null } });
    const fraction = await invokeIn(session, "fb_link_remove", { linkId: 1.5 });
    assert.equal(fraction.ok, false);
    assert.match(String(fraction.error), /linkId/);
    assert.deepEqual(await review.requests(), []);
  });
});
