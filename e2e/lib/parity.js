// The effect parity run in the real window, for the test's smoke and the fx
// benchmark's full table: an effect entry's cases over the generated inputs,
// drawn by the interface's engine on WebKitGTK's WebGL2, against the same
// picture through the registry's encoder filter text in Debian's ffmpeg and
// against the plain-code reference; the native column: the same compiled
// frames exported through the GPU export as PNG sequences, one per frame
// size, against the same encoder output. With QN_PARITY_FRAMES=<folder>
// every native frame and its input are also written there.
import { execFile, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { pageValue } from "./session.js";

export const COMMITTED = new URL("../../ui/src/media/fx/conformance.json", import.meta.url);
const [W, H] = [64, 36];
const execAsync = promisify(execFile);
// The reference runs set no filter threads, as the user's export does: the keyer's slices then follow the processors
// this run may use, which are the program's.

// ffmpeg's RGBA output of an RGBA picture through a filter graph; null when the graph does not run. An effect
// picture (the vignette's) is the graph's second input under its label.
function ffmpegRgba(rgba, w, h, graph, image) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-parity-"));
  const raw = (file, iw, ih) => ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${iw}x${ih}`, "-i", path.join(dir, file)];
  try {
    writeFileSync(path.join(dir, "in"), rgba);
    let args = [...raw("in", w, h), "-vf", graph];
    if (image) {
      writeFileSync(path.join(dir, "img"), bytes(image.data));
      args = [...raw("in", w, h), ...raw("img", image.w, image.h), "-filter_complex", `[1:v]null[${image.label}];[0:v]${graph}`];
    }
    execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", ...args, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", path.join(dir, "out")], { stdio: ["ignore", "ignore", "pipe"] });
    return new Uint8Array(readFileSync(path.join(dir, "out")));
  } catch {
    return null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The encoder's outputs for several pictures in one process, each through its own filter graph (every graph a
// filter_complex of its own, so that their labels stay apart and each keeps its own time). When one graph does not
// run, the pictures go one by one, so that the rest is measured and that one answers null.
async function ffmpegBatch(jobs) {
  if (!jobs.length) return [];
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-parity-"));
  const args = ["-nostdin", "-v", "error", "-y"];
  const graphs = [];
  let inputs = 0;
  const input = (name, data, w, h) => {
    writeFileSync(path.join(dir, name), data);
    args.push("-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${w}x${h}`, "-i", path.join(dir, name));
    return inputs++;
  };
  try {
    jobs.forEach((j, k) => {
      const graph = `[${input(`in${k}`, j.rgba, j.w, j.h)}:v]${j.graph}[out${k}]`;
      graphs.push("-filter_complex", j.image ? `[${input(`img${k}`, bytes(j.image.data), j.image.w, j.image.h)}:v]null[${j.image.label}];${graph}` : graph);
    });
    const outputs = jobs.flatMap((_, k) => ["-map", `[out${k}]`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", path.join(dir, `out${k}`)]);
    try {
      await execAsync("ffmpeg", [...args, ...graphs, ...outputs], { timeout: 120000, maxBuffer: 1 << 20 });
    } catch {
      return jobs.map((j) => ffmpegRgba(j.rgba, j.w, j.h, j.graph, j.image));
    }
    return jobs.map((_, k) => new Uint8Array(readFileSync(path.join(dir, `out${k}`))));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The colour of a pixel that is transparent on either side is not seen (a premultiplied picture has none); its
// alpha is still compared, so a pixel one side leaves transparent counts by its alpha.
const unseen = (got, want, i) => i % 4 !== 3 && (want[i - (i % 4) + 3] === 0 || got[i - (i % 4) + 3] === 0);

// Largest difference in levels of 255. `seen` weighs a colour by the lower of the two alphas: against the float
// reference, whose colour at an alpha of 1 or 2 is exact where the premultiplied GPU and the encoder keep a few bits.
function deviation(got, want, seen = false) {
  if (!got || !want || got.length !== want.length) return Infinity;
  let m = 0;
  for (let i = 0; i < got.length; i++) {
    if (unseen(got, want, i)) continue;
    const a = i % 4 === 3 || !seen ? 255 : Math.min(got[i - (i % 4) + 3], want[i - (i % 4) + 3]);
    m = Math.max(m, (Math.abs(got[i] - want[i]) * a) / 255);
  }
  return m;
}

// The js figure: the deviation from the plain-code reference as seen, in levels of 1023.
const jsLevels = (got, ref) => (deviation(got, ref, true) / 255) * 1023;

// Where the largest difference lies: the pixel, and its values on both sides.
function worstPixel(got, want, w) {
  let m = -1;
  let at = 0;
  for (let i = 0; got && want && i < got.length; i++) {
    if (unseen(got, want, i)) continue;
    if (Math.abs(got[i] - want[i]) > m) [m, at] = [Math.abs(got[i] - want[i]), i >> 2];
  }
  return m < 0 ? "" : `at ${at % w},${Math.floor(at / w)} got ${[...got.subarray(at * 4, at * 4 + 4)]} want ${[...want.subarray(at * 4, at * 4 + 4)]}`;
}

const bytes = (b64) => (b64 ? new Uint8Array(Buffer.from(b64, "base64")) : null);

// The PNG files of a sequence folder as RGBA frames of w × h, in the order of their numbers.
function sequenceFrames(dir, w, h) {
  const names = readdirSync(dir).filter((n) => n.endsWith(".png")).sort();
  const raw = execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-f", "image2", "-pattern_type", "glob", "-i", path.join(dir, "*.png"), "-f", "rawvideo", "-pix_fmt", "rgba", "-"], { maxBuffer: 1 << 28 });
  const size = w * h * 4;
  if (raw.length !== names.length * size) throw new Error(`${names.length} files gave ${raw.length} bytes, not frames of ${w} × ${h}`);
  return names.map((_, n) => new Uint8Array(raw.buffer, raw.byteOffset + n * size, size));
}

// The native cases of a run, exported at the end through the GPU export: one PNG sequence per frame size. With
// QN_PARITY_FRAMES=<folder> every frame and its input are also written there, for qn_fx_parity to draw one alone.
function nativeBatch() {
  const cases = [];
  const keep = process.env.QN_PARITY_FRAMES;
  if (keep) mkdirSync(keep, { recursive: true });
  return {
    // A case: its frame (null when nothing is drawn: the input stays) of the result's size w × h over its input picture.
    add(c) {
      if (keep && c.frame) {
        const name = path.join(keep, String(cases.length).padStart(5, "0"));
        writeFileSync(`${name}.qncf`, bytes(c.frame));
        writeFileSync(`${name}.in`, bytes(c.input));
      }
      cases.push(c);
    },
    // Per entry the largest deviations of both variants; every frame size the export could not write is reported.
    async run(session, log) {
      const got = new Map();
      const groups = new Map();
      cases.forEach((c, i) => {
        if (!c.frame) return void got.set(i, bytes(c.input));
        const size = `${c.w}x${c.h}`;
        groups.set(size, [...(groups.get(size) ?? []), i]);
      });
      const failed = [];
      for (const [size, list] of groups) {
        const [w, h] = size.split("x").map(Number);
        const sent = list.map((i) => ({ frame: cases[i].frame, input: cases[i].input, w: cases[i].inW, h: cases[i].inH, key: cases[i].key }));
        const r = await pageValue(session, "return await window.__qnTest.engine.parityExport(...arguments);", `parity-${size}`, w, h, sent);
        if (r.error) {
          failed.push(`${size}: ${r.error}`);
          continue;
        }
        try {
          sequenceFrames(r.path, w, h).forEach((frame, n) => got.set(list[n], frame));
        } catch (e) {
          failed.push(`${size}: ${e.message}`);
        } finally {
          rmSync(r.path, { recursive: true, force: true });
        }
      }
      const by = new Map();
      cases.forEach((c, i) => {
        const e = by.get(c.entry) ?? { ff: 0, js: 0, csFf: null, csJs: null };
        const frame = got.get(i) ?? null;
        const ff = deviation(frame, c.want);
        if (log && c.what) log(`  native ${c.entry} ${c.what}${c.cs ? " compute" : ""}: ${ff} ${worstPixel(frame, c.want, c.w)}`);
        const js = jsLevels(frame, c.js);
        if (c.cs) [e.csFf, e.csJs] = [Math.max(e.csFf ?? 0, ff), Math.max(e.csJs ?? 0, js)];
        else [e.ff, e.js] = [Math.max(e.ff, ff), Math.max(e.js, js)];
        by.set(c.entry, e);
      });
      return { by, failed, exports: groups.size };
    },
  };
}

// An entry without a plain-code reference (the layer entries, a type without one) has no js figure.
const figures = (ff, js, refs) => ({ ffmpeg255: Number.isFinite(ff) ? ff : 255, js1023: !refs ? null : Number.isFinite(js) ? Math.round(js * 100) / 100 : 1023 });


/**
 * Measures `entries` (every entry of the plan when null) on the page's engine, which must be ready, and records
 * the run in the page's table. `verbose` adds every case's figures to the lines. Answers the results, the table
 * the page recorded, the lines to print, the case count, the filter texts the encoder refused, the frame sizes
 * the GPU export could not write, the track mattes' deviation with the matte merged alone, and the seconds taken.
 */
export async function measureParity(session, { entries = null, verbose = false } = {}) {
  const began = Date.now();
  const plan = await pageValue(session, "return window.__qnTest.engine.parityPlan();");
  const effects = plan.entries.filter((e) => !entries || entries.includes(e.entry));
  const results = [];
  // Filter texts the encoder refuses: the export of such an effect would fail too.
  const broken = [];
  const lines = [];
  let cases = 0;
  const native = nativeBatch();
  const mergedOnly = {};
  const unfinished = new Set();
  const withRef = new Set();
  // The page draws an entry's cases while the encoder runs the entry before, one process an entry.
  let encoder = Promise.resolve();
  const drawnEntries = [];
  for (const { entry, cases: list } of effects) {
    const draws = [];
    for (const input of plan.inputs) {
      for (const params of list) {
        const d = await pageValue(session, "return await window.__qnTest.engine.parityCase(...arguments);", entry, params, input, W, H);
        draws.push({ input, params, d });
      }
    }
    cases += draws.length;
    // The input comes back in its effect's margin.
    const jobs = draws.filter(({ d }) => !d.error && d.filter).map(({ d }) => ({ rgba: bytes(d.input), w: d.w, h: d.h, graph: d.filter, image: d.image }));
    encoder = encoder.then(() => ffmpegBatch(jobs));
    drawnEntries.push(encoder.then((wants) => ({ entry, draws, wants })));
  }
  for (const pending of drawnEntries) {
    const { entry, draws, wants } = await pending;
    let ff = 0;
    let js = 0;
    let ms = 0;
    const why = new Set();
    const byInput = {};
    let compared = 0;
    let refs = false;
    let next = 0;
    for (const { input, params, d } of draws) {
      if (d.unmeasured) {
        why.add(d.error);
        continue;
      }
      if (d.error) {
        why.add(d.error);
        ff = js = Infinity;
        // The native column of an entry is taken over all its cases or not at all.
        unfinished.add(entry);
        continue;
      }
      const want = d.filter ? wants[next++] : null;
      const gpu = bytes(d.gpu);
      // Neither a filter text nor a pass: the settings draw nothing, there is nothing to compare.
      if (!d.filter && d.passes === 0) continue;
      if (!d.filter) why.add("нет фильтра кодировщика");
      if (d.filter && !want) {
        why.add("фильтр кодировщика не выполнился на одном входе");
        broken.push(`${entry} ${input} ${JSON.stringify(params)}: ${d.filter}`);
      }
      compared++;
      // The native engine draws the same passes; nothing drawn leaves the input, as on WebGL2.
      if (want) {
        const c = { entry, input: d.input, inW: d.w, inH: d.h, key: `${entry}/${input}/${d.w}x${d.h}`, w: d.outW, h: d.outH, want, js: bytes(d.js), what: verbose ? `${input} ${JSON.stringify(params)}` : "" };
        native.add({ ...c, frame: d.native, cs: false });
        if (d.nativeCs) native.add({ ...c, frame: d.nativeCs, cs: true });
      }
      const dev = deviation(gpu, want);
      // The export multiplies a track-matted layer's own alpha by the matte: on a soft-edged layer, merging the
      // matte alone (the statement this run once measured) parts from the planner, which shows the edge is seen.
      if (entry.startsWith("layer:trk") && input === "soft" && want) {
        const merged = d.filter.replace(/^.*\[pimg\](.*)\[tmm\];.*$/, "null[pl];[pimg]$1[pk];[pl][pk]alphamerge");
        mergedOnly[entry] = deviation(gpu, ffmpegRgba(bytes(d.input), d.w, d.h, merged, d.image));
      }
      if (d.js) refs = true;
      byInput[input] = Math.max(byInput[input] ?? 0, dev);
      if (verbose) lines.push(`  ${input} ${JSON.stringify(params)} ${d.filter}: ${dev} ${worstPixel(gpu, want, d.outW)}; js ${worstPixel(gpu, bytes(d.js), d.outW)}`);
      ff = Math.max(ff, dev);
      js = Math.max(js, jsLevels(gpu, bytes(d.js)));
      ms = Math.max(ms, d.fxTime);
    }
    // Without a filter text (a type the registry does not offer yet) or a case that draws, nothing was measured: no row.
    if (compared === 0 || why.has("нет фильтра кодировщика")) {
      results.push({ entry, backend: "webgl2", max: null });
      lines.push(`${entry.padEnd(10)} не измерялось (${compared === 0 && !why.size ? "ни один случай не рисует" : [...why].join("; ")})`);
      continue;
    }
    const max = figures(ff, js, refs);
    if (refs) withRef.add(entry);
    results.push({ entry, backend: "webgl2", max });
    lines.push(`${entry.padEnd(10)} ffmpeg255 ${String(max.ffmpeg255).padStart(4)}  js1023 ${String(max.js1023 ?? "—").padStart(7)}  ${ms.toFixed(1)} ms  ${Object.entries(byInput).map(([k, v]) => `${k} ${v}`).join(" ")}${why.size ? `  (${[...why].join("; ")})` : ""}`);
  }
  const nativeBegan = Date.now();
  const drawn = await native.run(session, verbose ? (line) => lines.push(line) : null);
  const nativeSecs = (Date.now() - nativeBegan) / 1000;
  for (const [entry, e] of drawn.by) {
    if (unfinished.has(entry) || !results.some((r) => r.entry === entry && r.max)) continue;
    const max = figures(e.ff, e.js, withRef.has(entry));
    const csMax = e.csFf === null ? null : figures(e.csFf, e.csJs, withRef.has(entry));
    results.push({ entry, backend: "native", max, csMax });
    lines.push(`${entry.padEnd(10)} native ffmpeg255 ${String(max.ffmpeg255).padStart(4)}  js1023 ${String(max.js1023 ?? "—").padStart(7)}${csMax ? `  compute ffmpeg255 ${csMax.ffmpeg255} js1023 ${csMax.js1023 ?? "—"}` : ""}`);
  }
  const run = { when: new Date().toISOString(), browser: "WebKitGTK WebGL2", inputs: plan.inputs.length, cases, effects: new Set(results.filter((r) => r.max).map((r) => r.entry)).size };
  const table = await pageValue(session, "return window.__qnTest.engine.parityRecord(arguments[0], arguments[1]);", run, results);
  const seconds = (Date.now() - began) / 1000;
  lines.unshift(`parity (${cases} cases on ${W} × ${H} in ${seconds.toFixed(1)} s, the native column ${drawn.exports} exports in ${nativeSecs.toFixed(1)} s):`);
  if (Object.keys(mergedOnly).length) lines.push(`track mattes on the soft layer with the matte merged alone: ${JSON.stringify(mergedOnly)}`);
  return { results, table, lines, cases, broken, failed: drawn.failed, mergedOnly, seconds };
}

/** Writes the table the page recorded; the page hands it back in no fixed key order, the file keeps one, so runs differ only where figures do. */
export function writeTable(table, file) {
  const ordered = (o) => (o && typeof o === "object" && !Array.isArray(o) ? Object.fromEntries(Object.keys(o).sort().map((k) => [k, ordered(o[k])])) : Array.isArray(o) ? o.map(ordered) : o);
  writeFileSync(file, `${JSON.stringify({ about: table.about, run: ordered(table.run), runs: ordered(table.runs), effects: ordered(table.effects) }, null, 2)}\n`);
}

/**
 * What is wrong with a measured run: a verdict that does not follow its figures, one that differs from the
 * committed table (which the routing reads), a filter text the encoder refused, a frame size the GPU export could
 * not write, a track matte that the matte alone merged would match. Empty when the run holds.
 */
export function parityFaults({ results, table, cases, broken, failed, mergedOnly }, { againstCommitted = true } = {}) {
  const faults = [];
  for (const { entry, backend, max, csMax } of results) {
    const worst = Math.max(max?.ffmpeg255 ?? 0, csMax?.ffmpeg255 ?? 0);
    const want = max ? (worst <= 1 ? "green" : "red") : undefined;
    if (table.effects[entry]?.[backend] !== want) faults.push(`${entry} ${backend}: the table says ${table.effects[entry]?.[backend]}, the figures ${want}`);
  }
  if (againstCommitted) {
    for (const line of committedDifferences(results, table)) faults.push(`${line} (regenerate it with QN_PARITY_TABLE=<repo>/ui/src/media/fx/conformance.json)`);
  }
  if (table.run.cases !== cases) faults.push(`the table's run has ${table.run.cases} cases, the run ${cases}`);
  for (const b of broken) faults.push(`the encoder refused ${b}`);
  for (const f of failed) faults.push(`the GPU export could not write ${f}`);
  for (const [entry, dev] of Object.entries(mergedOnly)) if (!(dev > 1)) faults.push(`${entry}: the matte alone merged deviates only ${dev}`);
  return faults;
}

/** The verdicts of this run that the committed table does not hold. */
export function committedDifferences(results, table) {
  const kept = JSON.parse(readFileSync(COMMITTED, "utf8")).effects;
  return results
    .filter(({ entry, backend }) => table.effects[entry]?.[backend] !== kept[entry]?.[backend])
    .map(({ entry, backend }) => `${entry} ${backend}: ${table.effects[entry]?.[backend] ?? "unmeasured"} here, ${kept[entry]?.[backend] ?? "none"} in the committed table`);
}
