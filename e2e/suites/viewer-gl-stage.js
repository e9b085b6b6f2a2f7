// The viewer's WebGL stage in the real window: on the page-element path a
// title clip with a mosaic (an effect with no page filter) is drawn by the
// clip's own engine instance, and its cells match Debian's ffmpeg running the
// registry's pixelize text on the same picture within one level; a video clip
// with a fill, whose SVG page filter this web view does not apply to a
// video's frames, is drawn filled by its stage; a shrunk picture's shadow
// (staged with a mosaic) shows past the picture's edge, the picture staying
// where its element is, as the encoder draws both on the padded picture.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, storageWith } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";
import { answerFormat, editorDoc, startWithComposition, run, has } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-gl-stage-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");

const doc = editorDoc(work);

const shots = process.env.QN_SHOTS ?? "";
const shot = (name) => shots && spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(shots, `${name}.png`)]);
const MOSAIC = { type: "mosaic", on: true, size: 16 };

/** The stage's pixels (rows bottom first, as WebGL reads them) against the encoder's: the largest deviation and its byte. */
function worstAgainst(seen, want) {
  const flipped = Buffer.from(seen.b64, "base64");
  const row = seen.w * 4;
  assert.equal(want.length, flipped.length, "sizes differ");
  let worst = 0;
  let at = -1;
  for (let y = 0; y < seen.h; y++) {
    const got = flipped.subarray((seen.h - 1 - y) * row, (seen.h - y) * row);
    for (let i = 0; i < row; i++) {
      const k = y * row + i;
      // The colour of a cell transparent on both sides is not seen.
      if (i % 4 !== 3 && want[k - (i % 4) + 3] === 0 && got[i - (i % 4) + 3] === 0) continue;
      const d = Math.abs(got[i] - want[k]);
      if (d > worst) [worst, at] = [d, k];
    }
  }
  return { worst, at };
}

/** The stage canvas of a layer: its pixels, its size and margin, where it lies on the page and where its picture's holder lies. */
const READ_STAGE = `
  const c = document.querySelector(arguments[0]);
  const gl = c.getContext("webgl2");
  const out = new Uint8Array(c.width * c.height * 4);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.readPixels(0, 0, c.width, c.height, gl.RGBA, gl.UNSIGNED_BYTE, out);
  let text = "";
  for (let i = 0; i < out.length; i += 0x8000) text += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  const holder = c.parentElement.querySelector(".qn-viewer__gl-source");
  const img = holder.querySelector("img");
  return { w: c.width, h: c.height, pad: Number(c.dataset.glPad), b64: btoa(text), canvas: box(c), holder: box(holder), png: img?.src ?? null, natural: img ? [img.naturalWidth, img.naturalHeight] : null };`;

function ffmpegRgba(input, graph, out) {
  execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-i", input, "-vf", graph, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", out]);
  return new Uint8Array(readFileSync(out));
}

