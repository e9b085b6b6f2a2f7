// Benchmark of the audio engine's voice processor in the real window: 16
// "qn-voice" processors rendered offline for some seconds, once at the
// context's rate (nearest samples) and once from 44.1 kHz sources (the
// 16-tap sinc). It prints the render time, the time per 128-frame quantum and
// how many times faster than real time it ran. A figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/audio-voices-bench.js [--seconds 10] [--voices 16]
import { option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";
import path from "node:path";

const SECONDS = option("--seconds", 10);
const VOICES = option("--voices", 16);

const RENDER = `const done = arguments[arguments.length - 1];
  const [url, voices, secs, srcRate] = arguments;
  (async () => {
    const sr = 48000;
    const ctx = new OfflineAudioContext(2, sr * secs, sr);
    await ctx.audioWorklet.addModule(url);
    const n = Math.ceil(srcRate * (secs + 1));
    for (let i = 0; i < voices; i++) {
      const ch = new Float32Array(n);
      for (let k = 0; k < n; k++) ch[k] = (0.5 / voices) * Math.sin((2 * Math.PI * (220 + 20 * i) * k) / srcRate);
      const node = new AudioWorkletNode(ctx, "qn-voice", { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { srcRate } });
      node.port.postMessage({ type: "chunk", s0: 0, n, sr: srcRate, ch: [ch, ch] });
      node.port.postMessage({ type: "play", f0: 0, t0: 0, rate: 1, at: 0, end: secs + 1, inp: 0 });
      node.connect(ctx.destination);
    }
    // Lets the processors take their messages before rendering starts.
    await new Promise((r) => setTimeout(r, 300));
    const t0 = performance.now();
    const out = await ctx.startRendering();
    const ms = performance.now() - t0;
    const left = out.getChannelData(0);
    let peak = 0;
    for (let k = 0; k < left.length; k += 7) peak = Math.max(peak, Math.abs(left[k]));
    done({ ms, perQuantumUs: (ms * 1000) / ((sr * secs) / 128), realtime: (secs * 1000) / ms, peak });
  })().catch((e) => done({ error: String(e) }));`;

runInScratch("qn-audio-bench-", async (scratch) => {
  const doc = { schemaVersion: 19, tasks: [], notes: [], media: [], settings: { wizardDone: true } };
  const store = storageWith(path.join(scratch, "store"), doc);
  const program = await startProgram({ env: store.env });
  try {
    const s = program.session;
    await waitForBridge(s);
    // The audio hook joins the page's test hook after the bridge, from a chunk of its own.
    const url = await until(
      () => pageValue(s, "return window.__qnTest.media?.audioModules?.voice ?? null;"),
      "the audio test hook did not load",
      stretched(60000),
    );
    for (const [name, rate] of [
      ["nearest (48 kHz sources)", 48000],
      ["sinc (44.1 kHz sources)", 44100],
    ]) {
      const r = await s.executeAsyncScript(RENDER, url, VOICES, SECONDS, rate);
      if (r.error) throw new Error(r.error);
      console.log(
        `audio voices, ${VOICES} × ${SECONDS} s, ${name}: ${r.ms.toFixed(0)} ms, ${r.perQuantumUs.toFixed(1)} µs per quantum (budget 2667 µs), ${r.realtime.toFixed(1)}× real time${r.peak > 0.1 ? "" : " (silent: the voices did not play)"}`,
      );
    }
  } finally {
    await program.stop();
  }
});
