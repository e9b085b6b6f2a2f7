import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { matchEnvelopes, onsetEnvelope, syncBySound } from "./ops/soundSync";

/** Sparse bursts of sound, the same pattern for every call with one seed. */
function peaks(seconds: number, seed = 7): number[] {
  let s = seed;
  const rand = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const out = new Array(seconds * 100).fill(0.02);
  for (let i = 0; i < out.length; i++) if (rand() < 0.03) for (let k = 0; k < 6 && i + k < out.length; k++) out[i + k] = 0.9 - k * 0.12;
  return out;
}

describe("sync by sound", () => {
  it("finds the same sound shifted by 1.2 s within a frame and is sure of it", async () => {
    const sound = peaks(30);
    // The second file starts 1.2 s into the same recording.
    const later = sound.slice(120);
    const t = tl({
      sources: [{ id: "s1", duration: 30, hasAudio: true }, { id: "s2", duration: 28.8, hasAudio: true }],
      clips: [clip("ref", "a1", 5, 30, { sourceId: "s1" }), clip("c", "a2", 0, 20, { sourceId: "s2" })],
    });
    const out = await syncBySound(t, ["ref", "c"], async (c) => (c.sourceId === "s1" ? sound : later));
    const moved = out.tl.clips.find((c) => c.id === "c")!;
    expect(Math.abs(moved.at - 6.2)).toBeLessThanOrEqual(1 / 25 + 1e-9);
    expect(out.toast).toMatch(/^Выровнено по эталону: 1 клип \(\+6\.2\d с\)\./);
    expect(out.toast).not.toMatch(/Уверенности мало/);
    const m = matchEnvelopes(onsetEnvelope(sound), onsetEnvelope(later));
    expect(m.sure).toBe(true);
    expect(m.shift).toBeCloseTo(120, 0);
  });

  it("skips clips at another speed or without readable sound, and says when nothing can be synced", async () => {
    const sound = peaks(10);
    const t = tl({
      sources: [{ id: "s1", duration: 10, hasAudio: true }],
      clips: [clip("ref", "a1", 0, 10, { sourceId: "s1" }), clip("fast", "a2", 0, 4, { sourceId: "s1", speed: 2 }), clip("deaf", "a2", 6, 2, { sourceId: "s1" })],
    });
    const out = await syncBySound(t, ["ref", "fast", "deaf"], async (c) => (c.id === "deaf" ? null : sound));
    expect(out.tl).toBe(t);
    expect(out.toast).toMatch(/скорость не 100 %/);
    expect(out.toast).toMatch(/звук не прочитался/);
    expect((await syncBySound(t, ["ref"], async () => sound)).toast).toBe("Синхронизировать нечего: нужны хотя бы два клипа со звуком.");
  });
});