describe("viewer WebGL stage", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await startWithComposition(store, work, "[data-viewer]", until);
    const s = program.session;
    // A title's stage is as large as the composition: a small one reads back and filters in a moment.
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const track = c.tracks.find((k) => k.kind === "video");
      const clip = { id: "mos1", trackId: track.id, at: 0, in: 0, out: 4, x: 0, y: 0, effects: [arguments[0]],
        gen: { type: "text", text: "МОЗАИКА", size: 80, color: "#ffcc33", align: "center", weight: 700, lineHeight: 1.2 } };
      const next = { ...c, w: 960, h: 540, clips: [...c.clips, clip] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`, MOSAIC);
  });
  after(async () => program?.stop());

  test("a title with a mosaic is drawn by its WebGL stage, cell for cell as the encoder's pixelize", async () => {
    const s = program.session;
    await until(() => s.executeScript("return !!window.__qnTest.engine"), "no engine test hook", 20000);
    await pageValue(s, "window.__qnTest.editor.setTime(1); return true;");
    await until(() => has(s, "[data-layer='mos1'] canvas[data-gl-stage='drawn']"), "the stage did not draw", 60000);
    const state = await pageValue(s, "return window.__qnTest.editor.viewer.rendererState();");
    assert.equal(state.montage.active, "legacy", JSON.stringify(state.montage));
    // The stage's own pixels and the picture it was given.
    const sel = "[data-layer='mos1'] canvas[data-gl-stage='drawn']";
    const seen = await pageValue(s, READ_STAGE, sel);
    const filter = await pageValue(s, "return window.__qnTest.engine.filterText('mosaic', arguments[0], arguments[1], arguments[2]);", MOSAIC, seen.w, seen.h);
    assert.ok(seen.w > 0 && seen.h > 0);
    assert.match(filter ?? "", /^pixelize=/);
    assert.match(seen.png, /^data:image\/png;base64,/);
    const png = path.join(scratch, "title.png");
    writeFileSync(png, Buffer.from(seen.png.slice(seen.png.indexOf(",") + 1), "base64"));
    const { worst, at } = worstAgainst(seen, ffmpegRgba(png, filter, path.join(scratch, "want.rgba")));
    console.log(`mosaic stage against pixelize: largest deviation ${worst} of 255 (${seen.w} × ${seen.h})`);
    assert.ok(worst <= 1, `byte ${at}: deviation ${worst}`);
    shot("viewer-gl-mosaic");
  });

  test("a video clip with a fill is drawn filled by its stage", async () => {
    const s = program.session;
    const film = path.join(scratch, "bars.mp4");
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", film], { timeout: 120000 });
    assert.equal(made.status, 0, String(made.stderr));
    const tl = () => pageValue(s, "return window.__qnTest.editor.timeline();");
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(film)}]); return true;`);
    const src = await until(async () => (await tl()).sources.find((x) => x.kind === "media") ?? null, "the film did not arrive", 120000);
    const track = (await tl()).tracks.filter((x) => x.kind === "video").at(-1).id;
    assert.equal((await run(s, "addMaterial", src.id, track, 0)).ok, true);
    // The composition keeps its format when asked.
    await answerFormat(s, until);
    const id = (await tl()).clips.find((c) => c.sourceId === src.id)?.id;
    assert.ok(id, "the clip was not placed");
    await pageValue(s, `const [id] = arguments; const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const next = { ...c, clips: c.clips.filter((k) => k.id !== "mos1").map((k) => (k.id === id ? { ...k, effects: [{ type: "fill", on: true, color: "#ff0000", amount: 1 }] } : k)) };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`, id);
    await pageValue(s, "window.__qnTest.editor.setTime(1); return true;");
    const sel = `[data-layer='${id}'] canvas[data-gl-stage='drawn']`;
    await until(() => has(s, sel), "the video's stage did not draw", 60000);
    const px = await pageValue(s, `const c = document.querySelector(arguments[0]); const gl = c.getContext("webgl2");
      const out = new Uint8Array(4); gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.readPixels(c.width >> 1, c.height >> 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out); return [...out];`, sel);
    assert.deepEqual(px, [255, 0, 0, 255], "the stage's middle pixel");
    shot("viewer-gl-video-fill");
  });

  test("a shrunk picture with a shadow and a mosaic shows its shadow outside its box, where the encoder puts it", async () => {
    const s = program.session;
    const file = path.join(scratch, "bars.png");
    execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=1", "-frames:v", "1", file]);
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(file)}]); return true;`);
    const src = await until(async () => (await pageValue(s, "return window.__qnTest.editor.project();")).sources.find((x) => x.kind === "still") ?? null, "the picture did not arrive");
    // A shadow 6 right and 4 up, softened by 3: it spreads 20 pixels, by which the stage grows its frame before the
    // shadow grows it by as much again.
    const SHADOW = { type: "shadow", on: true, x: 6, y: -4, blur: 6, opacity: 0.8, color: "#000000" };
    const CELLS = { type: "mosaic", on: true, size: 8 };
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const track = c.tracks.find((k) => k.kind === "video");
      const clip = { id: "sh1", trackId: track.id, at: 0, in: 0, out: 4, sourceId: arguments[0], scale: 0.5, effects: arguments[1] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? { ...c, clips: [clip] } : x)) });`, src.id, [SHADOW, CELLS]);
    await pageValue(s, "window.__qnTest.editor.setTime(1); return true;");
    const sel = "[data-layer='sh1'] canvas[data-gl-stage='drawn']";
    await until(() => has(s, sel), "the picture's stage did not draw", 60000).catch(async (e) => {
      throw new Error(`${e.message}: ${await s.executeScript("return document.querySelector(\"[data-layer='sh1']\")?.outerHTML.slice(0, 600) ?? 'no layer';")}`);
    });
    const seen = await pageValue(s, READ_STAGE, sel);
    assert.deepEqual(seen.natural, [320, 180]);
    const grown = seen.pad * 2;
    assert.deepEqual([seen.pad, seen.w, seen.h], [20, 320 + 2 * grown, 180 + 2 * grown]);
    // The encoder's filter texts of both effects on the same padded picture.
    const texts = await pageValue(s, "const e = window.__qnTest.engine; return arguments[0].map((fx) => e.filterText(fx.type, fx, arguments[1], arguments[2]));", [SHADOW, CELLS], 320 + grown, 180 + grown);
    const graph = `format=rgba,pad=iw+${grown}:ih+${grown}:${seen.pad}:${seen.pad}:color=black@0,${texts.join(",")}`;
    const { worst, at } = worstAgainst(seen, ffmpegRgba(file, graph, path.join(scratch, "shadow.rgba")));
    console.log(`shadow and mosaic stage against the encoder: largest deviation ${worst} of 255 (${seen.w} × ${seen.h})`);
    assert.ok(worst <= 1, `byte ${at}: deviation ${worst}`);
    // On the page the picture stays where its element shows it, at its scale, and the frame's margin lies around it.
    const k = Math.min(seen.holder.width / 320, seen.holder.height / 180);
    const picture = { left: seen.holder.left + (seen.holder.width - 320 * k) / 2, top: seen.holder.top + (seen.holder.height - 180 * k) / 2 };
    const shown = Math.min(seen.canvas.width / seen.w, seen.canvas.height / seen.h);
    const left = seen.canvas.left + (seen.canvas.width - seen.w * shown) / 2 + grown * shown;
    const top = seen.canvas.top + (seen.canvas.height - seen.h * shown) / 2 + grown * shown;
    assert.ok(Math.abs(shown - k) < 1e-3, `the stage shows its frame at ${shown}, the picture is shown at ${k}`);
    assert.ok(Math.abs(left - picture.left) < 1 && Math.abs(top - picture.top) < 1, `the picture is drawn at ${left},${top}, its element at ${picture.left},${picture.top}`);
    // Past the picture's right edge, in the middle of its height, the shadow; left of it, where the shadow does not reach, nothing.
    const alpha = (x, y) => Buffer.from(seen.b64, "base64")[((seen.h - 1 - y) * seen.w + x) * 4 + 3];
    const mid = grown + 90;
    assert.ok(alpha(grown + 320 + 3, mid) > 100, `the shadow's alpha right of the picture: ${alpha(grown + 320 + 3, mid)}`);
    assert.ok(alpha(grown - 12, mid) <= 2, `alpha left of the picture: ${alpha(grown - 12, mid)}`);
    shot("viewer-gl-shadow");
  });
});
