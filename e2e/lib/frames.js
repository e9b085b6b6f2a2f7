// Pictures as a user sees them: the viewer's frame grabbed off the screen and
// a file's frames read by ffmpeg, both as rgb24; the figures that hold one to
// the other; and clips that carry their frame number burned in, as text for
// a person and as a row of blocks a test reads back.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { geometry } from "./x11.js";

/** Keeps an rgb24 picture as `name`.png in `folder` (when one is named), for a person to look at. */
export function keepPicture(folder, name, px, w, h) {
  if (!folder) return;
  spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", `${w}x${h}`, "-i", "-", path.join(folder, `${name}.png`)], { input: px });
}

export function ffmpeg(args, timeout = 300000) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout });
  assert.equal(made.status, 0, String(made.stderr));
}

/** Mean RGB of a box (fractions of the frame) in an rgb24 picture w × h. */
export function meanOf(px, w, h, [fx, fy, fw, fh]) {
  const x0 = Math.round(fx * w), y0 = Math.round(fy * h), x1 = Math.round((fx + fw) * w), y1 = Math.round((fy + fh) * h);
  const sum = [0, 0, 0];
  let n = 0;
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++) {
      const i = (y * w + x) * 3;
      sum[0] += px[i]; sum[1] += px[i + 1]; sum[2] += px[i + 2];
      n++;
    }
  return sum.map((v) => v / n);
}

/** Peak signal-to-noise ratio of two rgb24 pictures of one size, in dB (99 for equal ones). */
export function psnr(a, b) {
  assert.equal(a.length, b.length);
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i] - b[i]) ** 2;
  return sum === 0 ? 99 : 10 * Math.log10((255 * 255) / (sum / a.length));
}

/** Every frame of the file's first `seconds` (all of it without), scaled to w × h, as rgb24 pictures. */
export function fileFrames(file, seconds, w, h) {
  const span = seconds === undefined ? [] : ["-t", String(seconds)];
  const out = spawnSync("ffmpeg", ["-v", "error", "-i", file, ...span, "-vf", `scale=${w}:${h}:flags=area`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 28 });
  assert.equal(out.status, 0, String(out.stderr));
  const size = w * h * 3;
  return Array.from({ length: Math.floor(out.stdout.length / size) }, (_, i) => out.stdout.subarray(i * size, (i + 1) * size));
}

/** The file's frame at t scaled to w × h, as rgb24. */
export function fileFrame(file, t, w, h) {
  const out = spawnSync("ffmpeg", ["-v", "error", "-ss", String(t), "-i", file, "-frames:v", "1", "-vf", `scale=${w}:${h}:flags=area`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 26 });
  assert.equal(out.status, 0, String(out.stderr));
  return out.stdout;
}

/**
 * The viewer's frame as the screen shows it (x11grab of the program window `win`), scaled to w × h, with the
 * shown time and the page's clock read just before the grab, and how wide the frame is on the screen.
 */
export async function grabViewer(s, win, w, h) {
  const r = await s.executeScript(`const r = document.querySelector('[data-viewer] .qn-viewer__frame').getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height, dpr: window.devicePixelRatio, t: Number(document.querySelector('[data-shown-time]')?.dataset.shownTime ?? NaN), at: performance.now() };`);
  const g = geometry(win);
  const k = r.dpr || 1;
  const box = { x: Math.round(g.x + r.x * k) + 1, y: Math.round(g.y + r.y * k) + 1, w: Math.round(r.w * k) - 2, h: Math.round(r.h * k) - 2 };
  const out = spawnSync("ffmpeg", ["-v", "error", "-f", "x11grab", "-video_size", `${box.w}x${box.h}`, "-i", `${process.env.DISPLAY}+${box.x},${box.y}`, "-frames:v", "1", "-vf", `scale=${w}:${h}:flags=area`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 26 });
  assert.equal(out.status, 0, String(out.stderr));
  return { px: out.stdout, t: r.t, at: r.at, shownPx: r.w * k };
}

// The burned code: a row of 13 blocks along the bottom, 11 bits of the number (lowest first), then one block
// always light and one always dark, by which the others are read at any brightness.
const CODE = { cells: 13, bits: 11, y: 300 / 360, h: 52 / 360, x: 12 / 640, pitch: 44 / 640, block: 36 / 640 };

/** The geq luma of a w × h picture whose frame n shows the code of n + offset; elsewhere the picture's own. */
function codeLuma(w, h, offset) {
  const x0 = Math.round(CODE.x * w), pitch = Math.round(CODE.pitch * w), block = Math.round(CODE.block * w);
  const y0 = Math.round(CODE.y * h), y1 = y0 + Math.round(CODE.h * h) - 1;
  const cell = `floor((X-${x0})/${pitch})`;
  const bit = `if(eq(${cell},${CODE.bits}),1,if(eq(${cell},${CODE.bits + 1}),0,mod(floor((N+${offset})/pow(2,${cell})),2)))`;
  return `if(between(Y,${y0},${y1})*between(X,${x0},${x0 + CODE.cells * pitch - 1})*lt(mod(X-${x0},${pitch}),${block}),16+219*${bit},lum(X,Y))`;
}

/**
 * Makes an H.264 clip as a user's ffmpeg does by default (B-frames, so the MP4 starts with an edit list), each
 * frame n showing `${label} n` and the code of n + offset; `grain` adds moving noise, which makes the file large.
 */
export function numberedClip(file, { w = 640, h = 360, fps = 25, seconds, colour, label, offset = 0, grain = 0 }) {
  const noise = grain > 0 ? `noise=alls=${grain}:allf=t,` : "";
  const text = `drawtext=text='${label} %{frame_num}':fontsize=${Math.round(h / 3.6)}:fontcolor=white:x=${Math.round(w / 20)}:y=${Math.round(h / 5)}`;
  ffmpeg(["-f", "lavfi", "-i", `color=c=${colour}:s=${w}x${h}:r=${fps}:d=${seconds}`, "-vf", `${noise}geq=lum='${codeLuma(w, h, offset)}':cb='cb(X,Y)':cr='cr(X,Y)',${text}`, "-c:v", "libx264", "-threads", "2", "-pix_fmt", "yuv420p", file]);
}

/** The number a picture's code shows, or null where it shows none (a black frame, or too faint to read). */
export function readCode(px, w, h) {
  const y = CODE.y + CODE.h / 2;
  const level = (i) => {
    const [r, g, b] = meanOf(px, w, h, [CODE.x + i * CODE.pitch + CODE.block * 0.25, y - CODE.h * 0.2, CODE.block * 0.5, CODE.h * 0.4]);
    return 0.299 * r + 0.587 * g + 0.114 * b;
  };
  const light = level(CODE.bits), dark = level(CODE.bits + 1);
  if (light - dark < 24) return null;
  let n = 0;
  for (let i = 0; i < CODE.bits; i++) if (level(i) > (light + dark) / 2) n += 2 ** i;
  return n;
}
