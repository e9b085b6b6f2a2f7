// A received version fetched in the real window: a download job planted in
// journal.json and run through the automation command against the review
// double, whose listing names the file "../../x.mp4". The file lands inside
// the item's folder under the received-files folder with the listed digest,
// the double is told the item arrived, and the job leaves the journal.
// A received answer is fetched the same way and opened: its picture and its
// sound, carried as data URLs, reach the page from the files they became.
// Then a large picture staged from the page is shrunk by ffmpeg.
// Then the own profile on the same store: a name with blanks around it saved
// cut to 60 characters, and the profile deleted, which empties the queue
// (a message job planted with the download), keeps the received files and
// switches the exchange off, so that activation sends nothing any more.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { endReviewRun, forgetAccountKey, invokeHearing, startReviewDouble } from "../lib/review_double.js";
import { inPage, invokeIn, invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_dl_5b1e";
const MSG_JOB = "0c7e4a52-9b1d-4f3e-a6c8-5d2b7e9f1a30";
// A file an earlier download left in the received-files folder.
const receivedFile = (store) => path.join(store, "files", "41", "v2", "cut.mp4");
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;
const assetUrl = (file) => `asset://localhost/${encodeURIComponent(file)}`;

// A file made by ffmpeg in `dir`.
function made(dir, name, args) {
  const file = path.join(dir, name);
  const ran = spawnSync("ffmpeg", ["-v", "error", "-y", ...args, file], { stdio: ["ignore", "inherit", "inherit"], timeout: 120000 });
  if (ran.error) throw new Error(`ffmpeg is needed for this test: ${ran.error.message}`);
  assert.equal(ran.status, 0, `ffmpeg could not make ${name}`);
  return file;
}

function probedSize(file) {
  const ran = spawnSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_streams", file], { encoding: "utf8", timeout: 60000 });
  assert.equal(ran.status, 0, `ffprobe could not read ${file}`);
  const [stream] = JSON.parse(ran.stdout).streams;
  return [stream.width, stream.height];
}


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
    const answer = { ...job, kind: "answer", id: 72 };
    const message = { id: MSG_JOB, idem: MSG_JOB, thread_id: 41, text: "Финал во вложении", version_id: null, anchor: null, created_at: 1, fails: 0, last_err: "", stuck: false };
    writeFileSync(path.join(store, "journal.json"), JSON.stringify({ v: 1, ups: [], dls: [job, answer], msgs: [message] }));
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
    await endReviewRun(program, review, data);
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
    assert.deepEqual(journal.dls.map((d) => `${d.kind}:${d.id}`), ["answer:72"]);
    const registry = JSON.parse(readFileSync(path.join(store, "registry.json"), "utf8"));
    const entry = registry.items["v:71"];
    assert.equal(entry.local, "ok");
    assert.equal(entry.files[0].path, path.join(itemDir, "x.mp4"));
    assert.equal(entry.files[0].sha256, sha256);
  });

  test("an answer the engine fetched opens to local files the page loads, and a staged picture shrinks to 3840 px", async () => {
    const { session } = program;
    const work = path.join(data, "work");
    mkdirSync(work, { recursive: true });
    const picture = readFileSync(made(work, "pic.png", ["-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"]));
    const sound = readFileSync(made(work, "voice.webm", ["-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libvorbis", "-q:a", "2"]));
    const view = Array.from({ length: 14 }, (_, k) => k / 2);
    const pack = {
      title: "Ответ",
      media: {
        pic: `data:IMAGE/PNG;base64,${picture.toString("base64")}`,
        voice: `data:audio/webm;base64,${sound.toString("base64")}`,
        drawing: `data:image/svg+xml;base64,${Buffer.from("<svg onload='alert(1)'/>").toString("base64")}`,
      },
      record: { view },
    };
    await review.offerItem({ kind: "answer", id: 72, files: [{ file_id: 902, name: "package.json", text: JSON.stringify(pack), mime: "application/json", role: "package" }] });
    assert.equal(await invokeValue(session, "qn_test_set_account_key", { key: KEY }), null);
    assert.deepEqual(await invokeValue(session, "qn_test_fb_run_job", { kind: "dl", id: "a:72" }), { outcome: "done", code: "" });

    const open = path.join(store, "files", "9", "v3", "answer-72", "open");
    const opened = await invokeValue(session, "fb_answer_open", { answerId: 72 });
    assert.equal(opened.thread_id, 9);
    assert.equal(opened.audio, null);
    assert.deepEqual(opened.media, { pic: path.join(open, "m-pic.png"), voice: path.join(open, "m-voice.webm") });
    assert.deepEqual(opened.package, { title: "Ответ", record: { view: { src: path.join(open, "view.json"), n: 2 } } });
    assert.deepEqual(JSON.parse(readFileSync(path.join(open, "view.json"), "utf8")), view);
    assert.ok(!readdirSync(open).some((name) => name.includes("drawing")), "the SVG was written");

    // The review store lies outside the storage root: the page admits each file, as it does for linked media.
    const loaded = await inPage(session, `
      const [picture, sound] = arguments;
      for (const file of [picture.path, sound.path]) await window.__qnTest.invoke("allow_asset_path", { path: file });
      const within = (promise, what) => Promise.race([promise,
        new Promise((_, reject) => setTimeout(() => reject(new Error(what + " did not load")), 20000))]);
      const width = await within(new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
        img.onerror = () => reject(new Error("the picture did not load"));
        img.src = picture.url;
      }), "the picture");
      // Sound reaches a player only through a media source fed from the asset answer.
      const bytes = await (await fetch(sound.url)).arrayBuffer();
      const audio = document.createElement("audio");
      document.body.appendChild(audio);
      const source = new MediaSource();
      audio.src = URL.createObjectURL(source);
      await within(new Promise((resolve) => source.addEventListener("sourceopen", resolve, { once: true })), "the media source");
      const buffer = source.addSourceBuffer('audio/webm; codecs="vorbis"');
      await within(new Promise((resolve, reject) => {
        buffer.addEventListener("updateend", resolve, { once: true });
        buffer.addEventListener("error", () => reject(new Error("append failed")), { once: true });
        buffer.appendBuffer(bytes);
      }), "the sound");
      source.endOfStream();
      const duration = buffer.buffered.length ? buffer.buffered.end(0) : 0;
      URL.revokeObjectURL(audio.src);
      audio.remove();
      return { width, bytes: bytes.byteLength, duration };
    `, { path: opened.media.pic, url: assetUrl(opened.media.pic) }, { path: opened.media.voice, url: assetUrl(opened.media.voice) });
    assert.equal(loaded.ok, true, JSON.stringify(loaded));
    assert.deepEqual(loaded.value.width, [64, 48]);
    assert.equal(loaded.value.bytes, sound.length);
    assert.ok(loaded.value.duration > 0.9, `buffered ${loaded.value.duration} s of a 1 s sound`);

    const big = readFileSync(made(work, "big.png", ["-f", "lavfi", "-i", "color=c=0x3366aa:s=6000x4000", "-frames:v", "1"]));
    const staged = await invokeValue(session, "fb_stage_image", { name: "big.png", b64: big.toString("base64") });
    assert.equal(staged.size, big.length);
    assert.equal(path.dirname(path.dirname(staged.path)), path.join(store, "tmp"));
    const shrunk = await invokeValue(session, "fb_shrink_image", { path: staged.path });
    assert.equal(path.dirname(shrunk.path), path.join(store, "tmp"));
    assert.match(path.basename(shrunk.path), /^img-[0-9a-f-]{36}\.jpg$/);
    assert.deepEqual(probedSize(shrunk.path), [3840, 2560]);
    assert.equal(shrunk.size, readFileSync(shrunk.path).length);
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
