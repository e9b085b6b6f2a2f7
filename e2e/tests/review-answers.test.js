// Answers and the exchange's settings page in the real window against the
// review double, on one program start (the double's address is part of the
// start, so the shared starts of other files cannot take these suites).
// An answer with a voice and a picture arrives for a version sent from here:
// its notice is raised, it opens read-only over the sent video with the
// picture it carried, its voice plays, and "Новая версия" hands a new file
// to the send dialog with the same thread chosen. Then the settings page:
// the name typed and saved reaches the double, and another received-files
// folder takes the received items with the move button disabled until the
// move is done.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { endReviewRun, forgetAccountKey, startReviewArea, startReviewDouble, windowPage } from "../lib/review_double.js";
import { invokeValue, noticesShown, recordNotices, soon, stretched } from "../lib/session.js";
import { boxOf, clickAt } from "../lib/soak.js";
import { geometry, pickInDialog, typeWatched, visibleWindows, xdotool } from "../lib/x11.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_answers_3f9a";
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;
const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const NOW = Math.floor(Date.now() / 1000);
const sha256Of = (bytes) => createHash("sha256").update(bytes).digest("hex");

function ffmpeg(file, args) {
  const made = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", ...args, "-threads", "1", "-y", file], { encoding: "utf8", timeout: 60000 });
  assert.equal(made.status, 0, made.stderr);
  return readFileSync(file);
}

const PROFILE = {
  code: "QN-S-7",
  name: "Студент Петров",
  email: null,
  requests_enabled: true,
  folder_hint: null,
  limits: { video_bytes: 2147483648, answer_bytes: 47185920, keep_days: 14 },
  server_time: NOW,
};

