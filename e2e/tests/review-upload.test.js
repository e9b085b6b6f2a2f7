// A version sent from the real window to the loopback review double: a video
// made by ffmpeg queued with fb_send_version, then its upload job run turn by
// turn through the automation command. The double ends with one new thread,
// one declared version whose storage target holds the file's exact bytes,
// and its commit; the job leaves journal.json and registry.json holds the
// version's sent entry.
//
// Then the page as a user drives it: a session's video published through the
// send dialog into a new thread, the session showing it sent once the engine
// has uploaded it, the thread opened from the exchange panel opening that
// session, and the discussion of the thread in the session's side panel — a
// typed message reaching the double, the double's message showing within a
// poll, reactions and a deletion seen on both sides, and markup shown as text.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { endReviewRun, forgetAccountKey, reviewEnv, startReviewDouble, storeAccountKey, windowPage } from "../lib/review_double.js";
import { invokeIn, invokeValue, soon, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { unitsDocument } from "../lib/units.js";
import { findWindow, typeWatched, xdotool } from "../lib/x11.js";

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
    await endReviewRun(program, review, data);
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

// A short film of 3 s with sound, as a user's own file.
function makeClip(file) {
  const made = spawnSync(
    "ffmpeg",
    ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=3:size=640x360:rate=25",
      "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-threads", "1", "-y", file],
    { encoding: "utf8", timeout: 60000 },
  );
  assert.equal(made.status, 0, made.stderr);
}

const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const PAGE_KEY = "qk_e2e_page_41d0";
const SESSION = "sess-publish";
const TITLE = "Первая сдача";
// The discussion polls every 15 s; here every second (the page's test knob),
// so that what the double holds shows within a poll without waiting for one.
const POLL_MS = 1000;
const POLL_WAIT = stretched(40000);

