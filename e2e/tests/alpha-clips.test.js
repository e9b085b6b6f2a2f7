// Clips with alpha over a coloured clip, in the real window: a VP9 WebM and a
// qtrle MOV, each a moving semi-transparent red disc, on V2 over a green clip
// on V1. The viewer (grabbed off the screen, as a user sees it) and the export
// must show the green through the clear parts; the export is held to a hand cut
// made by ffmpeg's overlay of the same files.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { pageValue, screenshot, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, until as poll } from "../lib/x11.js";
import { editorDoc, has, click } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-alpha-clips-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 180000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const input = path.join(scratch, "in");
const shots = process.env.QN_SHOTS ?? "";
const [W, H] = [640, 360];
const files = { green: path.join(input, "green.mp4"), disc: path.join(input, "disc.webm"), rle: path.join(input, "disc.mov") };
const [GW, GH] = [160, 90];
// Far from the disc's path (it runs along the middle row): only V1 shows there.
const CLEAR = [0.02, 0.02, 0.2, 0.2];
const GREEN = [0x20, 0xc0, 0x30];

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 300000 });
  assert.equal(made.status, 0, String(made.stderr));
}

/** A red disc at alpha 160 moving right over a clear frame, 2 s. */
const DISC = `color=c=black:s=${W}x${H}:r=25:d=2,format=rgba,geq=r='230':g='30':b='30':a='if(lt(hypot(X-160-160*T\\,Y-180)\\,90)\\,160\\,0)'`;

const track = (id, name) => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

function meanOf(px, w, h, [fx, fy, fw, fh]) {
  const x0 = Math.round(fx * w), y0 = Math.round(fy * h), x1 = Math.round((fx + fw) * w), y1 = Math.round((fy + fh) * h);
  const sum = [0, 0, 0];
  let n = 0;
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++) {
      const i = (y * w + x) * 3;
      sum[0] += px[i]; sum[1] += px[i + 1]; sum[2] += px[i + 2];
      n++;
    }
  return sum.map((v) => Math.round(v / n));
}
const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

function keep(px, w, h, name) {
  if (!shots) return;
  spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", `${w}x${h}`, "-i", "-", path.join(shots, `alpha-clips-${name}.png`)], { input: px });
}

/** PSNR (average over frames and planes) of `a` against `b`, both read at W × H. */
function psnr(a, b) {
  const out = spawnSync("ffmpeg", ["-v", "info", "-i", a, "-i", b, "-lavfi", `[0:v]scale=${W}:${H},setpts=PTS-STARTPTS[x];[1:v]scale=${W}:${H},setpts=PTS-STARTPTS[y];[x][y]psnr`, "-f", "null", "-"], { encoding: "utf8", timeout: 300000 });
  const m = /PSNR .*average:([0-9.]+|inf)/.exec(out.stderr);
  assert.ok(m, out.stderr.slice(-2000));
  return m[1] === "inf" ? Infinity : Number(m[1]);
}

