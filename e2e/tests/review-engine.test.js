// The review engine in the real window against the double: activation
// answers the profile and the engine's first inbox poll reaches the page as
// "fb-event" {type "inbox"}; a message job planted in the journal before the
// start reaches the double with its stored idempotency key without any
// command, and leaves the journal; with the service out of reach, planted
// jobs are listed by the queue snapshot without their upload target or the
// key, and dropping them empties the journal.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { forgetAccountKey, startReviewDouble, storeAccountKey } from "../lib/review_double.js";
import { freePort, invokeValue, pageValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_engine_71c2";
const IDEM = "5f0b9c1e-2d3a-4b5c-8d6e-7f8091a2b3c4";
const UP_IDEM = "8a1d2c3b-4e5f-4a6b-9c7d-0e1f2a3b4c5d";
const TARGET = "https://storage.example.test/up/9?sig=e2e-target-secret";

// A data folder whose review store holds `journal` as journal.json.
function plantedJournal(folders, journal) {
  const data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-engine-"));
  folders.push(data);
  const store = path.join(data, IDENTIFIER, "feedback");
  mkdirSync(store, { recursive: true });
  const file = path.join(store, "journal.json");
  writeFileSync(file, JSON.stringify(journal));
  return { data, file };
}

const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;

describe("review engine", { timeout: stretched(180000), skip }, () => {
  const folders = [];
  let review;
  after(async () => {
    await review?.stop();
    forgetAccountKey();
    for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  });

  test("activation answers the profile and the engine's inbox poll reaches the page", async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.setProfile({ code: "QN-7", name: "Ира", email: null, requests_enabled: true, folder_hint: null, server_time: 5, limits: {} });
    await review.addThread({ id: 7, direction: "in", title: "Афиша" });
    const program = await startProgram({ env: { QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    try {
      await waitForBridge(program.session);
      assert.ok(
        await soon(async () => {
          try {
            await invokeValue(program.session, "fb_drafts");
            return true;
          } catch {
            return false;
          }
        }, stretched(20000)),
        "the review state was not made",
      );
      assert.equal(await invokeValue(program.session, "qn_test_set_account_key", { key: KEY }), null);
      const seen = await pageValue(program.session, `
        const events = [];
        const stop = await window.__qnTest.listen("fb-event", (e) => events.push(e.payload));
        const profile = await window.__qnTest.invoke("fb_activate", {});
        for (let i = 0; i < 400 && !events.some((e) => e.type === "inbox"); i += 1) await new Promise((r) => setTimeout(r, 50));
        stop();
        return { profile, events };`);
      assert.equal(seen.profile.code, "QN-7");
      assert.equal(seen.profile.name, "Ира");
      const inbox = seen.events.find((e) => e.type === "inbox");
      assert.ok(inbox, `no inbox event among ${JSON.stringify(seen.events)}`);
      assert.equal(inbox.server_time, 1000);
      assert.deepEqual(inbox.threads, []);
      const polls = (await review.requests()).filter((r) => r.method === "GET" && r.path === "/v1/fb/inbox");
      assert.ok(polls.length >= 1);
      assert.equal(polls[0].headers["x-qn-key"], KEY);
    } finally {
      await program.stop();
    }
  });

  test("a message job left in the journal is sent at the next start without a command", async () => {
    forgetAccountKey();
    await review.clear();
    await review.addThread({ id: 41, direction: "in", title: "Логотип" });
    storeAccountKey(KEY);
    const { data, file: journal } = plantedJournal(folders, {
      v: 1,
      ups: [],
      dls: [],
      msgs: [{ id: IDEM, idem: IDEM, thread_id: 41, text: "Вернулся к работе", version_id: null, anchor: null, created_at: 1, fails: 2, last_err: "net:timeout", stuck: false }],
    });
    const program = await startProgram({ env: { XDG_DATA_HOME: data, QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    try {
      await waitForBridge(program.session);
      let posts = [];
      assert.ok(
        await soon(async () => {
          posts = (await review.requests()).filter((r) => r.method === "POST" && r.path === "/v1/fb/threads/41/messages");
          return posts.length > 0;
        }, stretched(30000)),
        "the planted message did not reach the double",
      );
      assert.equal(posts[0].headers["idempotency-key"], `${IDEM}.message`);
      assert.equal(posts[0].headers["x-qn-key"], KEY);
      assert.equal(posts[0].json.text, "Вернулся к работе");
      assert.ok(
        await soon(() => existsSync(journal) && JSON.parse(readFileSync(journal, "utf8")).msgs.length === 0, stretched(20000)),
        "the sent job stayed in the journal",
      );
      const entries = await invokeValue(program.session, "actionlog_snapshot");
      assert.ok(entries.some((e) => e.area === "review" && e.name === "fb.resume"));
    } finally {
      await program.stop();
    }
  });

  test("with the service out of reach, planted jobs are listed and dropped from the journal", async () => {
    forgetAccountKey();
    storeAccountKey(KEY);
    const upload = {
      id: UP_IDEM, idem: UP_IDEM, kind: "version", session: "r1", link_id: 12, title: "", thread_kind: "video",
      version_id: null, share_effect_settings: false, source: null, preset: null, layout: null, thread_id: 41,
      declared_id: 77, n: 2, committed: false, created_at: 1, fails: 1, last_err: "upload_target", stuck: true, new_thread: false,
      files: [{
        path: "/nowhere/cut.mp4", name: "cut.mp4", mime: "video/mp4", size: 10, sha256: "0".repeat(64), role: "main",
        item_id: null, group_id: null,
        up: { file_id: 9, url: TARGET, headers: [["x-amz-security-token", "e2e-header-secret"]], expires_at: 1, done: false, renew: false },
      }],
    };
    const message = { id: IDEM, idem: IDEM, thread_id: 41, text: "Жду ответа", version_id: null, anchor: null, created_at: 1, fails: 0, last_err: "", stuck: false };
    const { data, file: journal } = plantedJournal(folders, { v: 1, ups: [upload], dls: [], msgs: [message] });
    const port = await freePort();
    const program = await startProgram({ env: { XDG_DATA_HOME: data, QN_SERVICE_HOST: `localhost:${port}`, QN_SERVICE_CA: review.caFile } });
    try {
      await waitForBridge(program.session);
      let queue;
      assert.ok(
        await soon(async () => (queue = await invokeValue(program.session, "fb_queue")).queue.msgs.length === 1, stretched(20000)),
        `the planted message is not listed: ${JSON.stringify(queue)}`,
      );
      assert.equal(queue.queue.msgs[0].job, IDEM);
      assert.equal(queue.queue.msgs[0].text, "Жду ответа");
      assert.equal(queue.queue.ups[0].job, UP_IDEM);
      assert.equal(queue.queue.ups[0].stuck, true);
      const text = JSON.stringify(queue);
      for (const secret of ["storage.example.test", "e2e-target-secret", "e2e-header-secret", KEY]) {
        assert.ok(!text.includes(secret), `the snapshot carries ${secret}`);
      }

      assert.deepEqual(await invokeValue(program.session, "fb_job_drop", { job: IDEM }), { ok: true });
      queue = await invokeValue(program.session, "fb_queue");
      assert.deepEqual(queue.queue.msgs, []);
      assert.deepEqual(await invokeValue(program.session, "fb_job_drop", { job: UP_IDEM }), { ok: true });
      assert.deepEqual((await invokeValue(program.session, "fb_queue")).queue, { ups: [], dls: [], msgs: [] });
      const stored = JSON.parse(readFileSync(journal, "utf8"));
      assert.deepEqual([stored.ups, stored.dls, stored.msgs], [[], [], []]);
    } finally {
      await program.stop();
    }
  });
});
