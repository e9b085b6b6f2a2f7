// GPU exports driven from the page through the typed wrappers: a nested
// export of a few 64 × 36 frames read back with ffprobe and ffmpeg, a source
// sent through the JSON channel with its headers, clips the native side
// decodes itself (named in "x-vids") whose frames must be ffmpeg's own RGBA
// frames of the clip, a photograph the page hands over as 4:2:0 planes that
// must come out as its own picture, and the program's quit during a running
// export, which leaves no encoder and no temporary file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { compiledFrame } from "../lib/compiled-frame.js";
import { inPage, invokeIn, processEnded, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const W = 64;
const H = 36;
const base = mkdtempSync(path.join(os.tmpdir(), "qn-gpu-export-"));
const storage = storageWith(base, { schemaVersion: 19, tasks: [], notes: [] });
const exportDir = path.join(storage.root, "files", "_export");
after(() => rmSync(base, { recursive: true, force: true }));

const spec = (name) => ({ w: W, h: H, fps: 25, total: 0.16, codec: "nested", name, quality: 20, rate_mode: "quality",
  depth: 8 });
const over = (src) => ({ kind: 25, src, uni: { 0: 11 } });
const frame = compiledFrame([{ kind: 0, passes: [over(1)] }], [0, 0, 0, 255], { w: W, h: H });

// Colour ramps as in a photograph, opaque.
function photo() {
  const rgba = [];
  for (let i = 0; i < W * H; i++) {
    const x = i % W;
    const y = Math.floor(i / W);
    rgba.push(x * 3, 40 + y * 4, 230 - x - y * 2, 255);
  }
  return rgba;
}

function psnr(a, b) {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < a.length; i++) {
    if (i % 4 === 3) continue;
    sum += (a[i] - b[i]) ** 2;
    n++;
  }
  return sum === 0 ? Infinity : 10 * Math.log10((255 * 255) / (sum / n));
}

function picture(n) {
  const rgba = [];
  for (let i = 0; i < W * H; i++) rgba.push((i * 7 + n * 31) % 256, (i * 3 + n) % 256, 255 - (i % W), 255);
  return rgba;
}

// Runs `body` in the page with the wrappers at hand; answers { ok, value | error }.
const page = (session, body, ...args) =>
  inPage(session, `const gx = window.__qnTest.gpuExport; const invoke = window.__qnTest.invoke;
    const args = arguments; ${body}`, ...args);

// A small clip made by Debian's ffmpeg.
function makeClip(name, lavfi, more = []) {
  const file = path.join(base, name);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", lavfi, "-pix_fmt", "yuv420p", ...more, file]);
  return file;
}

const rgbaOf = (file, more = []) => execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-i", file, ...more,
  "-f", "rawvideo", "-pix_fmt", "rgba", "-"], { maxBuffer: 1 << 26 });

const nativeClip = (file, at) => ({ path: file, kind: "video", in: 0, out: 0.6, at, speed: 1, volume: 1, muted: true,
  fade_in: 0, fade_out: 0, x: 0, y: 0, scale: 1 });

// The processes whose command line holds every one of `parts`.
function processesWith(...parts) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, "utf8");
      if (parts.every((part) => cmdline.includes(part))) found.push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  return found;
}

// The decoders that read `file`, the encoders that write into the export folder.
const decodersOf = (file) => processesWith("pipe:1", file);
const encodersOf = (pid) => processesWith("pipe:0", exportDir).filter((p) => p !== pid);

