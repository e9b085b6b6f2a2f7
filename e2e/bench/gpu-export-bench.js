// Benchmark of the editor's export on the GPU route against the encoder's
// own route, in the same run and the same window: a 1920 × 1080 composition
// (`--height` sets another, 16:9) of an H.264 clip of its size (decoded natively on the GPU route), a rotated
// shape and two titles, exported through the
// dialog once with the `export` switch off (ffmpeg_export) and once with it
// on (gpu_export_*; the render engine on the software adapter when there is
// no graphics card). It prints frames per second of each and their ratio,
// and the ffmpeg_export's time against its own encode (the ffmpeg run that
// wrote into the export folder) run again by hand, as a user types it and at
// the lower priority the program gives every encoder run: a figure, never
// failing on timing.
//
//   QN_PROGRAM=<program> node bench/gpu-export-bench.js [--seconds 2] [--height 1080] [--gpu 0]
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { frameSize, option, runInScratch } from "../lib/bench.js";
import { childRunsDuring, exportThroughDialog, timedRun } from "../lib/deliver.js";
import { montageDoc as doc, videoTrack as track } from "../lib/gpuBench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

const SECONDS = option("--seconds", 2);
// --gpu 0 leaves the GPU route out, for the encoder's figures alone.
const GPU = option("--gpu", 1) !== 0;
const FPS = 25;
const { W, H } = frameSize();
// Places and sizes of the full-size composition, scaled to this one.
const px = (v) => Math.round((v * H) / 1080);

const text = (id, trackId, y) => ({ id, trackId, at: 0, in: 0, out: SECONDS, z: 0, y, gen: { type: "text", text: id, size: px(96), color: "#ffffff", font: "Golos Text Variable", align: "center", weight: 700, lineHeight: 1.2 } });

const SWITCH = `
  const s = window.__qnTest.store.getState();
  const f = s.data.settings.features ?? {};
  s.persist({ ...s.data, settings: { ...s.data.settings, features: { ...f, gpuEngine: { ...f.gpuEngine, export: arguments[0] } } } });
  return true;`;

