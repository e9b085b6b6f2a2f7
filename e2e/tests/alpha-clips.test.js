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
import { pageValue, screenshot, storageWith } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";
import { click, editorDoc, has, startWithSources } from "../lib/editor.js";
import { ffmpeg, grabViewer, keepPicture, meanOf } from "../lib/frames.js";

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

/** A red disc at alpha 160 moving right over a clear frame, 2 s. */
const DISC = `color=c=black:s=${W}x${H}:r=25:d=2,format=rgba,geq=r='230':g='30':b='30':a='if(lt(hypot(X-160-160*T\\,Y-180)\\,90)\\,160\\,0)'`;

const track = (id, name) => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

/** PSNR (average over frames and planes) of the file `a` against the file `b`, both read at W × H. */
function filePsnr(a, b) {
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

  const viewerFrame = async () => (await grabViewer(s, win, GW, GH)).px;
  const setTime = (t) => pageValue(s, `window.__qnTest.editor.setTime(${t}); return true;`);

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(input, { recursive: true });
    ffmpeg(["-f", "lavfi", "-i", `color=c=0x20c030:s=${W}x${H}:r=25:d=4`, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", files.green]);
    ffmpeg(["-f", "lavfi", "-i", DISC, "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "2M", "-deadline", "realtime", files.disc]);
    ffmpeg(["-f", "lavfi", "-i", DISC, "-c:v", "qtrle", "-pix_fmt", "argb", files.rle]);
    let src;
    ({ program, s, win, src } = await startWithSources(store, Object.values(files), until));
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
      keepPicture(shots, `alpha-clips-${name}`, px, GW, GH);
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
      const score = filePsnr(cut(exported, path.join(scratch, `exp-${name}.mkv`)), cut(hand, path.join(scratch, `hand-${name}.mkv`)));
      assert.ok(score >= 30, `${name}: PSNR ${score} dB against the hand cut`);
    }
  });
});
