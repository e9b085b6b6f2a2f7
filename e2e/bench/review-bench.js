// Benchmark of the review session view while it plays: a 1920×1080 H.264
// clip at 25 fps in a session holding 200 drawings (each with its note)
// spread over the clip, played for some seconds from the start, and the same
// clip in a session without drawings, whose figures are what playing the clip
// costs the page by itself on this machine. Per frame it
// takes the main thread's work of the frame — from the animation-frame turn
// to the first task after it, which runs once the frame's scripts, style,
// layout and paint are done — and the time between animation frames, and
// prints their median, 95th percentile and longest beside the video frames
// presented and the shown-time updates. The goal is a frame's work under
// 16 ms at the 95th percentile. A figure, never failing: a step that does not
// come in time on a loaded machine is printed as not measured.
//
//   QN_PROGRAM=<program> node bench/review-bench.js [--seconds 8] [--drawings 200]
import { spawnSync } from "node:child_process";
import path from "node:path";
import { FRAMES, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const SECONDS = option("--seconds", 8);
const DRAWINGS = option("--drawings", 200);
const LENGTH = SECONDS + 2;

function encode(out) {
  const made = spawnSync(
    "ffmpeg",
    ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", String(LENGTH), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", out],
    { timeout: 900000 },
  );
  if (made.status !== 0) throw new Error(String(made.stderr));
}

const KINDS = ["brush", "line", "arrow", "rect", "ellipse", "text", "pin"];

/** The drawings spread over the clip, a few at each moment, each the only drawing of its note. */
function drawings(count) {
  const shapes = [];
  const comments = [];
  for (let i = 0; i < count; i += 1) {
    const kind = KINDS[i % KINDS.length];
    const t = Math.round(((i * LENGTH) / count) * 25) / 25;
    const x = 0.1 + ((i * 37) % 80) / 100;
    const y = 0.1 + ((i * 53) % 80) / 100;
    const pts = kind === "brush" ? Array.from({ length: 40 }, (_, k) => [x + k * 0.004, y + Math.sin(k / 4) * 0.02]) : kind === "text" || kind === "pin" ? [[x, y]] : [[x, y], [x + 0.1, y + 0.06]];
    const shape = { id: `s${i}`, kind, t, pts, color: "#FF4D4D", w: kind === "brush" ? 24 : 3, ...(kind === "brush" ? { op: 0.8, hard: 0.5 } : {}), ...(kind === "text" ? { text: `Текст ${i}`, size: 24 } : {}) };
    shapes.push(shape);
    comments.push({ id: `c${i}`, n: i + 1, t, text: `Правка ${i}`, shapeIds: [shape.id], author: "Бенч" });
  }
  return { shapes, comments };
}

const MEASURE = `${FRAMES}
  const ms = arguments[0];
  const video = document.querySelector('[data-rv-video]');
  if (!video || video.readyState < 2) return { error: 'no video frame' };
  let presented = 0;
  let on = true;
  const tick = () => { presented += 1; if (on) video.requestVideoFrameCallback(tick); };
  video.requestVideoFrameCallback(tick);
  const channel = new MessageChannel();
  const work = [];
  const gaps = [];
  let turnAt = 0;
  let lastTurn = 0;
  channel.port1.onmessage = () => work.push(performance.now() - turnAt);
  let shown = null;
  let updates = 0;
  const loop = (now) => {
    if (!on) return;
    if (lastTurn) gaps.push(now - lastTurn);
    lastTurn = now;
    turnAt = performance.now();
    channel.port2.postMessage(0);
    const s = document.querySelector('[data-fb-stage]')?.getAttribute('data-fb-time');
    if (s !== shown) (updates += 1), (shown = s);
    requestAnimationFrame(loop);
  };
  document.querySelector('[data-rv-play]').click();
  await until(() => !video.paused, 'the video did not start', 30000);
  requestAnimationFrame(loop);
  await new Promise((r) => setTimeout(r, ms));
  on = false;
  document.querySelector('[data-rv-play]').click();
  const pick = (list, q) => { const s = [...list].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN; };
  const stat = (list) => ({ p50: pick(list, 0.5), p95: pick(list, 0.95), max: Math.max(...list), n: list.length });
  return { work: stat(work), gaps: stat(gaps), presented, updates, at: video.currentTime, drawn: document.querySelectorAll('[data-rv-shape]').length };`;

