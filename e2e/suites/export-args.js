// The export builder's argument list reached from the page: a bad record is
// refused by the reader, a plain-mode timeline comes back in order, and a
// full-mode timeline gives a list that Debian's ffmpeg runs.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { inPage, sharedProgram } from "../lib/session.js";

const spec = { w: 320, h: 240, fps: 25, total: 6, codec: "h264", quality: 23, name: "out.mp4", bg: "#000000" };
const clip = (path, at) => ({
  path, kind: "video", in: 0, out: 2, at, speed: 1, volume: 1, muted: false,
  fade_in: 0, fade_out: 0, x: 0, y: 0, scale: 1,
});
const fit = "scale=320:240:force_original_aspect_ratio=decrease:out_color_matrix=bt709:out_range=tv," +
  "pad=320:240:(ow-iw)/2:(oh-ih)/2:color=black,format=yuv420p,";
const graph = [
  "[0:v]setpts=PTS-STARTPTS,fps=25," + fit + "setsar=1,trim=duration=2.0000,setpts=PTS-STARTPTS[pc0]",
  "color=c=black:s=320x240:r=25:d=1.0000,format=yuv420p,setsar=1[pg1]",
  "[1:v]setpts=PTS-STARTPTS,fps=25," + fit + "setsar=1,trim=duration=2.0000,setpts=PTS-STARTPTS[pc1]",
  "color=c=black:s=320x240:r=25:d=1.0000,format=yuv420p,setsar=1[pg2]",
  "[pc0][pg1][pc1][pg2]concat=n=4:v=1:a=0[vcat]",
  "[0:a]asetpts=PTS-STARTPTS,atempo=1.000000,adelay=0:all=1,asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a0]",
  "[1:a]asetpts=PTS-STARTPTS,atempo=1.000000,adelay=3000:all=1,asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a1]",
  "[a0][a1]amix=inputs=2:duration=longest:normalize=0[aout]",
  "[vcat]setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv[vtag]",
].join(";");
const golden = [
  "-hide_banner",
  "-ss", "0.0000", "-t", "2.0400", "-i", "/m/a.mp4",
  "-ss", "0.0000", "-t", "2.0400", "-i", "/m/b.mp4",
  "-filter_complex", graph, "-map", "[vtag]",
  "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
  "-map", "[aout]", "-c:a", "aac", "-b:a", "192k", "-t", "6.0000", "-c:v", "libx264",
  "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", "/out/x.mp4",
];

describe("export arguments", () => {
  let session;
  sharedProgram((s) => (session = s));

  test("a plain-mode timeline and a refused record", async () => {
    const result = await inPage(session, `
      const [spec, clips] = arguments;
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
      const call = (args) => settle(window.__qnTest.invoke("qn_test_export_args", args));
      const base = { spec, clips, encoder: "libx264", output: "/out/x.mp4" };
      return {
        plain: await call({ ...base, plainOrder: [0, 1] }),
        unnamed: await call({ ...base, spec: { ...spec, name: undefined }, plainOrder: null }),
        past: await call({ ...base, plainOrder: [2] }),
      };
    `, spec, [clip("/m/a.mp4", 0), clip("/m/b.mp4", 3)]);
    assert.equal(result.ok, true, JSON.stringify(result));
    const { plain, unnamed, past } = result.value;
    assert.equal(plain.ok, true, JSON.stringify(plain));
    // The user's export leaves its threads to the encoder, and the plain concatenation reads no background input.
    const rest = plain.value;
    const settings = rest.indexOf("libx264") + 1;
    // The quality options belong to the encoder's family; the rest is fixed.
    assert.deepEqual(rest.slice(0, settings), golden.slice(0, golden.indexOf("libx264") + 1));
    assert.deepEqual(rest.slice(rest.indexOf("-pix_fmt")), golden.slice(golden.indexOf("-pix_fmt")));
    assert.equal(unnamed.ok, false);
    assert.equal(unnamed.error, "invalid args `spec` for command `qn_test_export_args`: missing field `name`");
    assert.equal(past.ok, false);
    assert.match(past.error, /plain order index 2 is past the 2 clips/);
  });

  test("a full-mode timeline with an effect image, a blend and a layer runs", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qn-e2e-export-"));
    try {
      const ffmpeg = (...args) => spawnSync("ffmpeg", ["-v", "error", "-nostdin", "-y", ...args], { encoding: "utf8" });
      const video = join(dir, "a.mp4");
      const image = join(dir, "e.png");
      assert.equal(ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
        "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-pix_fmt", "yuv420p", "-shortest", video).status, 0);
      assert.equal(ffmpeg("-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1", image).status, 0);
      const clips = [
        { ...clip(video, 0), imgs: [{ label: "img0", path: image }], fx: "[img0]overlay=shortest=1," },
        { ...clip(video, 0), scale: 0.5, x: 40, blend: "screen" },
      ];
      const adjust = [{ after: 2, at: 0, dur: 2, fx: "hue=s=0," }];
      const result = await inPage(session, `
        const [spec, clips, adjust] = arguments;
        return window.__qnTest.invoke("qn_test_export_args",
          { spec, clips, adjust, encoder: "libx264", output: "/out/x.mp4", plainOrder: null });
      `, { ...spec, total: 2 }, clips, adjust);
      assert.equal(result.ok, true, JSON.stringify(result));
      const args = result.value;
      const graph = args[args.indexOf("-filter_complex") + 1];
      for (const part of ["[img0]", "blend=all_mode=screen", "[adjo0][adjf0]overlay", "[v1]"]) {
        assert.ok(graph.includes(part), part + " in " + graph);
      }
      const run = ffmpeg(...args.slice(0, -2), "-f", "null", "-");
      assert.equal(run.status, 0, run.stderr);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