describe("GPU export", { timeout: 240000 }, () => {
  test("a nested export from the page, a JSON-channel source, and a shut-down mid-export", async () => {
    let program = await startProgram({ env: storage.env });
    try {
      await waitForBridge(program.session);
      const done = await page(program.session, `
        const [spec, frame, pictures] = args;
        const started = await gx.gpuExportBegin({ job: "e2e", spec, clips: [], keys: [], bits: 8, frames: 4 });
        for (let n = 0; n < 4; n++) {
          if (n === 1) {
            // The JSON channel: the bytes as an array, the headers beside them.
            await invoke("gpu_export_source", pictures[n], { "x-job": "e2e", "x-handle": "1", "x-w": "${W}", "x-h": "${H}" });
          } else {
            await gx.gpuExportSource("e2e", 1, ${W}, ${H}, new Uint8Array(pictures[n]));
          }
          await gx.gpuExportFrame("e2e", n, new Uint8Array(frame));
        }
        let refused = null;
        try {
          await invoke("gpu_export_source", [256], { "x-job": "e2e", "x-handle": "1", "x-w": "1", "x-h": "1" });
        } catch (e) {
          refused = String(e.message ?? e);
        }
        const finished = await gx.gpuExportEnd("e2e");
        return { started, finished, keys: Object.keys(finished), refused };
      `, spec("gx.mkv"), frame, [0, 1, 2, 3].map(picture));
      assert.equal(done.ok, true, JSON.stringify(done));
      const { started, finished, keys, refused } = done.value;
      assert.equal(started.encoder, "ffv1");
      assert.deepEqual(keys, ["path", "fell_back", "encoder", "smart", "smart_note", "native", "note", "secs"]);
      assert.equal(finished.path, path.join(exportDir, "gx.mkv"));
      assert.equal(finished.smart, 0);
      assert.match(refused, /тело не байтами/);
      const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_streams",
        "-count_frames", finished.path], { encoding: "utf8" }));
      assert.equal(probe.streams[0].codec_name, "ffv1");
      assert.equal(probe.streams[0].width, W);
      assert.equal(probe.streams[0].nb_read_frames, "4");
      const pixels = execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-i", finished.path, "-f", "rawvideo",
        "-pix_fmt", "rgba", "-"], { maxBuffer: 1 << 24 });
      assert.deepEqual(Array.from(pixels.subarray(W * H * 4, W * H * 8)), picture(1), "the JSON-channel source is frame 1");

      // A photograph as the page's planes: the engine's conversion gives its picture back.
      const planes = await page(program.session, `
        const [spec, frame, rgba] = args;
        const bytes = gx.sourcePlanes(new Uint8Array(rgba), ${W}, ${H});
        await gx.gpuExportBegin({ job: "yp", spec, clips: [], keys: [], bits: 8, frames: 1 });
        await gx.gpuExportSource("yp", 1, ${W}, ${H}, bytes, gx.PAGE_PLANES);
        await gx.gpuExportFrame("yp", 0, new Uint8Array(frame));
        const finished = await gx.gpuExportEnd("yp");
        return { finished, sent: bytes.length };
      `, { ...spec("yp.mkv"), total: 0.04 }, frame, photo());
      assert.equal(planes.ok, true, JSON.stringify(planes));
      assert.equal(planes.value.sent, W * H * 1.5);
      const back = rgbaOf(planes.value.finished.path);
      assert.equal(back.length, W * H * 4);
      assert.ok(psnr(photo(), back) > 40, `PSNR ${psnr(photo(), back)} dB`);

      // Native clips: a 320 × 180 clip tagged BT.709 from 0.2 s on, and a clip of odd size.
      const tags = ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"];
      const tagged = makeClip("tagged.mp4", "testsrc2=size=320x180:rate=25:duration=0.6", ["-c:v", "libx264", ...tags]);
      // testsrc2 keeps to even sizes, x264 too.
      const odd = makeClip("odd.mkv", "testsrc=size=33x17:rate=25:duration=0.6", ["-c:v", "ffv1", ...tags]);
      for (const [job, file, w, h, at] of [["nv", tagged, 320, 180, 0.2], ["no", odd, 33, 17, 0]]) {
        const body = compiledFrame([{ kind: 0, passes: [over(3)] }], [0, 0, 0, 255], { w, h });
        const native = await page(program.session, `
          const [job, spec, clip, body] = args;
          const started = await gx.gpuExportBegin({ job, spec, clips: [clip], keys: ["v"], bits: 8, frames: 10 });
          for (let n = 0; n < 10; n++) await gx.gpuExportFrame(job, n, new Uint8Array(body), [[3, "v"]]);
          const finished = await gx.gpuExportEnd(job);
          return { started, finished };
        `, job, { ...spec(`${job}.mkv`), w, h, total: 0.4 }, nativeClip(file, at), body);
        assert.equal(native.ok, true, JSON.stringify(native));
        assert.deepEqual(native.value.started.dims, { v: [w, h] });
        const size = w * h * 4;
        const got = rgbaOf(native.value.finished.path);
        const want = rgbaOf(file);
        assert.equal(got.length, size * 10);
        const start = Math.round(at * 25);
        for (let n = 0; n < 10; n++) {
          const shown = Math.max(n - start, 0);
          assert.ok(got.subarray(n * size, (n + 1) * size).equals(want.subarray(shown * size, (shown + 1) * size)),
            `${job}: export frame ${n} is clip frame ${shown}`);
        }
        assert.deepEqual(decodersOf(file), [], "no decoder outlives the export");
      }

      // A running export when the program quits: its encoder ends with it.
      const running = await page(program.session, `
        const [spec, frame, rgba] = args;
        await gx.gpuExportBegin({ job: "quit", spec, clips: [], keys: [], bits: 8, frames: 100 });
        await gx.gpuExportSource("quit", 1, ${W}, ${H}, new Uint8Array(rgba));
        await gx.gpuExportFrame("quit", 0, new Uint8Array(frame));
        return true;
      `, spec("quit.mkv"), frame, picture(0));
      assert.equal(running.ok, true, JSON.stringify(running));
      assert.ok(encodersOf(0).length > 0, "the export's encoder runs");
      // The program's own quit, so that its shut-down runs.
      const pid = program.pid();
      await invokeIn(program.session, "quit_app").catch(() => null);
      const deadline = Date.now() + 30000;
      while (!processEnded(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
      assert.ok(processEnded(pid), "the program ended");
      assert.deepEqual(encodersOf(0), []);
      assert.deepEqual(readdirSync(exportDir).filter((n) => n.startsWith(".") || n.includes("quit")), []);
      await program.stop();
      program = null;
    } finally {
      await program?.stop();
    }
  });
});
