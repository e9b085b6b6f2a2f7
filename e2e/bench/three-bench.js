// Benchmark of the 3D viewer in the real window under software rendering:
//   load: an STL of 1,500,000 triangles (`--triangles`) dropped on a scene until its first
//         frame is drawn, against the STL loader's parse of the same bytes
//         alone in the same run (interleaved pairs);
//   orbit: the time per frame while orbiting it (60 frames, `--frames`).
// It prints the medians and the ratio and checks only that the model came
// in whole: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/three-bench.js [--pairs 3] [--triangles 1500000] [--frames 60]
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { median, option } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { stlOf } from "../lib/models.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const PAIRS = option("--pairs", 3);
const TRIS = option("--triangles", 1_500_000);
const ORBIT_FRAMES = option("--frames", 60);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-three-bench-"));
const work = path.join(scratch, "work");
const models = path.join(work, "Bench", "models");
mkdirSync(models, { recursive: true });
const stl = path.join(models, "big.stl");
writeFileSync(stl, stlOf(TRIS, 100));
const unit = unitOnDisk(work, { id: "u1", name: "Bench", three: [{ id: "s1", name: "Сцена 1", type: "three", content: JSON.stringify({ v: 1, objects: [], activeId: null }) }] });
const media = [{ id: "mb", name: "big.stl", type: "model", extPath: stl, homeId: "u1", projectId: "u1" }];
const store = storageWith(path.join(scratch, "store"), unitsDocument([unit], { active: "u1", area: "three", media }));

// Drops the row on the scene and waits for the frame that first shows it.
const LOAD = `
  const view = () => document.querySelector("[data-d3-viewport]");
  const wait = (ok) => new Promise((resolve, reject) => {
    const stop = setTimeout(() => reject(new Error("the model did not show in 5 min")), 300000);
    const look = () => (ok() ? (clearTimeout(stop), resolve()) : requestAnimationFrame(look));
    look();
  });
  await wait(() => view() && view().dataset.d3Drawn === "0");
  const data = new DataTransfer();
  data.setData("application/x-qnm-media", "mb");
  const start = performance.now();
  document.querySelector("[data-d3-scene]").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  await wait(() => view().dataset.d3Drawn === "1");
  const frames = Number(view().dataset.d3Frames);
  await wait(() => Number(view().dataset.d3Frames) > frames);
  const ms = performance.now() - start;
  const tris = Number(document.querySelector("[data-d3-active]")?.dataset.d3Tris ?? 0);
  return { ms, tris };`;

// Drags with the middle button (the Blender preset's orbit), one move per frame.
const ORBIT = `
  const canvas = document.querySelector("[data-d3-viewport] canvas");
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  canvas.dispatchEvent(new PointerEvent("pointerdown", { button: 1, clientX: 400, clientY: 300, bubbles: true }));
  await frame();
  const start = performance.now();
  const n = arguments[0];
  for (let i = 1; i <= n; i++) {
    canvas.dispatchEvent(new PointerEvent("pointermove", { button: 1, clientX: 400 + i * 4, clientY: 300, bubbles: true }));
    await frame();
  }
  canvas.dispatchEvent(new PointerEvent("pointerup", { button: 1, bubbles: true }));
  return (performance.now() - start) / n;`;

const REMOVE = `document.querySelector("[data-d3-remove]")?.click(); return true;`;

const program = await startProgram({ env: store.env });
try {
  const { session } = program;
  await session.manage().setTimeouts({ script: 600000 });
  await waitForBridge(session);
  const loads = [], parses = [], frames = [];
  for (let i = 0; i < PAIRS; i++) {
    const load = await pageValue(session, LOAD);
    assert.equal(load.tris, TRIS, "the model did not come in whole");
    loads.push(load.ms);
    console.log(`three: run ${i + 1}: first frame after ${load.ms.toFixed(0)} ms`);
    frames.push(await pageValue(session, ORBIT, ORBIT_FRAMES));
    console.log(`three: run ${i + 1}: ${frames.at(-1).toFixed(1)} ms per orbit frame`);
    await pageValue(session, REMOVE);
    const parse = await pageValue(session, `return window.__qnTest.d3.parseStl(${JSON.stringify(stl)});`);
    assert.equal(parse.tris, TRIS);
    parses.push(parse.ms);
  }
  const load = median(loads), parse = median(parses);
  console.log(`three: STL of ${TRIS} triangles to its first frame ${load.toFixed(0)} ms, the loader's parse alone ${parse.toFixed(0)} ms, ratio ${(load / parse).toFixed(2)}`);
  console.log(`three: orbiting it ${median(frames).toFixed(1)} ms per frame (median of ${PAIRS} runs of ${ORBIT_FRAMES} frames)`);
} finally {
  await program.stop();
  rmSync(scratch, { recursive: true, force: true });
}
