// Thread messages in the real window against the double of the review
// service: a message sent from the page reaches the double with the key and
// the job's idempotency key and leaves no job behind; a 503 leaves exactly
// one queued job, whose next turn sends it under the same key; a thread the
// user sent cannot be closed.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, startReviewDouble } from "../lib/review_double.js";
import { invokeIn, invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_msg_3b8e51";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const ROUTE = "/v1/fb/threads/7/messages";

const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;

describe("review thread messages", { timeout: stretched(180000), skip }, () => {
  let review;
  let program;
  let store;
  const queuedMessages = () => {
    const file = path.join(store, "journal.json");
    return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).msgs : [];
  };
  const posts = async () => (await review.requests()).filter((r) => r.method === "POST" && r.path === ROUTE);

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.addThread({ id: 7, direction: "in", title: "Афиша" });
    await review.addThread({ id: 8, direction: "out", title: "Логотип" });
    program = await startProgram({ env: { QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    await waitForBridge(program.session);
    // These tests drive single job turns; a woken engine would race them.
    await invokeValue(program.session, "qn_test_fb_engine_hold", { hold: true });
    store = path.join(program.home, "data", IDENTIFIER, "feedback");
    assert.ok(await soon(() => existsSync(path.join(store, "tmp")), stretched(20000)), "the review store folder was not made");
    assert.ok(await soon(async () => (await invokeIn(program.session, "fb_drafts")).ok, stretched(20000)), "the review state was not made");
    assert.equal(await invokeValue(program.session, "qn_test_set_account_key", { key: KEY }), null);
  });
  after(async () => {
    await program?.stop();
    await review?.stop();
    forgetAccountKey();
  });

  test("a sent message reaches the double with both keys and leaves no job", async () => {
    const { session } = program;
    const sent = await invokeValue(session, "fb_message_send", { threadId: 7, text: "Посмотрите финал 😀", anchor: { t: 4.5 } });
    assert.match(sent.job, UUID_V4);
    assert.equal(typeof sent.id, "number");
    const [request, ...more] = await posts();
    assert.equal(more.length, 0);
    assert.equal(request.headers["x-qn-key"], KEY);
    assert.equal(request.headers["idempotency-key"], `${sent.job}.message`);
    assert.deepEqual(request.json, { anchor: { t: 4.5 }, text: "Посмотрите финал 😀" });
    assert.deepEqual(queuedMessages(), []);

    const read = await invokeValue(session, "fb_messages", { threadId: 7, after: 0, changesSince: null });
    assert.deepEqual(read.messages.map((m) => [m.id, m.text]), [[sent.id, "Посмотрите финал 😀"]]);
  });

  test("a 503 leaves exactly one queued job, and its next turn sends it under the same key", async () => {
    const { session } = program;
    await review.clear();
    await review.script("POST", ROUTE, { status: 503, json: { error: "maintenance" }, once: true });
    const answer = await invokeValue(session, "fb_message_send", { threadId: 7, text: "ещё раз" });
    assert.equal(answer.queued, true);
    assert.deepEqual(answer.err, { http: 503, code: "maintenance", message: "", data: {} });
    const queued = queuedMessages();
    assert.equal(queued.length, 1);
    assert.equal(queued[0].id, answer.job);
    assert.equal(queued[0].fails, 1);
    assert.equal(queued[0].last_err, "maintenance");

    const again = await invokeValue(session, "qn_test_fb_run_msg_job", { job: answer.job });
    assert.equal(typeof again.id, "number");
    assert.deepEqual(queuedMessages(), []);
    const keys = (await posts()).map((r) => r.headers["idempotency-key"]);
    assert.deepEqual(keys, [`${answer.job}.message`, `${answer.job}.message`]);
  });

  test("refusals come back as the structured error", async () => {
    const { session } = program;
    const empty = await invokeIn(session, "fb_message_send", { threadId: 7, text: "" });
    assert.deepEqual(empty, { ok: false, error: { http: 0, code: "bad_request", message: "", data: null } });
    const closed = await invokeIn(session, "fb_thread_close", { threadId: 8 });
    assert.equal(closed.ok, false);
    assert.equal(closed.error.code, "not_receiver");
    assert.equal(closed.error.http, 409);
    assert.deepEqual(queuedMessages(), []);
  });
});
