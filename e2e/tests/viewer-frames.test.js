// The viewer frame for frame with the export, in the real window, with clips
// made by ffmpeg as a user makes them (H.264 with B-frames, so the files
// start with an edit list), each frame carrying its number burned in: A
// (large, so the viewer streams it) from 0 s to 4 s, a dip to black of 1 s,
// B (small, read whole) from 4 s to 8 s, then a gap to 9 s. The playhead is
// parked with the arrow keys through the X server; the number is read back
// from the viewer's frame off the screen and from the exported frame.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { exportThroughDialog } from "../lib/deliver.js";
import { commitActive, editorDoc, has, startWithSources } from "../lib/editor.js";
import { fileFrames, grabViewer, keepPicture, meanOf, numberedClip, psnr, readCode } from "../lib/frames.js";
import { screenshot, storageWith } from "../lib/session.js";
import { until as poll, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-viewer-frames-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 120000) => poll(check, what, timeoutMs);
const shots = process.env.QN_SHOTS ?? "";
const [W, H, FPS] = [640, 360, 25];
const LENGTH = 9;
const input = path.join(scratch, "in");
const files = { a: path.join(input, "a.mp4"), b: path.join(input, "b.mp4") };
// B's numbers are offset by this, so that its frames never read as A's.
const B = 1024;
// The dip's half length in frames: A fades out over the 12.5 frames before 4 s, B in over those after.
const HALF = 12.5;

/** What the export should show at frame f: A's frame, B's frame, or nothing (null) in the gap; with the dip's opacity. */
function wanted(f) {
  if (f < 100) return { code: f, alpha: Math.min(1, (100 - f) / HALF) };
  if (f < 200) return { code: B + f - 100, alpha: Math.min(1, (f - 100) / HALF) };
  return { code: null, alpha: 0 };
}

const track = (id, name) => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });
// Pictures are compared this small: the viewer's frame is scaled for the screen, the file's is not.
const [SW, SH] = [160, 90];
const small = (px) => {
  const out = Buffer.alloc(SW * SH * 3);
  const k = W / SW;
  for (let y = 0; y < SH; y++)
    for (let x = 0; x < SW; x++) {
      const m = meanOf(px, W, H, [(x * k) / W, (y * k) / H, k / W, k / H]);
      for (let c = 0; c < 3; c++) out[(y * SW + x) * 3 + c] = Math.round(m[c]);
    }
  return out;
};

describe("the viewer shows the exported frame, frame for frame", { timeout: 900000 }, () => {
  const store = storageWith(path.join(scratch, "store"), editorDoc(path.join(scratch, "work")));
  let program;
  let s;
  let win;
  /** The exported file's frames, W × H. */
  let exported = [];

  const shownFrame = async () => Math.round(Number(await s.executeScript("return document.querySelector('[data-shown-time]')?.dataset.shownTime ?? NaN;")) * FPS);

  /** Moves the playhead to frame f as a user does: Shift+arrow a second at a time, then arrow a frame at a time. */
  async function park(f) {
    for (let round = 0; round < 6; round++) {
      const now = await shownFrame();
      if (now === f) return;
      const dir = f > now ? "Right" : "Left";
      const seconds = Math.floor(Math.abs(f - now) / FPS);
      const frames = Math.abs(f - now) % FPS;
      await s.executeScript("document.activeElement?.blur?.(); return true;");
      const keys = [...Array(seconds).fill(`shift+${dir}`), ...Array(frames).fill(dir)];
      xdotool("key", "--clearmodifiers", "--delay", "80", ...keys);
      // The last key is in once the time stops moving; a key lost on a loaded machine is pressed again.
      await until(async () => (await shownFrame()) === f, `the playhead at frame ${f}`, 5000).catch(() => null);
    }
    assert.equal(await shownFrame(), f, `the arrow keys did not park the playhead at frame ${f}`);
  }

  before(async () => {
    mkdirSync(input, { recursive: true });
    // A's grain makes it larger than what the viewer reads whole.
    numberedClip(files.a, { w: W, h: H, fps: FPS, seconds: 6, colour: "0x204060", label: "A", grain: 10 });
    numberedClip(files.b, { w: W, h: H, fps: FPS, seconds: 6, colour: "0x603020", label: "B", offset: B });
    let src;
    ({ program, s, win, src } = await startWithSources(store, Object.values(files), until));
    const clips = [
      { id: "a", trackId: "v1", sourceId: src("a"), at: 0, in: 0, out: 4, z: 0 },
      { id: "b", trackId: "v1", sourceId: src("b"), at: 4, in: 0, out: 4, z: 1 },
    ];
    const transitions = [{ id: "dip", trackId: "v1", aId: "a", bId: "b", type: "black", dur: 1 }];
    await commitActive(s, { w: W, h: H, fps: FPS, durMode: "fixed", durSec: LENGTH, tracks: [track("v1", "V1")], clips, transitions });
    await until(() => has(s, "[data-layer='a']"), "the clips are not drawn");
    const done = await exportThroughDialog(s, 600000);
    assert.equal(done.error, null, `the export failed: ${done.error}`);
    exported = fileFrames(done.file, undefined, W, H);
  });
  after(async () => program?.stop());

  test("the export shows each clip's frames up to its end, the dip, and nothing in the gap", () => {
    assert.equal(exported.length, LENGTH * FPS, "the export's frame count");
    const wrong = [];
    for (let f = 0; f < exported.length; f++) {
      const want = wanted(f);
      const code = readCode(exported[f], W, H);
      // Too faint to read deep in the dip.
      if (want.alpha < 0.3 && want.code !== null) continue;
      if (code !== want.code) wrong.push({ f, want: want.code, got: code });
    }
    assert.deepEqual(wrong, [], "frames of the export that show another frame");
    // The dip goes through black at the junction.
    const mid = meanOf(exported[100], W, H, [0, 0, 1, 1]);
    assert.ok(mid.every((v) => v < 12), `the export's frame at the junction is not black: ${JSON.stringify(mid)}`);
  });

  test("parked, the viewer shows the export's frame: inside the clips, through the dip, at a clip's end before the gap", async () => {
    const seen = [];
    // Backwards at the end: parking on a frame from later on.
    for (const f of [25, 63, 94, 100, 106, 150, 201, 200, 199]) {
      await park(f);
      const file = exported[f];
      const want = { code: readCode(file, W, H), small: small(file) };
      let last = null;
      const shown = await until(async () => {
        const g = await grabViewer(s, win, W, H);
        last = { f, code: readCode(g.px, W, H), want: want.code, psnr: Number(psnr(small(g.px), want.small).toFixed(1)), px: g.px };
        return last.code === want.code && last.psnr >= 24;
      }, `frame ${f}`, 30000).then(() => true, () => false);
      keepPicture(shots, `viewer-frames-${f}-viewer`, last.px, W, H);
      keepPicture(shots, `viewer-frames-${f}-file`, file, W, H);
      if (f === 94) await screenshot(shots, "viewer-frames-dip");
      const { px, ...rest } = last;
      seen.push({ ...rest, shown });
    }
    console.log(`# parked frames: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen.filter((x) => !x.shown), [], "parked frames where the viewer differs from the export");
  });
});
