// The GPU export's encoder input from the real window: the page asks for the
// argument list of a nested export and for the bytes of ten frames exactly
// as the encoder reads them; ffmpeg run with exactly that list on those
// bytes writes an ffv1 file whose frames decode to the bytes sent.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { compiledFrame } from "../lib/compiled-frame.js";
import { inPage, sharedProgram } from "../lib/session.js";

const W = 16;
const H = 8;
const SOURCE = 5;
const FRAMES = 10;

function picture(n) {
  const rgba = [];
  for (let i = 0; i < W * H; i++) rgba.push((i * 7 + n * 31) % 256, (i * 13 + 40 + n * 5) % 256, (255 - i * 3 - n + 512) % 256, 255);
  return rgba;
}

describe("GPU export pipe", () => {
  let session;
  sharedProgram((s) => {
    session = s;
  });

  test("ffmpeg run with the program's list on the program's bytes decodes to those bytes", async () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-gx-pipe-"));
    try {
      const output = path.join(dir, "nested.mov");
      const spec = { w: W, h: H, fps: 25, total: FRAMES / 25, codec: "nested", quality: 23, name: "nested" };
      const frame = compiledFrame([{ kind: 0, passes: [{ kind: 25, src: SOURCE, uni: { 0: 11 } }] }], [0, 0, 0, 255],
        { w: W, h: H });
      const pictures = Array.from({ length: FRAMES }, (_, n) => picture(n));
      const answer = await inPage(session, `
        const [spec, output, frame, pictures, handle, w, h] = arguments;
        const line = await window.__qnTest.gpuEncoderTestArgs(spec, "libx264", 8, output);
        const frames = [];
        for (const rgba of pictures) {
          const source = { handle, width: w, height: h, rgba: new Uint8Array(rgba) };
          const bytes = await window.__qnTest.renderExportTestFrame([source], new Uint8Array(frame), line.pixFmt);
          frames.push(Array.from(bytes));
        }
        return { line, frames };
      `, spec, output, frame, pictures, SOURCE, W, H);
      assert.equal(answer.ok, true, JSON.stringify(answer));
      const { line, frames } = answer.value;
      assert.equal(line.pixFmt, "rgba");
      assert.equal(line.readback, 1);
      assert.equal(line.args.at(-1), output);
      assert.equal(frames.length, FRAMES);
      for (const bytes of frames) assert.equal(bytes.length, W * H * 4);

      const sent = Buffer.from(frames.flat());
      const run = spawnSync("ffmpeg", line.args, { input: sent, timeout: 120_000 });
      assert.equal(run.status, 0, run.stderr?.toString());
      const probe = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries",
        "stream=codec_name,pix_fmt", "-of", "csv=p=0", output]).toString().trim();
      assert.equal(probe, "ffv1,bgr0");
      const back = execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-i", output, "-f", "rawvideo", "-pix_fmt", "rgba",
        "-"], { maxBuffer: 1 << 24 });
      assert.ok(back.equals(sent), "the decoded frames differ from the bytes sent");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
