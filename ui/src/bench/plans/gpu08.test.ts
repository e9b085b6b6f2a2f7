import { describe, expect, it } from "vitest";
import { workingTimeline } from "./exports";
import { clicksDoc, elementAudioTime, errorSpread, followRecord, otherOutput, recordingText, referenceMixes, rulerTargets, samplePaths, startSet08, syncDoc, waveDoc, type SyncRow } from "./gpu08";

describe("sound and picture plan", () => {
  it("finds the samples by name and forms the missing ones beside the sync sample", () => {
    expect(samplePaths(["/m/sync630.mp4", "/m/sine.m4a", "/x/music.m4a"])).toEqual({ sync: "/m/sync630.mp4", sine: "/m/sine.m4a", music: "/x/music.m4a", musicv: "/m/music.mp4", music44: "/m/music44.m4a" });
    expect(samplePaths(["C:\\m\\sync630.mp4"]).sine).toBe("C:\\m\\sine.m4a");
    expect(samplePaths(["/m/sine.m4a"])).toEqual({ sine: "/m/sine.m4a" });
  });

  it("links the sync sample's picture and sound over its whole length", () => {
    const tl = workingTimeline(syncDoc("bgold_g8sync"));
    expect(tl).toMatchObject({ name: "GPU-08 bench", w: 1280, h: 720, fps: 25 });
    expect(tl.clips.map((c) => [c.id, c.trackId, c.at, c.in, c.out, c.muted, c.linkId])).toEqual([
      ["cv", "v1", 0, 0, 630, false, "L1"],
      ["ca", "a1", 0, 0, 630, false, "L1"],
    ]);
  });

  it("builds the ten reference mixes as the editor reads them", () => {
    const mixes = referenceMixes({ music: "mu", musicv: "mv", sine: "si", music44: "m4" });
    expect(mixes.map((m) => m.id)).toEqual(["P1-plain", "P2-vol-fades", "P3-keys", "P3b-keys-track-gain", "P4-plus6db", "P5-eq", "P6-comp", "P7-mix-mute", "P7s-solo", "P8-video-own"]);
    const tl = (id: string) => workingTimeline(mixes.find((m) => m.id === id)!.doc);
    expect(tl("P1-plain").clips[0]).toMatchObject({ id: "p", at: 0, in: 2, out: 8, sourceId: "s_mu" });
    expect(tl("P2-vol-fades").clips[0]).toMatchObject({ volume: 0.5, fadeIn: 0.5, fadeOut: 0.5 });
    expect(tl("P3b-keys-track-gain").tracks[0]!.gain).toBe(0.5);
    expect(tl("P3-keys").clips[0]!.kf?.volume?.map((k) => [k.t, k.v])).toEqual([[2.5, 1], [4, 0.2], [6, 1.5]]);
    expect(tl("P7-mix-mute").tracks.map((t) => t.muted)).toEqual([false, true, false]);
    expect(tl("P7s-solo").tracks.map((t) => t.solo)).toEqual([false, true]);
    expect(tl("P8-video-own").clips[0]).toMatchObject({ trackId: "v1", sourceId: "s_mv", volume: 0.8, fadeOut: 1 });
  });

  it("starts A with the seven flags off and B with them on", () => {
    expect(Object.values(startSet08("a"))).toEqual(Array(7).fill(false));
    expect(startSet08("b")).toMatchObject({ enabled: true, audio: true, webcodecs: true });
  });

  it("switches to an output other than the default, none when the machine has one", () => {
    const def = { id: "default", label: "По умолчанию — Динамики" };
    expect(otherOutput([def, { id: "a1", label: "Динамики" }, { id: "b2", label: "Наушники" }])).toEqual({ id: "b2", label: "Наушники" });
    expect(otherOutput([def])).toBeNull();
    expect(otherOutput([])).toBeNull();
  });

  it("scatters the resume seeks over two minutes and keeps unknown audio out of a stretch", () => {
    expect(rulerTargets(3, 3, 120, 0.37)).toEqual([3, 47.4, 91.8]);
    const row = (wall: number, audio: number | null): SyncRow => ({ wc: true, wall, ph: wall, frameT: wall, audioAtShow: audio });
    expect(errorSpread([row(6, 6), row(7, null), row(8, 8.01), row(21, 0)], 5, 20)).toEqual({ n: 2, medianMs: 20, maxAbsMs: 20 });
    expect(errorSpread([row(6, null)], 5, 20)).toEqual({ n: 0, medianMs: null, maxAbsMs: null });
  });
});

describe("sound and picture records", () => {
  it("keeps every 10th follow drift, rounded, with the counts unchanged", () => {
    const drifts = Array.from({ length: 25 }, (_, i) => i + 0.1234);
    expect(followRecord({ n: 25, rates: { "1": 24, "1.5": 1 }, drifts })).toEqual({ n: 25, rates: { "1": 24, "1.5": 1 }, driftMs: [0.12, 10.12, 20.12] });
  });

  it("writes a recording as interleaved stereo floats, a mono block doubled and an unconnected one silent", () => {
    const block = (...ch: number[][]) => ch.map((c) => Float32Array.from(c));
    const decoded = (text: string) => Array.from(new Float32Array(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer));
    expect(decoded(recordingText([block([0.5, -0.25], [1, 0]), block([0.125, 0.75])]))).toEqual([0.5, 1, -0.25, 0, 0.125, 0.125, 0.75, 0.75]);
    const withGap = decoded(recordingText([block([0.5]), [], block([0.25])]));
    expect(withGap).toHaveLength(2 + 128 * 2 + 2);
    expect([withGap.slice(0, 2), withGap.slice(2, 258).some((x) => x !== 0), withGap.slice(258)]).toEqual([[0.5, 0.5], false, [0.25, 0.25]]);
    expect(recordingText([])).toBe("");
  });

  it("lays out the waveform and click scenes", () => {
    const wave = workingTimeline(waveDoc("bgold_g8sync", [0.1, 0.2]));
    expect(wave.clips.map((c) => [c.id, c.trackId, c.at, c.in, c.out])).toEqual([
      ["cv", "v1", 0, 0, 630],
      ["ca", "a1", 0, 0, 630],
      ["cb", "a2", 0, 100, 300],
    ]);
    expect(waveDoc("x", [0.1, 0.2]).sources[0]).toMatchObject({ id: "s_sync", peaks: [0.1, 0.2] });
    const clicks = workingTimeline(clicksDoc("bgold_g8sine"));
    expect(clicks.clips.map((c) => [c.id, c.sourceId, c.at, c.in, c.out])).toEqual([["cs", "s_sine", 0, 0, 60]]);
  });
});

describe("the sound element as the audio clock", () => {
  const clip = { id: "ca", at: 10, in: 2 };
  const el = (extra: object) => ({ paused: false, seeking: false, currentTime: 5, playbackRate: 1, ...extra });
  it.each([
    ["playing", el({}), 0, 13],
    ["playing, looked ahead at double rate", el({ playbackRate: 2 }), 0.5, 14],
    ["paused", el({ paused: true }), 0, null],
    // A seeking element answers its seek target, which is not what sounds.
    ["seeking", el({ seeking: true, currentTime: 362 }), 0, null],
  ])("%s", (_, element, ahead, want) => {
    expect(elementAudioTime(element, clip, ahead)).toBe(want);
  });
});
