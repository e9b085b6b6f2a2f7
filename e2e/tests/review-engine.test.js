// The review engine in the real window against the double: activation
// answers the profile, the engine's first inbox poll reaches the page as
// "fb-event" {type "inbox"} and the share links after it as {type "links"};
// a message job planted in the journal before the start reaches the double
// with its stored idempotency key without any command, and leaves the
// journal.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { forgetAccountKey, invokeHearing, startReviewDouble, storeAccountKey } from "../lib/review_double.js";
import { invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_engine_71c2";
const IDEM = "5f0b9c1e-2d3a-4b5c-8d6e-7f8091a2b3c4";

const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;

describe("review engine", { timeout: stretched(180000), skip }, () => {
  const folders = [];
  let review;
  after(async () => {
    await review?.stop();
    forgetAccountKey();
    for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  });

  test("activation answers the profile and the engine's inbox poll and links sync reach the page", async () => {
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
      const seen = await invokeHearing(program.session, "fb_activate", {}, "links", stretched(20000));
      assert.equal(seen.answer.code, "QN-7");
      assert.equal(seen.answer.name, "Ира");
      const inbox = seen.events.find((e) => e.type === "inbox");
      assert.ok(inbox, `no inbox event among ${JSON.stringify(seen.events)}`);
      assert.equal(inbox.server_time, 1000);
      assert.deepEqual(inbox.threads, []);
      const links = seen.events.find((e) => e.type === "links");
      assert.deepEqual(links, { type: "links", links: { send_to: [], accept_from: [] }, new_requests: [], new_extend_asks: [] });
      assert.ok(seen.events.indexOf(links) > seen.events.indexOf(inbox), "the links came before the inbox");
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
    const data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-engine-"));
    folders.push(data);
    const store = path.join(data, IDENTIFIER, "feedback");
    mkdirSync(store, { recursive: true });
    const journal = path.join(store, "journal.json");
    writeFileSync(
      journal,
      JSON.stringify({
        v: 1,
        ups: [],
        dls: [],
        msgs: [{ id: IDEM, idem: IDEM, thread_id: 41, text: "Вернулся к работе", version_id: null, anchor: null, created_at: 1, fails: 2, last_err: "net:timeout", stuck: false }],
      }),
    );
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
});