describe("clips with alpha show the clip below", { timeout: 1500000 }, () => {
  const store = storageWith(path.join(scratch, "store"), editorDoc(work));
  let program;
  let s;
  let win;

  async function viewerFrame() {
    const r = await s.executeScript(`const r = document.querySelector('[data-viewer] .qn-viewer__frame').getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height, dpr: window.devicePixelRatio };`);
    const g = geometry(win);
    const k = r.dpr || 1;
    const box = { x: Math.round(g.x + r.x * k) + 1, y: Math.round(g.y + r.y * k) + 1, w: Math.round(r.w * k) - 2, h: Math.round(r.h * k) - 2 };
    const out = spawnSync("ffmpeg", ["-v", "error", "-f", "x11grab", "-video_size", `${box.w}x${box.h}`, "-i", `${process.env.DISPLAY}+${box.x},${box.y}`, "-frames:v", "1", "-vf", `scale=${GW}:${GH}:flags=area`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 26 });
    assert.equal(out.status, 0, String(out.stderr));
    return out.stdout;
  }
  const setTime = (t) => pageValue(s, `window.__qnTest.editor.setTime(${t}); return true;`);

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(input, { recursive: true });
    ffmpeg(["-f", "lavfi", "-i", `color=c=0x20c030:s=${W}x${H}:r=25:d=4`, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", files.green]);
    ffmpeg(["-f", "lavfi", "-i", DISC, "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "2M", "-deadline", "realtime", files.disc]);
    ffmpeg(["-f", "lavfi", "-i", DISC, "-c:v", "qtrle", "-pix_fmt", "argb", files.rle]);
    program = await suiteProgram({ env: store.env });
    s = program.session;
    await waitForBridge(s);
    win = await findWindow(program.pid(), "QN Veduzade");
    await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show");
    await pageValue(s, "window.__qnTest.editor.run('createComposition'); return true;");
    await until(() => has(s, "[data-viewer]"), "the viewer did not show");
    await pageValue(s, `window.__qnTest.editor.importPaths(${JSON.stringify(Object.values(files))}); return true;`);
    const sources = await until(async () => {
      const list = (await pageValue(s, "return window.__qnTest.editor.project();")).sources.filter((x) => x.kind === "media" && x.duration > 0);
      return list.length === 3 ? list : null;
    }, "the clips did not arrive as sources", 300000);
    const src = (name) => sources.find((x) => x.name === name).id;
    const clips = [
      { id: "green", trackId: "v1", sourceId: src("green.mp4"), at: 0, in: 0, out: 4, z: 0 },
      { id: "webm", trackId: "v2", sourceId: src("disc.webm"), at: 0, in: 0, out: 2, z: 0 },
      { id: "mov", trackId: "v2", sourceId: src("disc.mov"), at: 2, in: 0, out: 2, z: 0 },
    ];
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const next = { ...c, w: ${W}, h: ${H}, fps: 25, tracks: ${JSON.stringify([track("v1", "V1"), track("v2", "V2")])}, clips: ${JSON.stringify(clips)} };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`);
    await until(() => has(s, "[data-layer='green']"), "the clips are not drawn");
  });
  after(async () => program?.stop());

  for (const [name, t] of [["webm", 1], ["mov", 3]]) {
    test(`the viewer shows V1 through the ${name} clip`, async () => {
      await setTime(t);
      let px = null;
      // The MOV is drawn through its proxy, which is built first.
      const shown = await until(async () => {
        px = await viewerFrame();
        const disc = meanOf(px, GW, GH, [0.5 - 0.03, 0.5 - 0.05, 0.06, 0.1]);
        // The clear part shows V1, and the disc is red over it, not over black.
        return near(meanOf(px, GW, GH, CLEAR), GREEN, 24) && disc[0] > 120 && disc[1] > 50 ? true : null;
      }, `the ${name} clip is not drawn over V1`, 240000).then(() => true, () => false);
      keep(px, GW, GH, name);
      await screenshot(shots, `alpha-clips-${name}`);
      assert.ok(shown, `${name}: clear part ${JSON.stringify(meanOf(px, GW, GH, CLEAR))}, disc ${JSON.stringify(meanOf(px, GW, GH, [0.47, 0.45, 0.06, 0.1]))}`);
    });
  }

  test("the export matches ffmpeg's overlay of the same files", async () => {
    await s.actions().keyDown(Key.CONTROL).sendKeys("m").keyUp(Key.CONTROL).perform();
    await until(() => has(s, "[data-deliver='idle']"), "Mod+M did not open the export dialog");
    await until(async () => (await s.executeScript("return document.querySelector('[data-deliver-start]')?.disabled;")) === false, "the start button stayed disabled");
    await click(s, "[data-deliver-start]");
    await until(() => has(s, "[data-deliver='done']"), "the export did not finish", 900000);
    const exported = await s.executeScript("return document.querySelector('[data-deliver-path]').getAttribute('data-deliver-path');");
    const hand = path.join(scratch, "hand.mkv");
    ffmpeg(["-i", files.green, "-c:v", "libvpx-vp9", "-i", files.disc, "-i", files.rle, "-filter_complex",
      "[2:v]setpts=PTS+2/TB[m];[0:v][1:v]overlay=eof_action=pass[a];[a][m]overlay=eof_action=pass,format=yuv420p", "-t", "4", "-c:v", "ffv1", hand]);
    for (const [name, from] of [["webm", 0], ["mov", 2]]) {
      const cut = (file, to) => {
        ffmpeg(["-ss", String(from), "-t", "2", "-i", file, "-an", "-c:v", "ffv1", to]);
        return to;
      };
      const score = psnr(cut(exported, path.join(scratch, `exp-${name}.mkv`)), cut(hand, path.join(scratch, `hand-${name}.mkv`)));
      assert.ok(score >= 30, `${name}: PSNR ${score} dB against the hand cut`);
    }
  });
});
