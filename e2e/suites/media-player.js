// The shared media player in the real window: films past the whole-read size
// play and seek through a media source fed from ranged asset requests, a
// WebM as it is and a plain MP4 (its index at the end) cut into fragments;
// a seek far ahead in the MP4 feeds from its index there; a small sound is
// read whole; the view-draw test runs through it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, pageValue, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";

const WHOLE_READ_MAX = 64 * 1024 * 1024;
const SECONDS = 40;

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { stdio: ["ignore", "inherit", "inherit"], timeout: 180000 });
  if (made.error) throw new Error(`ffmpeg is needed for this test: ${made.error.message}`);
  assert.equal(made.status, 0, "ffmpeg could not make the test media");
}

// One noisy second at a high rate, copied end to end: big files, cheap to make.
function film(file, codec) {
  const second = `${file}.one${path.extname(file)}`;
  const video = codec === "vp8"
    ? ["-c:v", "libvpx", "-b:v", "24M", "-minrate", "24M", "-maxrate", "24M", "-bufsize", "4M", "-deadline", "realtime", "-cpu-used", "16"]
    : ["-c:v", "libx264", "-preset", "ultrafast", "-b:v", "24M", "-minrate", "24M", "-maxrate", "24M", "-bufsize", "4M", "-pix_fmt", "yuv420p"];
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25,noise=alls=100:allf=t", "-t", "1", ...video, "-g", "25", "-an", second]);
  ffmpeg(["-stream_loop", String(SECONDS - 1), "-i", second, "-c", "copy", file]);
  rmSync(second, { force: true });
}

