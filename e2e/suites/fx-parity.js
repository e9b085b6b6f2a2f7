// The effect parity run in the real window on a few entries, one of each road
// through it (see lib/parity.js): drawn on WebKitGTK's WebGL2 and through the
// GPU export, against Debian's ffmpeg and the plain-code reference, recorded
// in the page's table; their verdicts must be the committed table's, which
// the routing reads. The full table is measured and written by the fx
// benchmark (bench/fx-bench.js; QN_PARITY_TABLE=<repo>/ui/src/media/fx/conformance.json
// regenerates the committed one). QN_PARITY_ONLY=blur,key measures those
// entries here instead and prints each case (for looking into a red one).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { measureParity, parityFaults, writeTable } from "../lib/parity.js";
import { pageValue, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";

const ON = { features: { gpuEngine: { enabled: true, render: true } } };
// A colour table with several cases, an effect over a picture of its own, a
// blur (its margins make frame sizes of their own) with its compute variant,
// a track matte (its soft edge checked against the matte alone), a cross of
// two layers, a generator, and an entry nothing draws yet.
const SMOKE = ["color", "vignette", "blur", "layer:trkAlpha", "layer:cross", "gen:solid", "fractal"];

describe("effect parity on WebGL2", () => {
  // The GPU export writes into the storage root's export folder.
  const base = mkdtempSync(path.join(os.tmpdir(), "qn-parity-"));
  const storage = storageWith(base, { schemaVersion: 19, tasks: [], notes: [] });
  let program;
  let session;
  before(async () => {
    program = await suiteProgram({ env: storage.env });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(base, { recursive: true, force: true });
  });

  test("a few effect entries of each road are measured against the encoder with the committed verdicts", async () => {
    await session.wait(() => session.executeScript("return !!window.__qnTest.engine"), 20000, "no engine test hook");
    const ready = await pageValue(session, `
      const e = window.__qnTest.engine;
      e.allowSoftwareAdapter();
      return await e.ensureEngine(arguments[0]);`, ON);
    assert.equal(ready.state, "ready", JSON.stringify(ready));
    const only = process.env.QN_PARITY_ONLY ? process.env.QN_PARITY_ONLY.split(",") : null;
    const run = await measureParity(session, { entries: only ?? SMOKE, verbose: !!only });
    const out = path.join(base, "conformance.json");
    writeTable(run.table, out);
    console.log(`${run.lines.join("\n")}\nwritten to ${out}`);
    const measured = new Set(run.results.map((r) => r.entry));
    assert.deepEqual((only ?? SMOKE).filter((e) => !measured.has(e)), [], "entries the plan does not have");
    if (!only) {
      // Both columns of every entry that draws, the blur's compute variant among them.
      const native = run.results.filter((r) => r.backend === "native" && r.max);
      assert.deepEqual(native.map((r) => r.entry).sort(), SMOKE.filter((e) => e !== "fractal").sort());
      assert.ok(native.find((r) => r.entry === "blur")?.csMax, "the blur's compute variant was not measured");
      assert.deepEqual(run.results.find((r) => r.entry === "fractal"), { entry: "fractal", backend: "webgl2", max: null });
      assert.deepEqual(Object.keys(run.mergedOnly), ["layer:trkAlpha"], "the track matte's soft edge was not compared");
    }
    assert.deepEqual(parityFaults(run), []);
    const health = await pageValue(session, "return window.__qnTest.engine.engineHealth();");
    assert.deepEqual(health.faults.filter((f) => f.kind === "shader" || f.kind === "pipeline"), []);
  });
});
