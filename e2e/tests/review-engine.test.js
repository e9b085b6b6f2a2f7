// The review engine in the real window against the double: activation
// answers the profile, the engine's first inbox poll reaches the page as
// "fb-event" {type "inbox"} and the share links after it as {type "links"};
// a message job planted in the journal before the start reaches the double
// with its stored idempotency key without any command, and leaves the
// journal; with the service out of reach, planted jobs are listed by the
// queue snapshot without their upload target or the key, and dropping them
// empties the journal. Then the page's review client module in one window:
// activation comes on with the double's thread, each kind of "fb-event" the
// engine sends changes the module's snapshot, and activation reads "offline"
// while the double's port is closed and comes on again once it listens on
// the same port.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { endReviewRun, forgetAccountKey, invokeHearing, startReviewDouble, storeAccountKey } from "../lib/review_double.js";
import { closedPort, invokeIn, invokeValue, pageValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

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
    const port = await closedPort();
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

// The module's snapshot as the tests read it, without the page's markup.
const SNAPSHOT = `
  const s = window.__qnTest.fbSnapshot();
  return { state: s.state, err: s.err, threads: (s.inbox?.threads ?? []).map((t) => [t.thread_id, t.title]),
    sources: s.sources, queue: s.queue, registry: Object.keys(s.registry), sent: Object.keys(s.sent) };`;
const thread = (id, title, versions = []) => ({ thread_id: id, direction: "in", kind: "video", status: "open", title, updated_at: id, versions });

describe("review client module in the window", { timeout: stretched(300000), skip }, () => {
  let review;
  let program;
  let data;
  const snap = () => pageValue(program.session, SNAPSHOT);
  const activate = () => pageValue(program.session, `await window.__qnTest.fbClient.activate();${SNAPSHOT}`);
  const raw = (cmd, args) => invokeValue(program.session, cmd, args);
  const events = () => pageValue(program.session, "return window.__fbSeen.events;");
  // The snapshot once `check` holds, and the event kinds seen by then.
  async function until(check, what) {
    let last;
    const held = await soon(async () => check((last = await snap())), stretched(30000));
    assert.ok(held, `${what}: ${JSON.stringify(last)}; events ${JSON.stringify(await events())}`);
    return { snapshot: last, seen: await events() };
  }

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.addThread({ id: 7, direction: "in", title: "Афиша" });
    await review.setInbox({ server_time: 1000, threads: [thread(7, "Афиша")] });
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-client-"));
    program = await startProgram({ env: { XDG_DATA_HOME: data, QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    await waitForBridge(program.session);
    assert.ok(await soon(async () => (await raw("fb_drafts")) !== undefined, stretched(20000)), "the review state was not made");
    assert.equal(await raw("qn_test_set_account_key", { key: KEY }), null);
    // Heard before the module's own listener: each kind is logged as it arrives,
    // with the jobs each told snapshot lists.
    await pageValue(program.session, `
      window.__fbSeen = { events: [], told: [] };
      await window.__qnTest.listen("fb-event", (e) => window.__fbSeen.events.push(e.payload.type));
      window.__qnTest.fbClient.subscribe((s) =>
        window.__fbSeen.told.push({ after: window.__fbSeen.events.slice(), ups: s.queue.ups.map((u) => u.job) }));
      return true;`);
  });

  after(async () => {
    await endReviewRun(program, review, data);
  });

  test("activation through the module comes on with the double's thread in the inbox", async () => {
    const got = await activate();
    assert.equal(got.state, "on", JSON.stringify(got.err));
    assert.deepEqual(got.threads, [[7, "Афиша"]]);
  });

  // Commands below go straight to the native side, past the module: only
  // its "fb-event" handling can change what it holds.
  test("the engine's inbox poll and its failure reach the snapshot", async () => {
    await review.setInbox({ server_time: 1001, threads: [thread(7, "Афиша"), thread(8, "Логотип")] });
    await raw("fb_inbox");
    let { seen } = await until((s) => s.threads.some(([id]) => id === 8), "the polled inbox");
    assert.ok(seen.includes("inbox"));

    await review.script("GET", "/v1/fb/inbox", { status: 503, json: { error: "maintenance", message: "работы" } });
    await raw("fb_activate");
    ({ seen } = await until((s) => s.err?.code === "maintenance", "the failed poll"));
    assert.ok(seen.includes("state"));
    await review.clear();
  });

  test("a version's thread, upload progress, end and a refused declaration change the snapshot", async () => {
    const file = path.join(data, "ролик.mp4");
    writeFileSync(file, Buffer.alloc(300000, 7));
    // The storage holds its answer, so the job stays queued while its bytes are counted.
    await review.holdUploads(4000);
    const req = { session: "sess-client", link_id: 5, title: "Ролик", kind: "video", files: [{ path: file, role: "video" }] };
    const job = await raw("fb_send_version", { req });
    let { snapshot, seen } = await until((s) => s.sources["sess-client"] > 0, "the new thread bound");
    assert.ok(seen.includes("thread"));
    const threadId = snapshot.sources["sess-client"];

    ({ snapshot, seen } = await until((s) => !s.queue.ups.some((u) => u.job === job) && s.sent.length === 1, "the sent version"));
    assert.ok(seen.includes("up-done"));
    const told = await pageValue(program.session, "return window.__fbSeen.told;");
    const uploading = told.find((t) => t.ups.includes(job));
    assert.ok(uploading, `the queued job was never shown: ${JSON.stringify(told.slice(-5))}`);
    assert.ok(uploading.after.includes("progress") && !uploading.after.includes("up-done"), JSON.stringify(uploading.after));
    await review.holdUploads(0);

    await review.script("POST", `/v1/fb/threads/${threadId}/versions`, { status: 400, json: { error: "bad_request", message: "нельзя" } });
    const refused = await raw("fb_send_version", { req });
    ({ seen } = await until((s) => s.queue.ups.some((u) => u.job === refused && u.stuck && u.err === "bad_request"), "the refused job"));
    assert.ok(seen.includes("up-fail"));
    assert.deepEqual(await raw("fb_job_drop", { job: refused }), { ok: true });
    await review.clear();
  });

  test("a message the engine fails and then sends changes the snapshot", async () => {
    const text = "Когда будет версия?";
    await review.script("POST", "/v1/fb/threads/7/messages", { status: 400, json: { error: "bad_request", message: "нельзя" } });
    await review.script("POST", "/v1/fb/threads/7/messages", { status: 503, json: { error: "maintenance" }, once: true });
    // The first try meets the 503 and leaves the job to the engine, which
    // meets the refusal (a pass that took the job up meanwhile swaps the two).
    await invokeIn(program.session, "fb_message_send", { threadId: 7, text, versionId: null, anchor: null });
    let { snapshot, seen } = await until((s) => s.queue.msgs.some((m) => m.text === text && m.stuck && m.err === "bad_request"), "the failed message");
    assert.ok(seen.includes("msg-fail"));
    const { job } = snapshot.queue.msgs.find((m) => m.text === text);

    await review.clear();
    assert.deepEqual(await raw("fb_job_retry", { job }), { ok: true });
    ({ seen } = await until((s) => !s.queue.msgs.some((m) => m.job === job), "the sent message"));
    assert.ok(seen.includes("msg-sent"));
  });

  test("a received version fetched and one refused change the snapshot", async () => {
    await review.offerItem({ kind: "version", id: 61, files: [{ file_id: 610, name: "v61.mp4", text: "версия 61" }] });
    await review.script("GET", "/v1/fb/versions/62/files", { status: 403, json: { error: "forbidden", message: "нет" } });
    const versions = [{ version_id: 61, n: 1, status: "waiting" }, { version_id: 62, n: 2, status: "waiting" }];
    await review.setInbox({ server_time: 1002, threads: [thread(7, "Афиша"), thread(8, "Логотип"), thread(9, "Клиент", versions)] });
    await raw("fb_inbox");
    const { seen } = await until(
      (s) => s.registry.includes("v:61") && s.queue.dls.some((d) => d.id === 62 && d.err === "forbidden"),
      "the fetched and the refused version",
    );
    assert.ok(seen.includes("dl-done") && seen.includes("dl-fail"), JSON.stringify(seen));
    await review.clear();
  });

  test("activation reads offline while the double's port is closed and comes on once it listens again", async () => {
    await review.closePort();
    const down = await activate();
    assert.equal(down.state, "offline", JSON.stringify(down.err));
    assert.match(down.err.code, /^net:/);
    await review.listenAgain();
    // Refused during the failure's cool-down, with a "net:" code, until it has passed.
    const states = [];
    const deadline = Date.now() + stretched(60000);
    for (let got = await activate(); ; got = await activate()) {
      states.push(got.state === "on" ? "on" : got.err?.code);
      if (got.state === "on" || Date.now() > deadline) break;
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    assert.equal(states.at(-1), "on", `never on again: ${JSON.stringify(states)}`);
    assert.ok(states.slice(0, -1).every((code) => /^net:/.test(code)), JSON.stringify(states));
    assert.deepEqual((await snap()).threads.map(([id]) => id), [7, 8, 9]);
  });
});
