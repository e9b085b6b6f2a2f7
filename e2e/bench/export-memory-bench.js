// Memory of the program across repeated exports in one run: a short
// composition (an H.264 clip decoded natively on the GPU route, a shape and
// a title) exported `--pairs` times as the soak does it, a normal export of
// the flattened records and a GPU export through the dialog started
// together. After each pair it prints the program's resident memory, its
// anonymous part, and, where the program has `qn_test_memory`, the heap the
// allocator holds, how much of it is free, and the render devices still
// open; at the end once more after the free heap went back to the system.
// A figure, never failing on a size; it fails only when an export
// fails or when an ended pair leaves a render device open.
//
//   QN_PROGRAM=<program> node bench/export-memory-bench.js [--pairs 6] [--seconds 2] [--height 360]
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { option, runInScratch } from "../lib/bench.js";
import { exportThroughDialog } from "../lib/deliver.js";
import { montageDoc as doc, videoTrack as track } from "../lib/gpuBench.js";
import { rssMiB } from "../lib/soak.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

const PAIRS = option("--pairs", 6);
const SECONDS = option("--seconds", 2);
const FPS = 25;
const H = 2 * Math.round(option("--height", 360) / 2);
const W = 2 * Math.round((H * 16) / 9 / 2);
const px = (v) => Math.round((v * H) / 1080);


const GPU_SWITCH = `
  const s = window.__qnTest.store.getState();
  const f = s.data.settings.features ?? {};
  s.persist({ ...s.data, settings: { ...s.data.settings, features: { ...f, gpuEngine: { ...f.gpuEngine, export: arguments[0] } } } });
  return true;`;

/** Anonymous memory of a process in MiB from smaps_rollup, null once it is gone. */
function anonMiB(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n").find((l) => l.startsWith("Anonymous:"));
    return line ? Number(line.split(/\s+/)[1]) / 1024 : null;
  } catch {
    return null;
  }
}

const mib = (v) => (v == null ? "?" : `${v.toFixed(0)} MiB`);

runInScratch("qn-export-memory-bench-", async (scratch) => {
  const work = path.join(scratch, "work");
  const clip = path.join(scratch, "in", "clip.mp4");
  mkdirSync(work, { recursive: true });
  mkdirSync(path.dirname(clip), { recursive: true });
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=25`, "-t", String(SECONDS + 1), "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", clip]);
  if (made.status !== 0) throw new Error(String(made.stderr));
  const store = storageWith(path.join(scratch, "store"), doc(work));
  const program = await startProgram({ env: store.env });
  const rows = [];
  let failure = null;
  try {
    const s = program.session;
    const pid = program.pid();
    await waitForBridge(s, 120000);
    await until(() => s.executeScript("return !!window.__qnTest.engine"), "no engine test hook", 60000);
    const engine = await pageValue(s, "const e = window.__qnTest.engine; e.allowSoftwareAdapter(); return (await e.ensureEngine({ features: { gpuEngine: { enabled: true, render: true } } })).state;");
    if (engine !== "ready") throw new Error(`engine ${engine}`);
    await until(() => s.executeScript("return !!document.querySelector('[data-editor-no-comp]');"), "the editor did not show", 120000);
    await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [clip]);
    const src = await until(async () => (await pageValue(s, "return window.__qnTest.editor.project();")).sources.find((x) => x.name.startsWith("clip") && x.duration > 0) ?? null, "no source", 120000);
    const title = { id: "T", trackId: "v3", at: 0, in: 0, out: SECONDS, z: 0, y: px(300), gen: { type: "text", text: "Память", size: px(96), color: "#ffffff", font: "Golos Text Variable", align: "center", weight: 700, lineHeight: 1.2 } };
    await pageValue(s, `const p = window.__qnTest.editor.project();
      const c = { id: "m1", name: "Memory", fps: ${FPS}, w: ${W}, h: ${H}, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: "#000",
        tracks: ["v1", "v2", "v3"].map(${track.toString()}), transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null, shutterAngle: 180, shutterPhase: -90,
        clips: [
          { id: "P", trackId: "v1", at: 0, in: 0, out: ${SECONDS}, sourceId: arguments[0], z: 2 },
          { id: "R", trackId: "v2", at: 0, in: 0, out: ${SECONDS}, z: 1, rot: 30, gen: { type: "shape", kind: "rect", w: ${px(400)}, h: ${px(160)}, fill: { color: "#ffcc00", opacity: 1 }, stroke: { color: "#000", width: 0, opacity: 1 } } },
          arguments[1],
        ] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: [c], openComps: ["m1"], activeId: "m1" });`, src.id, title);
    await until(() => s.executeScript("return !!document.querySelector(\"[data-viewer='m1']\");"), "no viewer", 120000);
    const figures = async (label, release = false) => {
      const m = await pageValue(s, "return await window.__qnTest.invoke('qn_test_memory', { release: arguments[0] });", release).catch(() => null);
      rows.push({ label, rss: rssMiB(pid), anon: anonMiB(pid), m });
      const heap = m ? `; heap ${mib(m.heapBytes / 1048576)} (${mib(m.freeBytes / 1048576)} free) in ${m.arenas} arenas; render devices open ${m.devices}` : "";
      console.log(`${label}: RSS ${mib(rssMiB(pid))}, anonymous ${mib(anonMiB(pid))}${heap}`);
    };
    await figures("before");
    for (let i = 1; i <= PAIRS; i++) {
      await pageValue(s, `const flat = await window.__qnTest.editor.flatten("m1", "mem-" + arguments[0]);
        window.__qnMemExport = { state: "running" };
        window.__qnTest.invoke("ffmpeg_export", { job: "mem-export-" + arguments[0], spec: flat.spec, clips: flat.clips, adjust: flat.adjust })
          .then((r) => (window.__qnMemExport = { state: "done", path: r?.path }),
            (e) => (window.__qnMemExport = { state: "failed", error: String(e?.message ?? e) }));
        return true;`, i);
      await pageValue(s, GPU_SWITCH, true);
      const gpu = await exportThroughDialog(s, 600000);
      const normal = await until(async () => {
        const r = await s.executeScript("return window.__qnMemExport;");
        return r.state !== "running" ? r : null;
      }, "the normal export did not end", 600000);
      if (gpu.error || gpu.route !== "gpu") throw new Error(`GPU export ${i}: ${gpu.error ?? `route ${gpu.route} (${gpu.note})`}`);
      if (normal.state !== "done") throw new Error(`normal export ${i}: ${normal.error}`);
      await figures(`after pair ${i} (GPU ${(gpu.ms / 1000).toFixed(1)} s)`);
      const open = rows.at(-1).m?.devices;
      if (open) failure = new Error(`after pair ${i} ${open} render devices are still open`);
    }
    // What stays once the allocator's free pages are handed back is what the program still holds.
    await figures("after the free heap went back", true);
  } finally {
    await program.stop().catch(() => undefined);
  }
  const first = rows.find((r) => r.label.startsWith("after pair 1"));
  const last = rows.findLast((r) => r.label.startsWith("after pair"));
  if (first && last && first !== last)
    console.log(`growth from pair 1 to pair ${PAIRS}: RSS ${(last.rss - first.rss).toFixed(0)} MiB, anonymous ${(last.anon - first.anon).toFixed(0)} MiB (${((last.rss - first.rss) / (PAIRS - 1)).toFixed(1)} MiB a pair)`);
  if (failure) throw failure;
});
