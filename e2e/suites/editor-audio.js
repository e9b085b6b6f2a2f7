// The audio engine in the real window: what the web view offers Web Audio
// (AudioWorklet, the output timestamp, a context suspended until a gesture),
// a clip's sound played by the worklet engine (its MP4 audio decoded block by
// block through the decoding pool's demuxer) with the viewer's time on the
// audio clock, a seek while playing without a click on the measuring tap, the
// mixer's fader raising the playing sound, a clip at speed 1.5 played by the
// element path at that speed, the element path's sound through the clips' effect chains with
// the engine off (a nested composition's clip too), and a file whose sound the engine cannot decode played from
// its audio copy.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { pageValue, stretched, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";
import { editorDoc, run, has, click, faderToTop } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-audio-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const clipFile = path.join(scratch, "in", "tone.mp4");
// WebM has no block route, and a file whose decoded samples pass the bound
// on a whole file cannot be decoded at once: only its audio copy (re-encoded
// to AAC) can play. The test hook lowers that bound (half an hour of stereo by
// default) below this file's ten seconds, so its copy takes a moment to make.
const longFile = path.join(scratch, "in", "long-vorbis.webm");
const LONG_SECONDS = 10;
// Bytes of decoded floats: 10 s of stereo at 48 kHz are 3.84 MB.
const WHOLE_BOUND = 1_000_000;

const doc = editorDoc(work, { features: { gpuEngine: { enabled: true, audio: true } } });

const tl = (s) => pageValue(s, "return window.__qnTest.editor.timeline();");
const play = (s) => pageValue(s, "return window.__qnTest.editor.viewer.play();");
const audio = (s) => pageValue(s, "return window.__qnTest.media.audio();");
const shown = async (s) => Number(await s.executeScript("return document.querySelector('[data-shown-time]')?.getAttribute('data-shown-time') ?? 'NaN';"));
const press = async (s, key) => {
  await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
  await s.actions().sendKeys(key).perform();
};
// Lets the tap measure `seconds` of the context's time from now: it reports the
// frame it has reached every tenth of a second.
async function tapFor(s, seconds) {
  const at = await pageValue(s, "const st = window.__qnTest.media.audio(); return { t: st.stats?.times?.currentTime ?? null, rate: st.stats?.sampleRate ?? null };");
  assert.ok(at.t !== null && at.rate, "the engine gave no context time");
  const reach = Math.ceil((at.t + seconds) * at.rate);
  await poll(async () => ((await audio(s)).tap?.frame ?? 0) >= reach, `the tap did not measure ${seconds} s`, 10000 + seconds * 4000);
}

