// An animated clip through the real export: the editor's flattening (bundled
// from the page's own sources and run here in node) bakes Bézier keys, a
// wiggle expression and a parent into tracks, the program's ffmpeg_export
// renders them, and the decoded frames put a white square where the editor
// puts the clip, as bright as the editor's opacity says.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { encoderStorage } from "../lib/encoder.js";
import { pageValue, suiteProgram, waitForBridge } from "../lib/session.js";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-anim-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");
const W = 320;
const H = 240;
const FPS = 25;
const SIDE = 40;
// On the frame grid, as the editor snaps clips: a start between frames shows
// the clip's own frames (and the opacity baked into them) half a frame late.
const START = 0.48;

/** The editor modules the check needs, bundled for node from the page's sources. */
async function editorModules() {
  const entry = path.join(scratch, "entry.ts");
  const props = path.join(ui, "src/montage/params");
  writeFileSync(entry, [
    `export { flattenAnimation } from ${JSON.stringify(path.join(props, "keytracks"))};`,
    `export { clipWithParents } from ${JSON.stringify(path.join(props, "links/parenting"))};`,
    `export { setAllCompositions, setExpression } from ${JSON.stringify(path.join(props, "expressions"))};`,
    `export { normalizeKey } from ${JSON.stringify(path.join(props, "keyframes"))};`,
  ].join("\n"));
  const out = path.join(scratch, "editor.mjs");
  const made = spawnSync(path.join(ui, "node_modules/.bin/rolldown"), [entry, "--format", "esm", "--platform", "node", "--no-codeSplitting", "-o", out],
    { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr + made.stdout);
  return import(pathToFileURL(out).href);
}

/** A black frame with a white square in its centre, with sound (the export wants some). */
function squareSource() {
  const out = path.join(scratch, "square.mp4");
  const box = `drawbox=x=${(W - SIDE) / 2}:y=${(H - SIDE) / 2}:w=${SIDE}:h=${SIDE}:color=white:t=fill`;
  const made = spawnSync("ffmpeg", ["-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", `color=c=black:s=${W}x${H}:r=${FPS}:d=4,${box}`,
    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-shortest", out], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  return out;
}

/** Every frame of the file's picture as 8-bit luma planes. */
function decodeLuma(file) {
  const run = spawnSync("ffmpeg", ["-v", "error", "-nostdin", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
    { maxBuffer: 64 * 1024 * 1024 });
  assert.equal(run.status, 0, String(run.stderr));
  const size = W * H;
  const frames = [];
  for (let o = 0; o + size <= run.stdout.length; o += size) frames.push(run.stdout.subarray(o, o + size));
  return frames;
}

/** The square in one frame: its centre as an offset from the frame centre, and its inner level over black. */
function locateSquare(frame) {
  let most = 0;
  for (const v of frame) most = Math.max(most, v);
  const black = frame[0];
  const threshold = (black + most) / 2;
  let n = 0;
  let sx = 0;
  let sy = 0;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (frame[y * W + x] > threshold) {
        n++;
        sx += x;
        sy += y;
      }
    }
  }
  if (n === 0) return null;
  const cx = sx / n;
  const cy = sy / n;
  // The inner part only: edges are blurred by chroma and compression.
  let sum = 0;
  let count = 0;
  for (let y = Math.round(cy) - 10; y <= Math.round(cy) + 10; y++) {
    for (let x = Math.round(cx) - 10; x <= Math.round(cx) + 10; x++) {
      sum += frame[y * W + x];
      count++;
    }
  }
  return { x: cx + 0.5 - W / 2, y: cy + 0.5 - H / 2, level: sum / count - black, pixels: n };
}

/** The editor's tracks in the export's record: only the parameters it knows. */
function exportTracks(kf) {
  const out = {};
  for (const id of ["x", "y", "scale", "scaleY", "rot", "opacity", "volume"]) if (kf?.[id]) out[id] = kf[id];
  return out;
}

describe("export of an animated clip", { timeout: 240000 }, () => {
  let program;
  let session;
  let editor;
  let source;

  before(async () => {
    encoderStorage(root, config);
    source = squareSource();
    editor = await editorModules();
    program = await suiteProgram({ env: { XDG_CONFIG_HOME: config } });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("keys, an expression and a parent land where the editor puts them", async () => {
    const { flattenAnimation, clipWithParents, setAllCompositions, setExpression, normalizeKey } = editor;
    const key = (t, v, ki = "bez") => normalizeKey({ t, v, ki });
    // The parent is a null: it moves its child and draws nothing itself.
    const parent = { id: "P", at: 0, in: 0, out: 4, x: -60, y: 10, kf: { x: [key(0, -60), key(3, 20)] } };
    const child0 = {
      id: "C", at: START, in: 0, out: 2.5, parentId: "P",
      kf: { x: [key(0, -40), key(2.5, 60)], opacity: [key(0, 0.35), key(1.2, 1), key(2.5, 0.6)] },
    };
    const child = { ...child0, ...setExpression(child0, "y", "wiggle(2, 30)", true) };
    const comp = { id: "m", fps: FPS, clips: [parent, child] };
    setAllCompositions([comp]);
    const flat = flattenAnimation(comp, FPS).find((f) => f.clip.id === "C");
    assert.ok(flat?.kf, "the child was not flattened into tracks");
    assert.ok(flat.kf.x && flat.kf.y && flat.kf.opacity, JSON.stringify(Object.keys(flat.kf)));

    const clip = {
      path: source, kind: "video", in: 0, out: 2.5, at: START, speed: 1, volume: 1, muted: false,
      fade_in: 0, fade_out: 0, x: flat.x, y: flat.y, scale: 1, kf: exportTracks(flat.kf),
    };
    const spec = { w: W, h: H, fps: FPS, total: 3, codec: "h264", quality: 8, name: "anim.mp4" };
    const made = await pageValue(session, `
      return window.__qnTest.invoke("ffmpeg_export", { job: "e2e-anim", spec: arguments[0], clips: arguments[1] });`, spec, [clip]);
    assert.equal(made.path, path.join(root, "files", "_export", "anim.mp4"));

    const frames = decodeLuma(made.path);
    assert.ok(frames.length >= 74, `${frames.length} frames`);
    // The level of a fully opaque square, from the frame where the editor's opacity peaks.
    const peak = locateSquare(frames[Math.round((START + 1.2) * FPS)]);
    const rows = [];
    for (const t of [0.6, 0.9, 1.2, 1.5, 1.7, 2.0, 2.4, 2.8]) {
      const frame = Math.round(t * FPS);
      const live = clipWithParents(comp, child, frame / FPS);
      const seen = locateSquare(frames[frame]);
      assert.ok(seen, `no square at ${t}s`);
      rows.push({
        t, dx: seen.x - live.x, dy: seen.y - live.y,
        opacity: seen.level / peak.level, live: live.opacity,
      });
    }
    setAllCompositions([]);
    console.log(JSON.stringify(rows.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Math.round(v * 1000) / 1000])))));
    // The export places pictures on whole pixels, so up to one pixel apart from the editor's exact value.
    for (const r of rows) {
      assert.ok(Math.abs(r.dx) <= 1 && Math.abs(r.dy) <= 1, `position at ${r.t}s is off by ${r.dx}, ${r.dy}`);
      assert.ok(Math.abs(r.opacity - r.live) <= 0.01, `opacity at ${r.t}s is ${r.opacity}, the editor's ${r.live}`);
    }
  });
});
