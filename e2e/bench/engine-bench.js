// Benchmark of the interface's render engine in the real window: a
// 1920×1080 compiled frame of eight placed layers and one resampled layer,
// against the same layers composited with 2D-canvas drawing in the same page.
// It prints the median milliseconds per frame of both and their ratio (on a
// machine without a graphics card both run on the processor: read it as a
// proportion). A figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/engine-bench.js [--frames 30]
import { compiledFrame } from "../lib/compiled-frame.js";
import { median, option } from "../lib/bench.js";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const FRAMES = option("--frames", 30);
const [W, H, LW, LH] = [1920, 1080, 640, 360];
const LAYERS = 8;

// Eight whole-pixel places and one affine place at half scale (the resample).
const offsets = Array.from({ length: LAYERS }, (_, i) => [(i % 4) * 420 + 20, Math.floor(i / 4) * 500 + 40]);
const passes = [
  ...offsets.map(([x, y], i) => ({ kind: 37, src: 100 + i, uni: { 0: 0, 1: 0, 2: x, 3: y } })),
  { kind: 37, src: 100, uni: { 0: 1, 1: 0, 4: 2, 5: 0, 6: 0, 7: 2, 8: -1600, 9: -900 } },
];
const frame = compiledFrame([{ kind: 0, passes }], [0, 0, 0, 255], { w: W, h: H });

const program = await startProgram();
try {
  await waitForBridge(program.session);
  await program.session.wait(() => program.session.executeScript("return !!window.__qnTest.engine"), 20000, "no engine test hook");
  const figures = await pageValue(program.session, `
    const [frame, W, H, LW, LH, offsets, runs] = arguments;
    const e = window.__qnTest.engine;
    e.allowSoftwareAdapter();
    const st = await e.ensureEngine({ features: { gpuEngine: { enabled: true, render: true } } });
    if (st.state !== "ready") throw new Error(st.reason);
    const layers = [];
    for (let i = 0; i < offsets.length; i++) {
      const rgba = new Uint8Array(LW * LH * 4);
      for (let p = 0; p < LW * LH; p++) rgba.set([(p + i * 40) % 256, (p >> 8) % 256, i * 30, 200], p * 4);
      e.engineSourceRgba(100 + i, LW, LH, rgba);
      const c = new OffscreenCanvas(LW, LH);
      c.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), LW, LH), 0, 0);
      layers.push(c);
    }
    const bytes = new Uint8Array(frame);
    const gpu = [];
    const cpu = [];
    e.engineDraw(bytes, []);
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      const d = e.engineDraw(bytes, []);
      if (!d.ok) throw new Error(d.reason);
      await e.engineCompRead();
      gpu.push(performance.now() - t0);
      cpu.push(d.ms);
    }
    const out = new OffscreenCanvas(W, H);
    const g = out.getContext("2d");
    const two = [];
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      g.fillStyle = "#000";
      g.fillRect(0, 0, W, H);
      offsets.forEach(([x, y], i) => g.drawImage(layers[i], x, y));
      g.drawImage(layers[0], 800, 450, LW / 2, LH / 2);
      g.getImageData(0, 0, W, H);
      two.push(performance.now() - t0);
    }
    return { gpu, cpu, two, adapter: st.report.name };
  `, frame, W, H, LW, LH, offsets, FRAMES);
  const gpu = median(figures.gpu);
  const two = median(figures.two);
  console.log(`engine (${figures.adapter}): ${gpu.toFixed(1)} ms a frame with read-back, comp_present ${median(figures.cpu).toFixed(2)} ms CPU`);
  console.log(`2D canvas: ${two.toFixed(1)} ms a frame with read-back`);
  console.log(`ratio engine / 2D canvas: ${(gpu / two).toFixed(2)}`);
} finally {
  await program.stop();
}
