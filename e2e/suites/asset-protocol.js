// The "asset" protocol: a video from the user's files plays and seeks through
// byte ranges, and nothing outside the asset scope is served.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, suiteProgram, waitForBridge } from "../lib/session.js";

const assetUrl = (file) => `asset://localhost/${encodeURIComponent(file)}`;
const onePixelPng =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// A real WebM, well past one range chunk (8 MiB), with a key frame every second:
// one noisy second is encoded and then copied end to end, so a loaded machine
// encodes one second, not twelve.
const FILM_SECONDS = 12;
function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { stdio: ["ignore", "inherit", "inherit"], timeout: 120000 });
  if (made.error) throw new Error(`ffmpeg is needed for this test: ${made.error.message}`);
  assert.equal(made.status, 0, "ffmpeg could not make the test video");
}
function makeVideo(file) {
  const second = `${file}.one.webm`;
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30,noise=alls=100:allf=t", "-t", "1",
    "-c:v", "libvpx", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "2M",
    "-g", "30", "-deadline", "realtime", "-cpu-used", "16", "-threads", "4", "-an", second,
  ]);
  ffmpeg(["-stream_loop", String(FILM_SECONDS - 1), "-i", second, "-c", "copy", file]);
  rmSync(second, { force: true });
}

describe("asset protocol", () => {
  let program;
  let session;
  let dir;
  let video;
  let secret;
  let root;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-asset-"));
    video = path.join(dir, "фильм 1.webm");
    secret = path.join(dir, "secret.txt");
    makeVideo(video);
    writeFileSync(secret, "not for the page");
    // A storage root with a picture, a FIFO and links into and out of it.
    root = path.join(dir, "root");
    const config = path.join(dir, "config", "com.vestra.kestrixapp");
    mkdirSync(root);
    mkdirSync(config, { recursive: true });
    writeFileSync(path.join(config, "config.json"), JSON.stringify({ storage_root: root }));
    writeFileSync(path.join(root, "pic.png"), Buffer.from(onePixelPng, "base64"));
    const made = spawnSync("mkfifo", [path.join(root, "pipe")]);
    assert.equal(made.status, 0, "mkfifo failed");
    symlinkSync(dir, path.join(root, "out-dir"));
    symlinkSync(secret, path.join(root, "out-file"));
    symlinkSync(path.join(root, "pic.png"), path.join(root, "in-file"));
    program = await suiteProgram({ env: { XDG_CONFIG_HOME: path.join(dir, "config") } });
    session = program.session;
    await waitForBridge(session);
  });

  after(async () => {
    await program?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const fetchStatus = (url, headers = {}) => inPage(session, `
    const [url, headers] = arguments;
    const answer = await fetch(url, { headers });
    const bytes = (await answer.arrayBuffer()).byteLength;
    return { status: answer.status, range: answer.headers.get("content-range"), bytes };
  `, url, headers);

  test("allow_asset_path refuses what is not a file", async () => {
    const folder = await inPage(session, `return await window.__qnTest.invoke("allow_asset_path", { path: arguments[0] });`, dir);
    assert.deepEqual(folder, { ok: false, error: `файла нет: ${dir}` });
    const allowed = await inPage(session, `return await window.__qnTest.invoke("allow_asset_path", { path: arguments[0] });`, video);
    assert.deepEqual(allowed, { ok: true, value: null });
  });

  test("ranges of an allowed file come back as 206", async () => {
    const size = statSync(video).size;
    const first = await fetchStatus(assetUrl(video), { Range: "bytes=0-99" });
    assert.deepEqual(first, { ok: true, value: { status: 206, range: `bytes 0-99/${size}`, bytes: 100 } });
    const open = await fetchStatus(assetUrl(video), { Range: "bytes=1000-" });
    assert.equal(open.value.status, 206);
    assert.equal(open.value.range, `bytes 1000-${1000 + 8 * 1024 * 1024 - 1}/${size}`);
    const tail = await fetchStatus(assetUrl(video), { Range: "bytes=-10" });
    assert.deepEqual(tail.value, { status: 206, range: `bytes ${size - 10}-${size - 1}/${size}`, bytes: 10 });
    const whole = await fetchStatus(assetUrl(video));
    assert.deepEqual(whole.value, { status: 200, range: null, bytes: size });
  });

  // WebKitGTK's media player takes only http(s), blob and file sources, so the
  // page feeds a media source from ranged asset requests: the init segment
  // from the start, then the clusters of the last megabytes only.
  test("a video plays and seeks in the large file from ranged answers", async () => {
    const size = statSync(video).size;
    const result = await inPage(session, `
      const [url, size] = arguments;
      const get = async (range) => {
        const answer = await fetch(url, { headers: { Range: range } });
        return { status: answer.status, range: answer.headers.get("content-range"),
                 bytes: new Uint8Array(await answer.arrayBuffer()) };
      };
      const find = (bytes, id) => {
        for (let i = 0; i + 3 < bytes.length; i++) {
          if (bytes[i] === id[0] && bytes[i + 1] === id[1] && bytes[i + 2] === id[2] && bytes[i + 3] === id[3]) return i;
        }
        return -1;
      };
      const cluster = [0x1f, 0x43, 0xb6, 0x75];
      const head = await get("bytes=0-");
      const tail = await get("bytes=-" + 3 * 1024 * 1024);
      const init = head.bytes.subarray(0, find(head.bytes, cluster));
      let clusters = tail.bytes.subarray(find(tail.bytes, cluster));
      const cues = find(clusters, [0x1c, 0x53, 0xbb, 0x6b]);
      if (cues > 0) clusters = clusters.subarray(0, cues);

      const video = document.createElement("video");
      video.muted = true;
      document.body.appendChild(video);
      const source = new MediaSource();
      video.src = URL.createObjectURL(source);
      await new Promise((resolve) => source.addEventListener("sourceopen", resolve, { once: true }));
      const buffer = source.addSourceBuffer('video/webm; codecs="vp8"');
      const append = (bytes) => new Promise((resolve, reject) => {
        buffer.addEventListener("updateend", resolve, { once: true });
        buffer.addEventListener("error", () => reject(new Error("append failed")), { once: true });
        buffer.appendBuffer(bytes);
      });
      await append(init);
      await append(clusters);
      source.endOfStream();
      const start = buffer.buffered.start(0);
      const end = buffer.buffered.end(buffer.buffered.length - 1);
      const target = (start + end) / 2;
      const seeked = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("no seeked event")), 20000);
        video.addEventListener("seeked", () => { clearTimeout(timer); resolve(); }, { once: true });
      });
      video.currentTime = target;
      await seeked;
      await video.play();
      // Playing on from the seek: its time moves past the target (timeupdate tells), bounded.
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, 20000);
        const check = () => { if (video.currentTime > target) (clearTimeout(timer), video.removeEventListener("timeupdate", check), resolve()); };
        video.addEventListener("timeupdate", check);
        check();
      });
      const answer = { head: [head.status, head.range, head.bytes.length], tail: [tail.status, tail.range],
                       start, end, target, time: video.currentTime, duration: video.duration, paused: video.paused };
      video.remove();
      return answer;
    `, assetUrl(video), size);
    assert.equal(result.ok, true, JSON.stringify(result));
    const { head, tail, start, end, target, time, paused } = result.value;
    const chunk = 8 * 1024 * 1024;
    assert.deepEqual(head, [206, `bytes 0-${chunk - 1}/${size}`, chunk]);
    assert.deepEqual(tail, [206, `bytes ${size - 3 * 1024 * 1024}-${size - 1}/${size}`]);
    assert.ok(start > FILM_SECONDS - 8 && end > FILM_SECONDS - 1, `buffered ${start}..${end}: only the film's end was fetched`);
    assert.ok(time >= target && time < end, `playing at ${time} after a seek to ${target}`);
    assert.equal(paused, false);
  });

  test("a video element takes its source straight from the asset protocol",
    { todo: "WebKitGTK's media player has no source for custom schemes" }, async () => {
      const result = await inPage(session, `
        const video = document.createElement("video");
        video.muted = true;
        document.body.appendChild(video);
        const loaded = new Promise((resolve, reject) => {
          video.addEventListener("loadeddata", resolve, { once: true });
          video.addEventListener("error", () => reject(new Error("media error " + video.error.code)), { once: true });
        });
        video.src = arguments[0];
        await loaded;
        video.remove();
        return true;
      `, assetUrl(video));
      assert.deepEqual(result, { ok: true, value: true });
    });

  test("paths outside the scope get 403 with the cross-origin header", async () => {
    const escape = path.join(video, "..", "secret.txt");  // textually under the allowed file
    const urls = {
      outside: `asset://localhost/${encodeURIComponent(secret)}`,
      escape: `asset://localhost/${encodeURIComponent(escape).replaceAll("..", "%2E%2E")}`,
      plainEscape: `asset://localhost/${encodeURIComponent(escape)}`,
    };
    for (const [name, url] of Object.entries(urls)) {
      const answer = await fetchStatus(url);
      assert.deepEqual(answer, { ok: true, value: { status: 403, range: null, bytes: 0 } }, name);
    }
    const missing = await fetchStatus(assetUrl(path.join(dir, "missing.webm")));
    assert.equal(missing.value.status, 403, "a missing file outside the scope says nothing of its existence");
  });

  test("links out of the storage root stay closed whatever the way, links inside work", async () => {
    const escapes = [
      "nope/../out-dir/secret.txt",
      "n1/n2/../../out-dir/secret.txt",
      "nope/../out-file",
      "n1/n2/../../out-file",
      "pic.png/../out-file",
      "out-dir/secret.txt",
      "out-file",
    ];
    for (const tail of escapes) {
      const file = `${root}/${tail}`;
      for (const url of [assetUrl(file), assetUrl(file).replaceAll("..", "%2E%2E"), `asset://localhost${file}`]) {
        const answer = await fetchStatus(url);
        assert.ok(answer.ok && [403, 404].includes(answer.value.status) && answer.value.bytes < 20,
          `${url}: ${JSON.stringify(answer)}`);
      }
    }
    const inside = await fetchStatus(assetUrl(`${root}/nope/../in-file`));
    assert.equal(inside.value.status, 404, "a folder that is not there leads nowhere");
    const served = await fetchStatus(assetUrl(`${root}/in-file`));
    assert.deepEqual(served.value, { status: 200, range: null, bytes: statSync(path.join(root, "pic.png")).size });
  });

  // Each request for a FIFO used to hold a thread of the blocking pool until
  // a writer came; sixteen of them held every one.
  test("a FIFO in the storage root is refused at once and holds nothing", async () => {
    const result = await inPage(session, `
      const [pipe, picture] = arguments;
      const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r("hung"), ms))]);
      const pipes = Promise.all(Array.from({ length: 32 }, () => fetch(pipe).then((r) => r.status)));
      const image = new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => reject(new Error("the picture did not load"));
        img.src = picture;
      });
      const page = fetch(location.href).then((r) => r.status);
      return { image: await within(image, 10000), page: await within(page, 10000), pipes: await within(pipes, 10000) };
    `, assetUrl(path.join(root, "pipe")), assetUrl(path.join(root, "pic.png")));
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.image, 1);
    assert.equal(result.value.page, 200);
    assert.deepEqual(result.value.pipes, Array(32).fill(403));
  });
});