describe("the shared media player", { timeout: 600000 }, () => {
  let program;
  let session;
  let dir;
  const files = {};

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-player-"));
    files.webm = path.join(dir, "фильм.webm");
    files.mp4 = path.join(dir, "film.mp4");
    files.sound = path.join(dir, "sound.ogg");
    files.fake = path.join(dir, "fake.mp4");
    writeFileSync(files.fake, "not a film at all");
    film(files.webm, "vp8");
    film(files.mp4, "h264");
    ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libvorbis", files.sound]);
    files.picture = path.join(dir, "logo.png");
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1", files.picture]);
    const media = [
      { id: "m1", projectId: "p1", ownerId: "p1", homeId: "t1", name: "film.mp4", extPath: files.mp4, size: statSync(files.mp4).size, at: "2026-03-04T10:00:00.000Z" },
      { id: "m2", projectId: "p1", ownerId: "p1", homeId: "t9", name: "logo.png", extPath: files.picture, size: statSync(files.picture).size, at: "2026-03-05T10:00:00.000Z" },
    ];
    const store = storageWith(path.join(dir, "store"), {
      schemaVersion: 19,
      projects: [{ id: "p1", name: "Клиент" }],
      tasks: [{ id: "t1", title: "Бриф", projectId: "p1" }],
      media,
      settings: { wizardDone: true },
    });
    program = await suiteProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
    await session.wait(() => session.executeScript("return window.__qnTest.store?.getState().data != null;"), 60000, "the store did not load");
    await session.manage().setTimeouts({ script: 240000 });
  });

  after(async () => {
    await program?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // Plays from the start, then seeks to `seekTo` and plays on from there.
  const play = (file, kind, seekTo) => inPage(session, `
    const [file, kind, seekTo] = arguments;
    const media = document.createElement(kind);
    media.muted = true;
    document.body.appendChild(media);
    const until = (event, ms) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no " + event + " within " + ms + " ms; error " + (media.error && media.error.code))), ms);
      media.addEventListener(event, () => { clearTimeout(timer); resolve(); }, { once: true });
      media.addEventListener("error", () => { clearTimeout(timer); reject(new Error("media error " + (media.error && media.error.code))); }, { once: true });
    });
    // Playing on: the element's time past \`t\` (its timeupdate events tell), bounded.
    const past = (t, ms) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the time did not pass " + t + " within " + ms + " ms; at " + media.currentTime)), ms);
      const check = () => { if (media.currentTime > t) (clearTimeout(timer), media.removeEventListener("timeupdate", check), resolve()); };
      media.addEventListener("timeupdate", check);
      check();
    });
    const release = await window.__qnTest.playInto(media, file, { kind });
    const source = media.src.slice(0, 5);
    await until("canplay", 60000);
    await media.play();
    const started = media.currentTime;
    await past(0.2, 30000).catch(() => undefined);
    const played = media.currentTime;
    let after = null;
    if (seekTo !== null) {
      const deadline = Date.now() + 120000;
      while (Date.now() < deadline) {
        const b = media.buffered;
        if (b.length > 0 && b.end(b.length - 1) > seekTo + 2) break;
        await new Promise((r) => setTimeout(r, 200));
      }
      const seeked = until("seeked", 60000);
      media.currentTime = seekTo;
      await seeked;
      await past(seekTo + 0.2, 30000).catch(() => undefined);
      after = media.currentTime;
    }
    const answer = { source, started, played, after, paused: media.paused, width: media.videoWidth || 0, duration: media.duration };
    media.pause();
    release();
    media.remove();
    return answer;
  `, file, kind, seekTo);

  for (const [name, codec] of [["webm", "VP8 WebM"], ["mp4", "H.264 MP4 with its index at the end"]]) {
    test(`a ${codec} past the whole-read size plays and seeks through a media source`, async () => {
      assert.ok(statSync(files[name]).size > WHOLE_READ_MAX, `the ${name} is only ${statSync(files[name]).size} bytes`);
      // Within what the feed has read in order by then; the far seek is the next test's.
      const result = await play(files[name], "video", 5);
      assert.equal(result.ok, true, JSON.stringify(result));
      const { source, played, after, paused, width } = result.value;
      assert.equal(source, "blob:");
      assert.equal(width, 640);
      assert.ok(played > 0.2, `played to ${played}`);
      assert.ok(after >= 5 && after < 15, `after the seek at ${after}`);
      assert.equal(paused, false);
      assert.ok(Math.abs(result.value.duration - SECONDS) < 1.5, `the film is ${result.value.duration} s long`);
    });
  }

  test("a seek far ahead in the H.264 MP4 starts the feed from the file's index there", async () => {
    // The seek comes with the film's length, before the reads in order can
    // have reached it: the feed jumps to the key frame before 35 s.
    const result = await inPage(session, `
      const [file] = arguments;
      const media = document.createElement("video");
      media.muted = true;
      document.body.appendChild(media);
      const until = (event, ms) => new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("no " + event + " within " + ms + " ms; error " + (media.error && media.error.code))), ms);
        media.addEventListener(event, () => { clearTimeout(timer); resolve(); }, { once: true });
        media.addEventListener("error", () => { clearTimeout(timer); reject(new Error("media error " + (media.error && media.error.code))); }, { once: true });
      });
      const past = (t, ms) => new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("the time did not pass " + t + " within " + ms + " ms; at " + media.currentTime)), ms);
        const check = () => { if (media.currentTime > t) (clearTimeout(timer), media.removeEventListener("timeupdate", check), resolve()); };
        media.addEventListener("timeupdate", check);
        check();
      });
      const known = until("loadedmetadata", 60000);
      const release = await window.__qnTest.playInto(media, file, { kind: "video" });
      await known;
      const seeked = until("seeked", 60000);
      media.currentTime = 35;
      await seeked;
      const from = Number(media.dataset.feedFrom);
      await media.play();
      await past(35.2, 30000).catch(() => undefined);
      const answer = { from, time: media.currentTime, paused: media.paused, width: media.videoWidth || 0 };
      media.pause();
      release();
      media.remove();
      return answer;
    `, files.mp4);
    assert.equal(result.ok, true, JSON.stringify(result));
    const { from, time, paused, width } = result.value;
    assert.ok(from > 33 && from <= 35, `the feed went on from ${from}`);
    assert.ok(time > 35 && time < 40, `played on to ${time}`);
    assert.equal(paused, false);
    assert.equal(width, 640);
  });

  test("a small sound is read whole and plays", async () => {
    const result = await play(files.sound, "audio", null);
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.source, "blob:");
    assert.ok(result.value.played > 0.2, `played to ${result.value.played}`);
  });

  test("the view-draw test draws both films and not a file that is no film", async () => {
    // The program's own limit is 8 s; a loaded two-core machine can take
    // longer to draw a first frame, which says nothing of the codec.
    const draws = (file) => inPage(session, "return await window.__qnTest.viewDraws(arguments[0], 30000);", file);
    assert.deepEqual(await draws(files.webm), { ok: true, value: true });
    assert.deepEqual(await draws(files.mp4), { ok: true, value: true });
    const fake = await draws(files.fake);
    assert.equal(fake.ok, true, JSON.stringify(fake));
    assert.notEqual(fake.value, true);
  });

  test("the file preview plays a film through the shared player and shows a picture", async () => {
    const row = await pageValue(session, "return window.__qnTest.store.getState().data.media.find((r) => r.id === 'm1');");
    await pageValue(session, "window.__qnTest.filesMount.preview(arguments[0]); return true;", row);
    await session.wait(async () => {
      const t = await session.executeScript("const v = document.querySelector('.qn-file-preview video'); return v ? v.currentTime : -1;");
      return t > 0.3;
    }, 60000, "the preview's film did not play");
    if (process.env.QN_E2E_SHOTS) spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(process.env.QN_E2E_SHOTS, "preview-film.png")]);
    const state = await session.executeScript("return document.querySelector('.qn-file-preview').getAttribute('data-state');");
    assert.equal(state, "video");
    await session.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));");
    assert.equal(await session.executeScript("return document.querySelector('.qn-file-preview') === null;"), true);

    const value = JSON.stringify([{ id: "e1", kind: "ref", mediaId: "m1" }, { id: "e2", kind: "ref", mediaId: "m2" }]);
    await pageValue(session, "window.__qnTest.filesMount.filesTab('t1', arguments[0]); return true;", value);
    await session.wait(() => session.executeScript("const i = document.querySelector('[data-entry-id=e2] img.qn-media-tile'); return !!i && i.complete && i.naturalWidth > 0;"), 30000, "the picture's tile did not show");
    if (process.env.QN_E2E_SHOTS) spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(process.env.QN_E2E_SHOTS, "files-tab.png")]);
    await session.executeScript("[...document.querySelectorAll('[data-entry-id=e2] button')].find((b) => b.textContent === 'logo.png').click();");
    await session.wait(() => session.executeScript("const i = document.querySelector('.qn-file-preview img'); return !!i && i.complete && i.naturalWidth === 640;"), 30000, "the picture did not show in the preview");
    if (process.env.QN_E2E_SHOTS) spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(process.env.QN_E2E_SHOTS, "preview-picture.png")]);
    await pageValue(session, "window.__qnTest.filesMount.clear(); return true;");
  });
});