runInScratch("qn-gpu-export-bench-", async (scratch) => {
  const work = path.join(scratch, "work");
  const still = path.join(scratch, "in", "clip.mp4");
  mkdirSync(work, { recursive: true });
  mkdirSync(path.dirname(still), { recursive: true });
  const rows = [];
  const byHand = [];
  let program = null;
  try {
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=25`, "-t", String(SECONDS + 1), "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", still]);
    if (made.status !== 0) throw new Error(String(made.stderr));
    const store = storageWith(path.join(scratch, "store"), doc(work));
    program = await startProgram({ env: store.env });
    const s = program.session;
    await waitForBridge(s, 120000);
    await until(() => s.executeScript("return !!window.__qnTest.engine"), "no engine test hook", 60000);
    const engine = await pageValue(s, "const e = window.__qnTest.engine; e.allowSoftwareAdapter(); return (await e.ensureEngine({ features: { gpuEngine: { enabled: true, render: true } } })).state;");
    if (engine !== "ready") throw new Error(`engine ${engine}`);
    await until(() => s.executeScript("return !!document.querySelector('[data-editor-no-comp]');"), "the editor did not show", 120000);
    await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [still]);
    const src = await until(async () => (await pageValue(s, "return window.__qnTest.editor.project();")).sources.find((x) => x.name.startsWith("clip") && x.duration > 0) ?? null, "no source", 120000);
    await pageValue(s, `const p = window.__qnTest.editor.project();
      const c = { id: "b1", name: "Bench", fps: ${FPS}, w: ${W}, h: ${H}, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: "#000",
        tracks: ["v1", "v2", "v3"].map(${track.toString()}), transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null, shutterAngle: 180, shutterPhase: -90,
        clips: [
          { id: "P", trackId: "v1", at: 0, in: 0, out: ${SECONDS}, sourceId: arguments[0], z: 2 },
          { id: "R", trackId: "v2", at: 0, in: 0, out: ${SECONDS}, z: 1, rot: 90, x: ${px(-500)}, gen: { type: "shape", kind: "rect", w: ${px(400)}, h: ${px(160)}, fill: { color: "#ffcc00", opacity: 1 }, stroke: { color: "#000", width: 0, opacity: 1 } } },
          arguments[1], arguments[2],
        ] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: [c], openComps: ["b1"], activeId: "b1" });`, src.id, text("Один", "v3", px(-300)), text("Два", "v3", px(300)));
    await until(() => s.executeScript("return !!document.querySelector(\"[data-viewer='b1']\");"), "no viewer", 120000);
    const exportDir = path.join(store.root, "files", "_export");
    for (const [label, on] of [["ffmpeg_export", false], ["GPU export", true]].filter(([, on]) => GPU || !on)) {
      try {
        await pageValue(s, SWITCH, on);
        // The export removes its pictures (titles, shapes) once it ends: they are copied while its encode runs.
        const handDir = path.join(scratch, "by-hand");
        mkdirSync(handDir, { recursive: true });
        const keep = (args) => {
          for (const a of args) {
            if (!a.startsWith(exportDir)) continue;
            try {
              if (statSync(a).isFile()) copyFileSync(a, path.join(handDir, path.basename(a)));
            } catch {
              // An output not written yet, or a file already gone.
            }
          }
        };
        const { result: r, runs, others } = await childRunsDuring(program.pid(), () => exportThroughDialog(s, 900000), keep);
        rows.push({ label, ...r });
        if (on) continue;
        // The export's own encode again by hand, into a folder of its own.
        const encode = runs.find((run) => path.basename(run.args[0]) === "ffmpeg" && run.args.some((a) => a.startsWith(exportDir)));
        if (!encode) {
          byHand.push(`no encode into the export folder among ${runs.map((run) => run.args.join(" ")).join(" | ")}`);
          continue;
        }
        const moved = encode.args.slice(1).map((a) => (a.startsWith(exportDir) ? path.join(handDir, path.basename(a)) : a));
        const handMs = timedRun(encode.args[0], moved);
        const nicedMs = timedRun("nice", ["-n", "10", encode.args[0], ...moved]);
        byHand.push(`through the dialog ${r.ms} ms; its encode by hand ${handMs} ms (${(r.ms / handMs).toFixed(2)}×), at nice 10 ${nicedMs} ms (${(r.ms / nicedMs).toFixed(2)}×); `
          + `the encode ran from ${encode.from} to ${encode.to} ms after Mod+M (${encode.cpu.toFixed(1)} s of processor)`);
        for (const run of runs) byHand.push(`  ${run.from}–${run.to} ms, ${run.cpu.toFixed(1)} s of processor: ${run.args.join(" ")}`);
        const busy = others.filter((o) => o.cpu >= 0.1).map((o) => `${path.basename(o.args[0] ?? "?")} ${o.cpu.toFixed(1)} s`);
        byHand.push(`  beside it: ${busy.join(", ") || "nothing busy"}`);
      } catch (e) {
        rows.push({ label, error: String(e?.message ?? e) });
      }
    }
  } catch (e) {
    rows.push({ label: "setup", error: String(e?.message ?? e) });
  } finally {
    await program?.stop().catch(() => undefined);
  }
  const frames = SECONDS * FPS;
  const fps = (r) => (frames * 1000) / r.ms;
  for (const r of rows)
    console.log(`export ${r.label}: ${r.error ? `not measured (${r.error})` : `${frames} frames in ${(r.ms / 1000).toFixed(2)} s, ${fps(r).toFixed(2)} fps, route ${r.route}${r.note ? ` (${r.note})` : ""}`}`);
  if (byHand.length) console.log(`ffmpeg_export against its own encode (load ${readFileSync("/proc/loadavg", "utf8").split(" ")[0]}):\n${byHand.join("\n")}`);
  const [a, b] = rows;
  if (a?.ms && b?.ms && !a.error && !b.error && b.route === "gpu") console.log(`GPU export / ffmpeg_export frames per second: ${(fps(b) / fps(a)).toFixed(3)}`);
});
