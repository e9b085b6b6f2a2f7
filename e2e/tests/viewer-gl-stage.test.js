// The viewer's WebGL stage in the real window: on the page-element path a
// title clip with a mosaic (an effect with no page filter) is drawn by the
// clip's own engine instance, and its cells match Debian's ffmpeg running the
// registry's pixelize text on the same picture within one level; a video clip
// with a fill, whose SVG page filter this web view does not apply to a
// video's frames, is drawn filled by its stage.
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

describe("viewer WebGL stage", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await startWithComposition(store, work, "[data-viewer]", until);
    const s = program.session;
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const track = c.tracks.find((k) => k.kind === "video");
      const clip = { id: "mos1", trackId: track.id, at: 0, in: 0, out: 4, x: 0, y: 0, effects: [arguments[0]],
        gen: { type: "text", text: "МОЗАИКА", size: 160, color: "#ffcc33", align: "center", weight: 700, lineHeight: 1.2 } };
      const next = { ...c, clips: [...c.clips, clip] };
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
    // The stage's own pixels (rows bottom first) and the picture it was given.
    const seen = await pageValue(s, `
      const c = document.querySelector("[data-layer='mos1'] canvas[data-gl-stage='drawn']");
      const gl = c.getContext("webgl2");
      const out = new Uint8Array(c.width * c.height * 4);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.readPixels(0, 0, c.width, c.height, gl.RGBA, gl.UNSIGNED_BYTE, out);
      let text = "";
      for (let i = 0; i < out.length; i += 0x8000) text += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
      const img = document.querySelector("[data-layer='mos1'] .qn-viewer__gl-source img");
      return { w: c.width, h: c.height, b64: btoa(text), png: img.src,
        filter: window.__qnTest.engine.filterText("mosaic", arguments[0], c.width, c.height) };`, MOSAIC);
    assert.ok(seen.w > 0 && seen.h > 0);
    assert.match(seen.filter ?? "", /^pixelize=/);
    assert.match(seen.png, /^data:image\/png;base64,/);
    const png = path.join(scratch, "title.png");
    writeFileSync(png, Buffer.from(seen.png.slice(seen.png.indexOf(",") + 1), "base64"));
    const outFile = path.join(scratch, "want.rgba");
    execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-i", png, "-vf", seen.filter, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", outFile]);
    const want = new Uint8Array(readFileSync(outFile));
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
});