describe("answers and the feedback settings in the window", { timeout: stretched(300000), skip }, () => {
  let review;
  let program;
  let data;
  let session;
  let win;
  let video;
  let nextVideo;
  let feedback;
  const { value, page, click, waitFor, shot, focusField } = windowPage(() => ({ session, win }), SHOTS);

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.setProfile(PROFILE);
    await review.addLink({ id: 5, side: "send_to", code: "QN-T-1", name: "Мария Ильина", status: "allowed" });
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-answers-"));
    video = path.join(data, "заставка.mp4");
    const bytes = ffmpeg(video, ["-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25", "-pix_fmt", "yuv420p"]);
    // Typed into the file dialog through the keymap: plain letters.
    nextVideo = path.join(data, "cut-2.mp4");
    ffmpeg(nextVideo, ["-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=25", "-pix_fmt", "yuv420p"]);
    const voice = path.join(data, "voice.webm");
    ffmpeg(voice, ["-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libopus", "-b:a", "48k"]);
    const picture = ffmpeg(path.join(data, "pic.png"), ["-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"]);

    // The version sent from here, as the store keeps it.
    feedback = path.join(data, "app", IDENTIFIER, "feedback");
    mkdirSync(feedback, { recursive: true });
    const file = { name: "заставка.mp4", path: video, size: bytes.length, sha256: sha256Of(bytes), role: "video", item_id: null, group_id: null };
    // A version received earlier, in the default received-files folder.
    const itemDir = path.join(feedback, "files", "3", "v1");
    mkdirSync(itemDir, { recursive: true });
    const received = Buffer.from("принятая версия");
    writeFileSync(path.join(itemDir, "cut.mp4"), received);
    const receivedFile = { name: "cut.mp4", path: path.join(itemDir, "cut.mp4"), size: received.length, sha256: sha256Of(received), role: "video", item_id: null, group_id: null };
    writeFileSync(path.join(feedback, "registry.json"), JSON.stringify({
      v: 1, session_threads: {},
      items: { "v:61": { kind: "version", id: 61, thread_id: 3, n: 1, dir: itemDir, files: [receivedFile], local: "ok" } },
      sent: { 71: { version_id: 71, thread_id: 9, n: 1, files: [file], link_id: 5, thread_kind: "video" } },
    }));
    const pack = {
      kind: "review", mode: "video", title: "Заставка", exportedAt: new Date().toISOString(), scope: "current",
      record: { name: "Разбор", dur: 3, mime: "audio/webm", segments: [] },
      frames: [{ id: "rs", title: "Заставка", versions: [
        { id: "rv1", n: 1, name: "v1", kind: "video", dur: 2, w: 320, h: 240, shapes: [],
          comments: [{ id: "n1", n: 1, t: 0.5, text: "Темнее фон<script>alert(1)</script>", status: "open" }] },
        { id: "rv2", n: 2, name: "v1 · пример", kind: "image", w: 64, h: 48, fbItemId: "ref", shapes: [], comments: [] },
      ] }],
      media: { __img_rv2: `data:image/png;base64,${picture.toString("base64")}` },
      fb: { version_id: 71, thread_id: 9, n: 1, share_effect_settings: false, files: [{ name: file.name, item_id: null, sha256: file.sha256, size: file.size }], board: { pos: {}, hot: {} } },
    };
    await review.offerItem({ kind: "answer", id: 72, files: [
      { file_id: 801, name: "package.json", text: JSON.stringify(pack), mime: "application/json", role: "package" },
      { file_id: 802, name: "voice.webm", from: voice, mime: "audio/webm", role: "audio" },
    ] });

    ({ program, win } = await startReviewArea(review, data, KEY));
    session = program.session;
  });

  after(async () => {
    await endReviewRun(program, review, data);
  });

  test("an answer with a voice and a picture opens read-only, plays, and its new version goes to the send dialog with the thread chosen", async () => {
    await waitFor("!!document.querySelector('[data-fb-common-tab]')", "the exchange did not come on", stretched(30000));
    await recordNotices(session);
    const answer = { answer_id: 72, revision: 1, status: "sent", share_effect_settings: false, expires_at: NOW + 86400 };
    await review.setInbox({ server_time: NOW, threads: [{
      thread_id: 9, direction: "out", kind: "video", status: "open", title: "Заставка", link_id: 5, updated_at: NOW,
      waiting_on: "sender", peer: { name: "Мария Ильина", code: "QN-T-1", deleted: false }, unread_answers: 1,
      versions: [{ version_id: 71, n: 1, status: "answered", created_at: NOW - 600, answer }],
    }] });
    await invokeValue(session, "fb_inbox");
    assert.ok(
      await soon(async () => (await noticesShown(session)).some((text) => text.includes("Заставка")), stretched(40000)),
      `no notice of the answer: ${JSON.stringify(await noticesShown(session))} ${JSON.stringify(await page("const s = window.__qnTest.fbSnapshot(); return { state: s.state, err: s.err, registry: s.registry, queue: s.queue, threads: s.inbox?.threads };"))}`,
    );

    await click("[data-fb-common-tab]");
    await waitFor("!!document.querySelector('[data-fb-open-review=\"9\"]')", "the thread is not listed");
    await click("[data-fb-open-review=\"9\"]");
    await waitFor("!!document.querySelector('[data-fb-open-answer=\"71\"]')", "the thread's card offers no answer");
    await click("[data-fb-open-answer=\"71\"]");
    await waitFor("document.querySelector('[data-fb-answer]')?.dataset.fbAnswer === '72'", "the answer did not open", stretched(30000));
    assert.equal(await value("document.querySelector('[data-fb-answer]').hasAttribute('data-readonly')"), true);
    assert.equal(await value("document.querySelector('[data-rv-session]').hasAttribute('data-readonly')"), true);
    const stored = await page(`const r = window.__qnTest.store.getState().data.reviews.find((x) => x.owner?.kind === "fb_answer");
      return { owner: r.owner, srcs: r.versions.map((v) => v.src), text: r.versions[0].comments[0].text, voice: r.records.answer.src };`);
    assert.deepEqual(stored.owner, { kind: "fb_answer", thread_id: 9, version_id: 71, answer_id: 72, open: 2, share_fx: false });
    assert.equal(stored.srcs[0], video);
    assert.match(stored.srcs[1], /m-__img_rv2\.png$|__img_rv2/);
    assert.doesNotMatch(stored.text, /script/);
    assert.match(stored.voice, /voice\.webm$/);

    // The picture the answer carried shows as its own version.
    await page(`const v = window.__qnTest.store.getState().data.reviews.find((x) => x.owner?.kind === "fb_answer").versions[1];
      document.querySelector('[data-rv-version="' + v.id + '"]')?.click(); return true;`);
    await waitFor("[...document.querySelectorAll('[data-rv-session] img')].some((i) => i.complete && i.naturalWidth === 64)", "the carried picture did not show", stretched(20000));
    await shot("answer-open");

    await waitFor("!!document.querySelector('[data-rec-play]')", "the answer's recording has no player");
    // Loaded, the recording stands at its end; a press at the line's start takes it back.
    const bar = "document.querySelector('[data-rec-bar]')";
    await waitFor(`Number(${bar}.dataset.recDur) > 2.5 && Number(${bar}.dataset.recT) > 2.5`, "the recording did not load", stretched(20000)).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await value(`({ ...${bar}.dataset })`))}`);
    });
    xdotool("windowactivate", "--sync", win);
    await clickAt(geometry(win), await boxOf(session, ".qn-rec__line", 0.01, 0.5));
    await waitFor(`Number(${bar}.dataset.recT) < 0.5`, "the press on the line did not seek");
    // Sound starts only from a press the user makes: a real click.
    await clickAt(geometry(win), await boxOf(session, "[data-rec-play]"));
    await waitFor("document.querySelector('[data-rec-bar]')?.hasAttribute('data-rec-playing') && Number(document.querySelector('[data-rec-bar]').dataset.recT) > 0.2",
      "the voice did not play", stretched(20000));

    const before = await visibleWindows();
    await click("[data-fb-new-version=\"9\"]");
    await pickInDialog(before, nextVideo);
    await waitFor("!!document.querySelector('[data-fb-send-dialog]')", "the send dialog did not open", stretched(30000));
    await waitFor("document.querySelector('[data-fb-thread-option=\"current\"]')?.getAttribute('aria-pressed') === 'true'", "the thread is not chosen");
    await shot("answer-new-version");
    const own = await page(`const r = window.__qnTest.store.getState().data.reviews.find((x) => !x.owner && x.fbThreadId === 9);
      return r ? { link: r.fbLinkId, srcs: r.versions.map((v) => v.src) } : null;`);
    assert.deepEqual(own, { link: 5, srcs: [nextVideo] });
  });

  test("a received version opens as a session of its own, whose answer waits for a recording", async () => {
    const inThread = {
      thread_id: 3, direction: "in", kind: "video", status: "open", title: "Афиша", link_id: 6, updated_at: NOW,
      waiting_on: "receiver", peer: { name: "Олег", code: "QN-S-9", deleted: false },
      versions: [{ version_id: 61, n: 1, status: "downloaded", created_at: NOW - 900, answer: null }],
    };
    await review.setInbox({ server_time: NOW, threads: [inThread] });
    await page("await window.__qnTest.fbClient.refreshInbox(); return true;");
    await click("[data-fb-common-tab]");
    await waitFor("!!document.querySelector('[data-fb-open-review=\"3\"]')", "the received work is not listed");
    await click("[data-fb-open-review=\"3\"]");
    await waitFor("!!document.querySelector('[data-fb-received-bar=\"3\"]')", "the received work's session did not open", stretched(30000));
    await waitFor("document.querySelector('[data-fb-answer-mode]')?.dataset.fbAnswerMode === 'none'", "the answer button is not there");
    assert.equal(await value("document.querySelector('[data-fb-answer-mode]').disabled"), true);
    const made = await page(`const r = window.__qnTest.store.getState().data.reviews.find((x) => x.owner?.kind === "fb_thread");
      return { owner: r.owner, name: r.name, mode: r.mode, versions: r.versions.map((v) => [v.name, v.src, v.fbVersionId]) };`);
    assert.deepEqual(made, {
      owner: { kind: "fb_thread", thread_id: 3 },
      name: "Афиша",
      mode: "video",
      versions: [["v1", path.join(feedback, "files", "3", "v1", "cut.mp4"), 61]],
    });
    await shot("received-session");
  });

  test("the name saved in the settings reaches the double, and another folder takes the received items with the move button disabled until the move is done", async () => {
    await page(`window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat: "feedback" } })); return true;`);
    await waitFor("!!document.querySelector('[data-fb-settings-name]')", "the feedback page did not open", stretched(30000));
    await waitFor("document.querySelector('[data-fb-settings-name]').value === 'Студент Петров'", "the profile's name is not in the field");
    await review.clear();
    await focusField("[data-fb-settings-name]");
    xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    await waitFor("document.querySelector('[data-fb-settings-name]').value === ''", "the name was not cleared");
    const NAME = "Пётр Сидоров";
    await typeWatched(NAME, () => value("document.querySelector('[data-fb-settings-name]').value"));
    await click("[data-fb-settings-save]");
    let saved = [];
    assert.ok(
      await soon(async () => {
        saved = (await review.requests()).filter((r) => r.method === "POST" && r.path === "/v1/fb/me");
        return saved.length > 0;
      }, stretched(20000)),
      "the name did not reach the double",
    );
    assert.equal(saved[0].json.name, NAME);
    assert.equal(saved[0].headers["x-qn-key"], KEY);
    await waitFor("document.querySelector('[data-fb-settings-save]').disabled", "the saved name still reads as changed");

    // Typed into the dialog through the keymap: plain letters.
    const folder = path.join(data, "received-here");
    mkdirSync(folder);
    const before = await visibleWindows();
    await click("[data-fb-folder-pick]");
    await pickInDialog(before, folder);
    await waitFor(`document.querySelector('[data-fb-folder-path]')?.textContent === ${JSON.stringify(folder)}`, "the chosen folder is not in use", stretched(30000)).catch(async (e) => {
      throw new Error(`${e.message}: ${await value("document.querySelector('[data-fb-settings-block=folder]')?.textContent")}`);
    });
    await waitFor("!!document.querySelector('[data-fb-folder-move]') && !document.querySelector('[data-fb-folder-move]').disabled", "the move is not offered");
    const items = await page("return window.__qnTest.fbSnapshot().folder.elsewhere;");
    assert.ok(items >= 1, `items elsewhere: ${items}`);
    await shot("feedback-settings-folder");

    // Every look at the button from the press until "move-done" arrives, and the move's events.
    await page(`
      const seen = window.__fbMove = { looks: [], events: [], doneAt: null };
      await window.__qnTest.listen("fb-event", (e) => {
        if (e.payload.type === "move" || e.payload.type === "move-done") seen.events.push(e.payload);
        if (e.payload.type === "move-done" && seen.doneAt === null) seen.doneAt = seen.looks.length;
      });
      const look = () => {
        const b = document.querySelector("[data-fb-folder-move]");
        seen.looks.push(b ? (b.disabled ? "disabled" : "enabled") : "gone");
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
      document.querySelector("[data-fb-folder-move]").click();
      return true;`);
    await waitFor("!!document.querySelector('[data-fb-folder-moved]')", "the move did not end", stretched(30000));
    const moved = await page("return { seen: window.__fbMove, n: Number(document.querySelector('[data-fb-folder-moved]').dataset.fbFolderMoved) };");
    assert.equal(moved.n, items);
    assert.ok(moved.seen.doneAt !== null, JSON.stringify(moved.seen));
    assert.deepEqual([...new Set(moved.seen.looks.slice(0, moved.seen.doneAt))], ["disabled"], JSON.stringify(moved.seen));
    assert.equal(moved.seen.events.at(-1).type, "move-done");
    assert.ok(moved.seen.events.some((e) => e.type === "move"), `no progress among ${JSON.stringify(moved.seen.events)}`);
    const registry = JSON.parse(readFileSync(path.join(feedback, "registry.json"), "utf8"));
    const landed = registry.items["v:61"].files[0].path;
    assert.ok(landed.startsWith(folder), landed);
    assert.equal(readFileSync(landed, "utf8"), "принятая версия");
    assert.ok(!existsSync(path.join(feedback, "files", "3", "v1", "cut.mp4")), "the old copy stayed");
  });
});