const f1 = (n) => (Number.isFinite(n) ? n.toFixed(1) : "—");

runInScratch("qn-review-bench-", async (scratch) => {
  const clip = path.join(scratch, "hd.mp4");
  encode(clip);
  const { shapes, comments } = drawings(DRAWINGS);
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    tasks: [],
    notes: [],
    units: [],
    settings: { wizardDone: true, workspacesEnabled: { review: true } },
    workspaces: { active: "review", docs: { tabs: [], activeTabId: null, recent: [] } },
    reviews: [
      { id: "bench", name: "Бенч", at: "2026-01-01T00:00:00.000Z", versions: [{ id: "v", n: 1, kind: "video", src: clip, w: 1920, h: 1080, dur: LENGTH, shapes, comments }] },
      { id: "bare", name: "Без разметки", at: "2026-01-01T00:00:00.000Z", versions: [{ id: "b", n: 1, kind: "video", src: clip, w: 1920, h: 1080, dur: LENGTH }] },
    ],
  });
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: (SECONDS + 120) * 1000 });
    const run = async (id, label) => {
      const open = await pageValue(session, `${FRAMES}
        const id = arguments[0];
        if (document.querySelector('[data-rv-back]')) document.querySelector('[data-rv-back]').click();
        await until(() => !!document.querySelector('[data-free-sessions]'), 'the review area did not show', 60000);
        if (!document.querySelector('[data-fb-sessions]')) document.querySelector('[data-free-sessions]').click();
        await until(() => !!document.querySelector('[data-fb-session="' + id + '"]'), 'the session is not listed', 60000);
        // A click on the row selects it; its preview opens it.
        document.querySelector('[data-fb-session="' + id + '"]').click();
        await until(() => !!document.querySelector('[data-rv-open-session="' + id + '"]'), 'the session is not shown', 60000);
        document.querySelector('[data-rv-open-session="' + id + '"]').click();
        await until(() => document.querySelector('[data-rv-session]')?.getAttribute('data-rv-session') === id && !!document.querySelector('[data-rv-video]'), 'the session did not open', 60000);
        await until(() => document.querySelector('[data-rv-video]').readyState >= 2, 'the video did not load', 120000);
        return document.querySelectorAll('[data-fb-note-card]').length;`, id).catch((e) => ({ error: e.message }));
      if (typeof open !== "number") return console.log(`${label}: not measured (${open.error})`);
      const r = await pageValue(session, MEASURE, SECONDS * 1000).catch((e) => ({ error: e.message }));
      if (r.error) return console.log(`${label}: not measured (${r.error})`);
      console.log(
        `${label}, ${open} note cards, ${SECONDS} s — ` +
          `frame work p50 ${f1(r.work.p50)} ms, p95 ${f1(r.work.p95)} ms (goal under 16), longest ${f1(r.work.max)} ms over ${r.work.n} frames; ` +
          `between frames p50 ${f1(r.gaps.p50)} ms, p95 ${f1(r.gaps.p95)} ms; video frames presented ${r.presented} of ${SECONDS * 25}, ` +
          `shown-time updates ${r.updates}, at ${r.at.toFixed(2)} s, ${r.drawn} drawings on the frame at the end`,
      );
    };
    await run("bench", `review playback, 1920×1080 at 25 fps, ${DRAWINGS} drawings`);
    await run("bare", "the same clip without drawings");
  } finally {
    await program.stop();
  }
});