describe("review in the window", { timeout: stretched(300000), skip }, () => {
  let review;
  let program;
  let data;
  let clip;
  let session;
  let win;
  let threadId;
  let mine;
  const { value, page, click, waitFor, shot, focusField } = windowPage(() => ({ session, win }), SHOTS);

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.setProfile({
      code: "QN-PUB-7",
      name: "Студент Петров",
      email: null,
      requests_enabled: true,
      folder_hint: null,
      limits: { video_bytes: 2147483648, image_bytes: 26214400, images_max: 20, keep_days: 14 },
      server_time: Math.floor(Date.now() / 1000),
    });
    await review.addLink({ id: 5, side: "send_to", code: "QN-T-1", name: "Мария Ильина", status: "allowed" });
    await review.setInbox({ server_time: Math.floor(Date.now() / 1000), threads: [], live: true });
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-page-"));
    clip = path.join(data, "ролик.mp4");
    makeClip(clip);
    const doc = unitsDocument([], { active: null, area: "review", settings: { workspacesEnabled: { review: true } } });
    doc.reviews = [
      { id: SESSION, name: "Ролик для сдачи", at: "2026-01-01T00:00:00.000Z", versions: [{ id: "v-one", n: 1, kind: "video", src: clip, dur: 3, w: 640, h: 360 }] },
    ];
    const store = storageWith(path.join(data, "store"), doc);
    storeAccountKey(PAGE_KEY);
    program = await startProgram({
      env: reviewEnv(review, data, store),
    });
    session = program.session;
    await waitForBridge(session);
    await session.executeScript(`window.__qnTest.chatPollMs = ${POLL_MS}; return true;`);
    win = await findWindow(program.pid(), "QN Veduzade");
  });

  after(async () => {
    await endReviewRun(program, review, data);
  });

  test("a session's video published into a new thread reaches the double byte for byte and its thread opens the session", async () => {
    await waitFor("!!document.querySelector('[data-fb-common-tab]')", "the exchange did not come on", stretched(30000));
    await click("[data-free-sessions]");
    await waitFor(`!!document.querySelector('[data-fb-send-open="${SESSION}"]') && !document.querySelector('[data-fb-send-open="${SESSION}"]').disabled`, "the send button is not there or not enabled");
    await click(`[data-fb-send-open="${SESSION}"]`);
    await waitFor(`!!document.querySelector('[data-fb-send-dialog="${SESSION}"]')`, "the send dialog did not open");
    await waitFor("document.querySelector('[data-fb-preset=\"standard\"]')?.getAttribute('aria-pressed') === 'true'", "the standard preset is not chosen");
    await click('[data-fb-thread-option="new"]');
    await waitFor("!!document.querySelector('[data-fb-thread-title]')", "no title for the new thread");
    await focusField("[data-fb-thread-title]");
    xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    await waitFor("document.querySelector('[data-fb-thread-title]').value === ''", "the title was not cleared");
    await typeWatched(TITLE, () => value("document.querySelector('[data-fb-thread-title]').value"));
    await waitFor("!document.querySelector('[data-fb-send-go]').disabled", "Отправить stayed disabled");
    await shot("review-send-dialog");
    await click("[data-fb-send-go]");
    // The first send of this store asks once to confirm the notice about keeping the files.
    await waitFor("!!document.querySelector('[data-fb-notice-ok]')", "the notice before the first send did not show", stretched(30000));
    await shot("review-first-send-notice");
    await click("[data-fb-notice-ok]");
    await waitFor("!document.querySelector('[data-fb-send-dialog]')", "the dialog did not close after the send", stretched(30000));

    // The engine declares, uploads and commits the version on its own.
    let sent = null;
    assert.ok(
      await soon(async () => {
        sent = await review.uploads();
        return sent.threads.some((t) => t.title === TITLE) && sent.committed.length === 1;
      }, stretched(60000)),
      `the version was not committed: ${JSON.stringify(sent)}`,
    );
    const thread = sent.threads.find((t) => t.title === TITLE);
    threadId = thread.id;
    assert.equal(thread.link_id, 5);
    assert.equal(thread.kind, "video");
    const [version] = sent.versions.filter((v) => v.thread_id === threadId);
    assert.deepEqual(sent.committed, [version.id]);
    const target = sent.targets.find((t) => t.file_id === version.file_ids[0]);
    const bytes = readFileSync(clip);
    assert.equal(target.length, bytes.length);
    assert.equal(target.sha256, sha256Of(bytes));

    // The send status beside the button, then the thread opened from the exchange panel: its source is the session.
    await waitFor(`document.querySelector('[data-fb-session="${SESSION}"] [data-fb-send-status]')?.dataset.fbSendStatus === 'waiting'`, "the session does not show the version waiting", stretched(30000));
    await shot("review-sessions");
    await click("[data-fb-common-tab]");
    await waitFor(`!!document.querySelector('[data-fb-thread="${threadId}"]')`, "the thread is not in the list");
    await click(`[data-fb-thread="${threadId}"]`);
    await shot("review-exchange");
    await click(`[data-fb-open-review="${threadId}"]`);
    await waitFor(`!!document.querySelector('[data-rv-session="${SESSION}"]')`, "the thread did not open its session");
    await waitFor(`document.querySelector('[data-rv-session="${SESSION}"] [data-fb-send-status]')?.dataset.fbSendStatus === 'waiting'`, "the session view does not show the version waiting");
    await shot("review-thread-session");
  });

  test("the discussion: a typed message, the double's message within a poll, reactions and a deletion on both sides, markup as text", async () => {
    assert.ok(threadId, "no thread from the publish case");
    const card = `[data-rv-session="${SESSION}"]`;
    const msg = (id) => `${card} [data-fb-msg="${id}"]`;
    await click(`${card} [data-rv-chat-tab]`);
    await waitFor(`!!document.querySelector('${card} [data-fb-chat="${threadId}"] [data-fb-chat-input]')`, "no message input in the session's discussion");

    await focusField(`${card} [data-fb-chat-input]`);
    await typeWatched("Готово, посмотрите финал", () => value(`document.querySelector('${card} [data-fb-chat-input]').value`));
    xdotool("key", "--clearmodifiers", "Return");
    let held = [];
    assert.ok(
      await soon(async () => {
        held = await review.messages();
        return held.some((m) => m.thread_id === threadId && m.from === "me" && m.text === "Готово, посмотрите финал");
      }, stretched(20000)),
      `the message did not reach the double: ${JSON.stringify(held)}`,
    );
    mine = held.find((m) => m.text === "Готово, посмотрите финал").id;
    await waitFor(`!!document.querySelector('${msg(mine)}')`, "the sent message is not in the list");
    await waitFor(`document.querySelector('${card} [data-fb-chat-input]').value === ''`, "the input was not cleared");

    const theirs = await review.addMessage(threadId, "Принято, смотрю");
    const hostile = await review.addMessage(threadId, '<img src=x onerror="window.__fbXss = 1"><b>жирно</b>');
    await waitFor(`!!document.querySelector('${msg(hostile)}')`, "the double's messages did not show within a poll", POLL_WAIT);
    assert.equal(await value(`document.querySelector('${msg(theirs)} [data-fb-msg-text]').textContent`), "Принято, смотрю");
    assert.equal(
      await value(`document.querySelector('${msg(hostile)} [data-fb-msg-text]').textContent`),
      '<img src=x onerror="window.__fbXss = 1"><b>жирно</b>',
    );
    assert.equal(await value(`document.querySelector('${msg(hostile)}').querySelectorAll('img, b').length`), 0);
    assert.equal(await value("window.__fbXss === undefined"), true);

    // The page reacts to the double's message; the double reacts to the page's.
    await click(`${msg(theirs)} [data-fb-msg-more]`);
    await waitFor("!!document.querySelector('[data-fb-msg-menu] [data-fb-react=\"👍\"]')", "no reactions in the message menu");
    await click('[data-fb-msg-menu] [data-fb-react="👍"]');
    assert.ok(
      await soon(async () => (await review.messages()).find((m) => m.id === theirs)?.reactions?.me === "👍", stretched(10000)),
      "the reaction did not reach the double",
    );
    await waitFor(`!!document.querySelector('${msg(theirs)} [data-fb-reaction="👍"]')`, "the page does not show its reaction");
    await review.react(mine, "🔥");
    await waitFor(`!!document.querySelector('${msg(mine)} [data-fb-reaction="🔥"]')`, "the double's reaction did not show within a poll", POLL_WAIT);

    // The page deletes its own message; the double holds it deleted and the page marks it.
    await click(`${msg(mine)} [data-fb-msg-more]`);
    await waitFor("!!document.querySelector('[data-fb-msg-menu] [data-fb-msg-delete]')", "no delete in the menu of an own message");
    await click("[data-fb-msg-menu] [data-fb-msg-delete]");
    await waitFor("!!document.querySelector('.qn-confirm__ok')", "the deletion was not asked");
    await click(".qn-confirm__ok");
    assert.ok(await soon(async () => (await review.messages()).find((m) => m.id === mine)?.deleted === true, stretched(10000)), "the double did not delete it");
    await waitFor(`document.querySelector('${msg(mine)}')?.hasAttribute('data-fb-msg-deleted') ?? false`, "the page does not mark the message deleted");
    await shot("review-discussion");
  });
});