describe("editor audio engine", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(path.dirname(clipFile), { recursive: true });
    const made = spawnSync(
      "ffmpeg",
      ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clipFile],
      { timeout: 120000 },
    );
    assert.equal(made.status, 0, String(made.stderr));
    const long = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-t", String(LONG_SECONDS), "-ac", "2", "-c:a", "libvorbis", longFile], { timeout: 120000 });
    assert.equal(long.status, 0, String(long.stderr));
    program = await suiteProgram({ env: store.env });
    const s = program.session;
    await waitForBridge(s);
    await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show");
    await run(s, "createComposition");
    await until(() => has(s, "[data-viewer]"), "the viewer did not show");
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(clipFile)}]); return true;`);
    const src = await until(async () => (await tl(s)).sources.find((x) => x.kind === "media") ?? null, "the source did not arrive", 120000);
    const v1 = (await tl(s)).tracks.find((x) => x.kind === "video").id;
    assert.equal((await run(s, "addMaterial", src.id, v1, 0)).ok, true);
    await until(() => has(s, "[data-fmt-answer='change']"), "the format question did not come");
    await click(s, "[data-fmt-answer='change']");
    await until(async () => (await tl(s)).w === 320, "the composition did not take the clip's format");
    // Its audio copy is made in the background while the other tests run.
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(longFile)}]); return true;`);
  });
  after(async () => program?.stop());

  test("the web view offers AudioWorklet and an output timestamp; a context starts suspended until a gesture", async () => {
    const s = program.session;
    const offer = await s.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const c = new AudioContext();
      const first = c.state;
      const r = { worklet: !!c.audioWorklet && typeof AudioWorkletNode !== "undefined", first, outTs: typeof c.getOutputTimestamp === "function",
        decoder: typeof AudioDecoder !== "undefined", sampleRate: c.sampleRate, baseLatency: c.baseLatency ?? null, outputLatency: c.outputLatency ?? null,
        // Where the chosen output device could be applied.
        ctxSinkId: typeof c.setSinkId, mediaSinkId: typeof HTMLMediaElement.prototype.setSinkId, devices: typeof navigator.mediaDevices?.enumerateDevices };
      // Without a gesture the resume does not end: what the context says is read once it ran or after 700 ms.
      const ran = new Promise((ok) => c.addEventListener("statechange", ok, { once: true }));
      Promise.race([c.resume().catch(() => undefined), ran, new Promise((ok) => setTimeout(ok, 700))]).then(() => {
        const ts = c.getOutputTimestamp?.(); r.after = c.state; r.currentTime = c.currentTime; r.ts = ts ? { contextTime: ts.contextTime, performanceTime: ts.performanceTime } : null; c.close(); done(r); });`);
    console.log("web audio in the web view:", JSON.stringify(offer));
    assert.equal(offer.worklet, true, "no AudioWorklet");
    assert.equal(offer.outTs, true);
  });

  test("Space plays the clip's sound through the worklet engine, which is the viewer's clock", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(0.5); return true;");
    await press(s, Key.SPACE);
    await until(async () => (await play(s)).playing, "Space did not start playing");
    const a = await until(async () => {
      const x = await audio(s);
      return x.stats?.playing && x.stats.voices.some((v) => (v.report?.played ?? 0) > 0) ? x : null;
    }, "the engine did not play the clip", 30000);
    console.log("engine while playing:", JSON.stringify(a.stats));
    assert.equal(a.context, "running");
    assert.equal(a.stats.voices.length, 1);
    // The MP4's AAC decodes by blocks, not as a whole file.
    assert.equal(a.stats.voices[0].route, "webcodecs");
    assert.equal(a.stats.pcm.whole, 0);
    assert.equal(a.stats.pcm.failed, 0);
    assert.ok(a.stats.pcm.blocks > 0);
    console.log(`blocks decoded: ${a.stats.pcm.blocks} in ${a.stats.pcm.decodeMs.toFixed(1)} ms`);
    // The viewer shows the audio clock's time: a loaded machine can hold a drawn frame back, so a few reads may miss.
    await until(async () => {
      const both = await pageValue(s, "return { now: window.__qnTest.media.audio().now, shown: Number(document.querySelector('[data-shown-time]')?.getAttribute('data-shown-time')) };");
      if (Math.abs(both.now - both.shown) < 0.25) return true;
      throw new Error(JSON.stringify(both));
    }, "the viewer does not follow the audio clock", 10000);
    // The audio clock runs on at least half the wall clock's pace, and the viewer follows it.
    const since = Date.now();
    const later = await until(async () => { const x = await audio(s); return x.now > a.now + 0.5 && x; }, "the audio time did not run on", 10000);
    assert.ok(later.now - a.now > (0.5 * (Date.now() - since)) / 1000, `audio time ${a.now} → ${later.now} in ${Date.now() - since} ms`);
    await until(async () => (await shown(s)) > 1, "the viewer did not follow", 10000);
  });

  test("a seek while playing makes no click on the tap", async () => {
    const s = program.session;
    assert.equal(await pageValue(s, "return window.__qnTest.media.audioTap(true);"), true);
    await tapFor(s, 0.4);
    await pageValue(s, "window.__qnTest.editor.setTime(4); return true;");
    await tapFor(s, 0.6);
    await pageValue(s, "window.__qnTest.editor.setTime(2); return true;");
    await tapFor(s, 0.8);
    const a = await audio(s);
    try {
      console.log("tap after seeks:", JSON.stringify(a.tap), "seeks", a.stats.counts.seeks, "voices", JSON.stringify(a.stats.voices.map((v) => v.report)));
      assert.ok(a.stats.counts.seeks >= 2, "the seeks did not reach the engine");
      assert.ok(a.tap && a.tap.peak > 0.05, "no sound through the tap");
      assert.equal(a.tap.clicks, 0);
    } finally {
      // The cases after this one start from a stopped transport.
      await press(s, Key.SPACE);
      await until(async () => !(await play(s)).playing, "Space did not stop");
      await until(async () => !(await audio(s)).stats.playing, "the engine did not stop");
    }
  });

  test("the mixer's fader dragged while the clip plays raises the sound on the tap", async () => {
    const s = program.session;
    const a1 = (await tl(s)).tracks.find((x) => x.kind === "audio" && (x.gain ?? 1) === 1)?.id;
    assert.ok(a1, "no audio track at 0 dB");
    await s.executeScript(
      `const key = document.querySelector("[data-editor]").getAttribute("data-editor");
       window.dispatchEvent(new CustomEvent("qn-editor-show-panel", { detail: { pageKey: key, panel: "mixer" } })); return true;`,
    );
    const strip = `[data-mixer] [data-mixer-strip="${a1}"]`;
    await until(() => has(s, strip), "the mixer did not show the clip's track");
    await pageValue(s, "window.__qnTest.editor.setTime(1); return true;");
    await press(s, Key.SPACE);
    await until(async () => (await play(s)).playing, "Space did not start playing");
    const peakOver = async (seconds) => {
      assert.equal(await pageValue(s, "return window.__qnTest.media.audioTap(true);"), true);
      await tapFor(s, seconds);
      return (await audio(s)).tap?.peak ?? 0;
    };
    const before = await peakOver(0.7);
    assert.ok(before > 0.02, `no sound through the tap at 0 dB: ${before}`);
    await faderToTop(s, strip);
    await until(async () => (await tl(s)).tracks.find((x) => x.id === a1).gain > 3.9, "the drag did not raise the track's gain to +12 dB");
    assert.equal((await play(s)).playing, true, "the drag stopped playback");
    const raised = await peakOver(0.7);
    console.log(`tap peak at 0 dB ${before.toFixed(4)}, at +12 dB ${raised.toFixed(4)}`);
    // +12 dB is 3.98 times the amplitude; the codec's and the meter's rounding leave room.
    assert.ok(raised > before * 3 && raised < before * 5, `peak ${before} → ${raised}`);
    await press(s, Key.SPACE);
    await until(async () => !(await play(s)).playing, "Space did not stop");
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const next = { ...c, tracks: c.tracks.map((t) => (t.id === ${JSON.stringify(a1)} ? { ...t, gain: 1 } : t)) };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`);
  });

  test("a clip at speed 1.5 is left to the element path, which plays its sound at that speed", async () => {
    const s = program.session;
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const next = { ...c, clips: c.clips.map((k) => ({ ...k, speed: 1.5, out: k.in + (k.out - k.in) })) };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`);
    await pageValue(s, "window.__qnTest.editor.setTime(0.2); return true;");
    await press(s, Key.SPACE);
    await until(async () => (await play(s)).playing, "Space did not start playing");
    try {
      await speedChecks(s);
    } finally {
      // Whatever failed, the cases after this one start from a stopped transport.
      if ((await play(s)).playing) await press(s, Key.SPACE);
      await until(async () => !(await play(s)).playing, "Space did not stop");
    }
  });

  async function speedChecks(s) {
    // The clip's sound, which its video track's clip or the linked audio clip carries, beside the viewer's time.
    const element = () => pageValue(s, `const all = [...document.querySelectorAll("audio[data-clip-audio]")];
      const m = all.length === 1 ? all[0] : null;
      const shown = Number(document.querySelector("[data-shown-time]")?.getAttribute("data-shown-time"));
      return m ? { id: m.dataset.clipAudio, t: m.currentTime, shown, paused: m.paused, rate: m.playbackRate, sound: m.dataset.sound ?? null, muted: m.muted,
        sounding: m.readyState >= 3 && !m.seeking } : { count: all.length };`);
    const first = await until(async () => {
      const e = await element();
      return !e.count && !e.paused && e.rate === 1.5 && e.t > 0.4 ? e : null;
    }, "the clip's audio element did not play at 1.5", 30000);
    const k = (await tl(s)).clips.find((c) => c.id === first.id);
    // Eight reads a quarter of a second of the viewer's time apart, each while the element sounds: one that waits
    // for its data (its time stands still meanwhile) plays nothing, and a slow program can hold its bytes back.
    const offOf = (e) => e.t - (e.sound === "chain" ? 0.47 : 0) - (k.in + (e.shown - k.at) * 1.5);
    // The samples count from the first one on the clip's time: just after the start a loaded machine can
    // leave the element behind until its first correcting seek lands.
    const samples = [];
    let from = first.shown;
    let lastT = first.t;
    let seen = null;
    await until(async () => {
      const e = await element();
      seen = { ...e, off: e.count ? null : offOf(e), samples: samples.length };
      if (e.count) return false;
      // A slow start can leave too little of the clip before the loop wraps the viewer's time: count again from there.
      if (e.shown < from) return (samples.length = 0), (from = e.shown), (lastT = e.t), false;
      if (e.shown < from + 0.25) return false;
      const sounding = e.sounding && e.t !== lastT;
      (lastT = e.t), (from = e.shown);
      if (sounding && (samples.length > 0 || Math.abs(offOf(e)) < 0.5)) samples.push(e);
      // Read on past a stall until the element is back on the clip's time.
      return samples.length >= 8 && Math.abs(offOf(samples[samples.length - 1])) < 0.5;
    }, "the viewer's time did not run on with the element sounding on the clip's time", stretched(30000)).catch((error) => {
      throw new Error(`${error.message}; last read ${JSON.stringify(seen)}`);
    });
    const heard = samples.map((e) => ({ ...e, off: offOf(e) }));
    const last = heard[heard.length - 1];
    const speed = (last.t - heard[0].t) / (last.shown - heard[0].shown);
    console.log("speed 1.5 on the element path:", JSON.stringify({ clip: { at: k.at, in: k.in }, heard: heard.map(({ t, shown, off, sound }) => ({ t, shown, off, sound })), speed }));
    assert.equal((await audio(s)).stats.voices.length, 0, "the engine took a clip at 1.5");
    assert.equal(last.muted, false);
    assert.ok(["chain", "direct"].includes(last.sound), `sound ${last.sound}`);
    // What is heard stays on the clip's time (its seek bound at 1.5 is 0.3 s), its source running half again as fast as the viewer's time.
    // A loaded machine can stall the element for a moment (the viewer's time runs on); its correcting seek
    // then brings it back, so each stray read is followed by one on the clip's time, the last among them.
    assert.ok(Math.abs(last.off) < 0.5, `heard ${last.off.toFixed(3)} s off the clip time at the end: ${JSON.stringify(heard.map((e) => +e.off.toFixed(3)))}`);
    assert.ok(speed > 1.2 && speed < 1.8, `the element ran at ${speed}`);
  }

  test("with the engine off, a clip's sound plays from its element through its effect chain, and the meter reads its compressor", async () => {
    const s = program.session;
    const engineSwitch = (on) => pageValue(s, `const st = window.__qnTest.store.getState(); const f = st.data.settings.features ?? {};
      st.persist({ ...st.data, settings: { ...st.data.settings, features: { ...f, gpuEngine: { ...f.gpuEngine, audio: arguments[0] } } } }); return true;`, on);
    await engineSwitch(false);
    const base = (await tl(s)).clips.find((c) => c.id !== "LONG");
    // The clip as it was imported (speed 1) through a hard compressor, on its video track (its picture's element stays
    // muted, its sound has an audio element), then alone on an audio track.
    const place = (onAudio) =>
      pageValue(s, `const [base, onAudio] = arguments; const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
        const comp = { id: "k", type: "comp", on: true, threshold: -50, ratio: 20, attack: 1, release: 100, makeup: 0, knee: 0 };
        const v = { ...base, speed: 1, out: base.in + 7, afx: [comp] };
        const clip = onAudio ? { ...v, id: "A_EL", trackId: c.tracks.find((t) => t.kind === "audio").id } : v;
        return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? { ...c, clips: [clip] } : x)) });`, base, onAudio);
    const sounds = async (selector, id) => {
      await pageValue(s, "window.__qnTest.editor.setTime(0.5); return true;");
      await press(s, Key.SPACE);
      await until(async () => (await play(s)).playing, "Space did not start playing");
      let last = null;
      const seen = await until(async () => {
        const a = await audio(s);
        const el = await pageValue(s, `const m = document.querySelector(arguments[0]);
          return m && { sound: m.dataset.sound ?? null, muted: m.muted, paused: m.paused, t: m.currentTime, ready: m.readyState };`, selector);
        last = { el, chains: a.chains, context: a.context, engine: a.stats };
        return el?.sound === "chain" && !el.paused && (a.chains?.[id]?.reduction ?? 0) < -3 ? last : null;
      }, `${selector} did not sound through its compressor`, 30000).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(last)}`);
      });
      console.log("element path:", selector, JSON.stringify(seen));
      assert.equal(seen.engine, null, "the engine still plays with its switch off");
      if ((await play(s)).playing) await press(s, Key.SPACE);
      await until(async () => !(await play(s)).playing, "Space did not stop");
    };
    try {
      await elementSounds(base, place, sounds);
    } finally {
      // The cases after this one need the engine, and a stopped transport.
      if ((await play(s)).playing) await press(s, Key.SPACE);
      await engineSwitch(true);
    }
  });

  async function elementSounds(base, place, sounds) {
    const s = program.session;
    await place(false);
    await sounds(`audio[data-clip-audio="${base.id}"]`, base.id);
    await place(true);
    await sounds('audio[data-clip-audio="A_EL"]', "A_EL");
    // The audio-track clip inside a nested composition, which the main one shows from its start: it sounds as a clip of its own.
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const inner = { ...c, id: "NESTED", name: "Внутри", clips: c.clips };
      const source = { id: "SN", binId: null, kind: "comp", mediaId: null, compId: "NESTED", seq: null, name: "Внутри", duration: 7, w: c.w, h: c.h, fps: c.fps, hasAudio: true, hasVideo: true, proxy: null, peaks: null, aproxy: null };
      const nest = { ...c.clips[0], id: "NEST", trackId: c.tracks.find((t) => t.kind === "video").id, sourceId: "SN", at: 0, in: 0, out: 7, afx: [] };
      const outer = { ...c, clips: [nest] };
      return window.__qnTest.editor.commitProject({ ...p, sources: [...p.sources, source], timelines: [...p.timelines.map((x) => (x.id === c.id ? outer : x)), inner] });`);
    await sounds('audio[data-clip-audio="NEST>A_EL"]', "NEST>A_EL");
  }

  test("a file the engine cannot decode plays from its audio copy", async () => {
    const s = program.session;
    const long = async () => (await tl(s)).sources.find((x) => x.name.startsWith("long-vorbis")) ?? null;
    await until(long, "the long file did not arrive as a source", 120000);
    const src = await until(async () => ((await long()).aproxy ? long() : null), "the long file's audio copy was not made", stretched(240000)).catch(async (e) => {
      const brief = ({ peaks, ...rest }) => rest;
      throw new Error(`${e.message}: ${JSON.stringify((await tl(s)).sources.map(brief))}`);
    });
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const a1 = c.tracks.find((t) => t.kind === "audio");
      const clip = { ...c.clips[0], id: "LONG", trackId: a1.id, sourceId: ${JSON.stringify(src.id)}, at: 0, in: 0, out: 6, speed: 1 };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? { ...c, clips: [clip] } : x)) });`);
    assert.ok(Math.abs(src.duration - LONG_SECONDS) < 0.5, `the long file lasts ${src.duration} s`);
    assert.equal(await pageValue(s, "return window.__qnTest.media.wholeBound(arguments[0]);", WHOLE_BOUND), true);
    try {
      await pageValue(s, "window.__qnTest.editor.setTime(1); return true;");
      await press(s, Key.SPACE);
      await until(async () => (await play(s)).playing, "Space did not start playing");
      const a = await until(async () => {
        const x = await audio(s);
        const v = x.stats?.voices.find((y) => y.id === "LONG");
        return v && (v.report?.played ?? 0) > 0 ? { x, v } : null;
      }, "the audio copy did not play", 60000);
      console.log("long file:", JSON.stringify({ voice: a.v, failedUrls: a.x.stats.failedUrls, pcm: a.x.stats.pcm }));
      assert.equal(a.x.stats.pcm.whole, 0, "the file was decoded whole");
      assert.equal(a.x.stats.failedUrls.length, 1, "the file's own URL was not marked failed");
      assert.ok(!a.v.url.endsWith(a.x.stats.failedUrls[0].slice(-40)), "the voice plays the failed URL");
    } finally {
      if ((await play(s)).playing) await press(s, Key.SPACE);
      await until(async () => !(await play(s)).playing, "Space did not stop");
      await pageValue(s, "return window.__qnTest.media.wholeBound(null);");
    }
  });
});
