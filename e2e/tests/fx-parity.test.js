// The effect parity program in the real window: every effect entry's cases
// over the generated inputs, drawn by the interface's engine on WebKitGTK's
// WebGL2, against the same picture through the registry's encoder filter
// text in Debian's ffmpeg and against the plain-code reference. It writes the
// conformance table: to QN_PARITY_TABLE when set (the committed table is
// regenerated with QN_PARITY_TABLE=<repo>/ui/src/media/fx/conformance.json),
// else to a scratch file, and prints every entry's figures. QN_PARITY_ONLY=blur,key
// measures only those entries and prints each case (for looking into a red one).
// The native column: the same compiled frames through the render engine on
// Vulkan, by the build's qn_fx_parity (QN_FX_PARITY names another), against
// the same encoder output.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { pageValue, sharedProgram } from "../lib/session.js";

const ON = { features: { gpuEngine: { enabled: true, render: true } } };
const [W, H] = [64, 36];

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

// The colour of a pixel that is transparent on either side is not seen (a premultiplied picture has none); its
// alpha is still compared, so a pixel one side leaves transparent counts by its alpha.
const unseen = (got, want, i) => i % 4 !== 3 && (want[i - (i % 4) + 3] === 0 || got[i - (i % 4) + 3] === 0);

// Largest difference in levels of 255.
export function deviation(got, want) {
  if (!got || !want || got.length !== want.length) return Infinity;
  let m = 0;
  for (let i = 0; i < got.length; i++) {
    if (unseen(got, want, i)) continue;
    m = Math.max(m, Math.abs(got[i] - want[i]));
  }
  return m;
}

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

const nativeProgram = () => process.env.QN_FX_PARITY || path.join(path.dirname(process.env.QN_PROGRAM ?? ""), "tests/qn-render/parity/qn_fx_parity");

// The native cases of a run: frames written as they come, drawn in one run of the native program at the end.
function nativeBatch() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-parity-native-"));
  const cases = [];
  return {
    add(entry, frame, input, want, js, cs, what = "", w = 0) {
      if (!frame) return void cases.push({ entry, want, js, cs, got: input, what, w });
      const name = String(cases.length).padStart(5, "0");
      writeFileSync(path.join(dir, `${name}.qncf`), frame);
      writeFileSync(path.join(dir, `${name}.in`), input);
      cases.push({ name, entry, want, js, cs, what, w });
    },
    // Per entry the largest deviations of both variants; every case the program could not draw is reported.
    run(log) {
      const by = new Map();
      const failed = [];
      try {
        if (cases.some((c) => !c.got)) execFileSync(nativeProgram(), [dir], { stdio: ["ignore", "ignore", "pipe"], timeout: 600000 });
        for (const c of cases) {
          const f = path.join(dir, `${c.name}.out`);
          const got = c.got ?? (existsSync(f) ? new Uint8Array(readFileSync(f)) : null);
          if (!got) failed.push(`${c.entry}: ${existsSync(path.join(dir, `${c.name}.err`)) ? readFileSync(path.join(dir, `${c.name}.err`), "utf8") : "нет результата"}`);
          const e = by.get(c.entry) ?? { ff: 0, js: 0, csFf: null, csJs: null };
          const ff = deviation(got, c.want);
          if (log && c.what) log(`  native ${c.entry} ${c.what}${c.cs ? " compute" : ""}: ${ff} ${worstPixel(got, c.want, c.w)}`);
          const js = (deviation(got, c.js) / 255) * 1023;
          if (c.cs) [e.csFf, e.csJs] = [Math.max(e.csFf ?? 0, ff), Math.max(e.csJs ?? 0, js)];
          else [e.ff, e.js] = [Math.max(e.ff, ff), Math.max(e.js, js)];
          by.set(c.entry, e);
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
      return { by, failed, count: cases.length };
    },
  };
}

// An entry without a plain-code reference (the layer entries, a type without one) has no js figure.
const figures = (ff, js, refs) => ({ ffmpeg255: Number.isFinite(ff) ? ff : 255, js1023: !refs ? null : Number.isFinite(js) ? Math.round(js * 100) / 100 : 1023 });

describe("effect parity on WebGL2", () => {
  let session;
  sharedProgram((s) => {
    session = s;
  });

  test("every effect entry is measured against the encoder and the table is written", async () => {
    await session.wait(() => session.executeScript("return !!window.__qnTest.engine"), 20000, "no engine test hook");
    const ready = await pageValue(session, `
      const e = window.__qnTest.engine;
      e.allowSoftwareAdapter();
      return await e.ensureEngine(arguments[0]);`, ON);
    assert.equal(ready.state, "ready", JSON.stringify(ready));
    const plan = await pageValue(session, "return window.__qnTest.engine.parityPlan();");
    const only = process.env.QN_PARITY_ONLY ? process.env.QN_PARITY_ONLY.split(",") : null;
    const effects = plan.entries.filter((e) => !only || only.includes(e.entry));
    const results = [];
    // Filter texts the encoder refuses: the export of such an effect would fail too.
    const broken = [];
    const lines = [];
    let cases = 0;
    assert.ok(existsSync(nativeProgram()), `no native parity program at ${nativeProgram()}`);
    const native = nativeBatch();
    const mergedOnly = {};
    const unfinished = new Set();
    const withRef = new Set();
    for (const { entry, cases: list } of effects) {
      let ff = 0;
      let js = 0;
      let ms = 0;
      const why = new Set();
      const byInput = {};
      let compared = 0;
      let refs = false;
      for (const input of plan.inputs) {
        for (const params of list) {
          cases++;
          const d = await pageValue(session, "return await window.__qnTest.engine.parityCase(...arguments);", entry, params, input, W, H);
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
          const gpu = bytes(d.gpu);
          // Neither a filter text nor a pass: the settings draw nothing, there is nothing to compare.
          if (!d.filter && d.passes === 0) continue;
          if (!d.filter) why.add("нет фильтра кодировщика");
          // The input comes back in its effect's margin.
          const want = d.filter ? ffmpegRgba(bytes(d.input), d.w, d.h, d.filter, d.image) : null;
          if (d.filter && !want) {
            why.add("фильтр кодировщика не выполнился на одном входе");
            broken.push(`${entry} ${input} ${JSON.stringify(params)}: ${d.filter}`);
          }
          compared++;
          // The native engine draws the same passes; nothing drawn leaves the input, as on WebGL2.
          if (want) {
            const picture = bytes(d.input);
            const ref = bytes(d.js);
            const what = only ? `${input} ${JSON.stringify(params)}` : "";
            native.add(entry, d.native ? bytes(d.native) : null, picture, want, ref, false, what, d.w);
            if (d.nativeCs) native.add(entry, bytes(d.nativeCs), picture, want, ref, true, what, d.w);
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
          if (only) lines.push(`  ${input} ${JSON.stringify(params)} ${d.filter}: ${dev} ${worstPixel(gpu, want, d.w)}; js ${worstPixel(gpu, bytes(d.js), d.w)}`);
          ff = Math.max(ff, dev);
          js = Math.max(js, (deviation(gpu, bytes(d.js)) / 255) * 1023);
          ms = Math.max(ms, d.fxTime);
        }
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
    const drawn = native.run(only ? (line) => lines.push(line) : null);
    for (const [entry, e] of drawn.by) {
      if (unfinished.has(entry) || !results.some((r) => r.entry === entry && r.max)) continue;
      const max = figures(e.ff, e.js, withRef.has(entry));
      const csMax = e.csFf === null ? null : figures(e.csFf, e.csJs, withRef.has(entry));
      results.push({ entry, backend: "native", max, csMax });
      lines.push(`${entry.padEnd(10)} native ffmpeg255 ${String(max.ffmpeg255).padStart(4)}  js1023 ${String(max.js1023 ?? "—").padStart(7)}${csMax ? `  compute ffmpeg255 ${csMax.ffmpeg255} js1023 ${csMax.js1023 ?? "—"}` : ""}`);
    }
    const run = { when: new Date().toISOString(), browser: "WebKitGTK WebGL2", inputs: plan.inputs.length, cases, effects: results.filter((r) => r.max).length };
    const table = await pageValue(session, "return window.__qnTest.engine.parityRecord(arguments[0], arguments[1]);", run, results);
    const out = process.env.QN_PARITY_TABLE || path.join(os.tmpdir(), "qn-conformance.json");
    // The page hands the object back in no fixed key order; the file keeps one, so runs differ only where figures do.
    const ordered = (o) => (o && typeof o === "object" && !Array.isArray(o) ? Object.fromEntries(Object.keys(o).sort().map((k) => [k, ordered(o[k])])) : Array.isArray(o) ? o.map(ordered) : o);
    const file = { about: table.about, run: ordered(table.run), runs: ordered(table.runs), effects: ordered(table.effects) };
    writeFileSync(out, `${JSON.stringify(file, null, 2)}\n`);
    console.log(`parity (${cases} cases on ${W} × ${H}, written to ${out}):\n${lines.join("\n")}`);
    for (const { entry, backend, max, csMax } of results) {
      const worst = Math.max(max?.ffmpeg255 ?? 0, csMax?.ffmpeg255 ?? 0);
      assert.equal(table.effects[entry]?.[backend], max ? (worst <= 1 ? "green" : "red") : undefined, `${entry} ${backend}`);
    }
    assert.equal(table.run.cases, cases);
    assert.deepEqual(broken, []);
    assert.deepEqual(drawn.failed, [], "cases the native engine could not draw");
    for (const [entry, dev] of Object.entries(mergedOnly)) assert.ok(dev > 1, `${entry}: the matte alone merged deviates only ${dev}`);
    if (Object.keys(mergedOnly).length) console.log(`track mattes on the soft layer with the matte merged alone: ${JSON.stringify(mergedOnly)}`);
    const health = await pageValue(session, "return window.__qnTest.engine.engineHealth();");
    assert.deepEqual(health.faults.filter((f) => f.kind === "shader" || f.kind === "pipeline"), []);
  });
});
