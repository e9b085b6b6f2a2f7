// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { Acomp, acompFromRecord, type AcompParams } from "./acomp";

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0;
const SR = 48000;

/** A stereo tone whose level steps between quiet, loud and middle, so attack, release and the knee all act. */
function signal(): [Float32Array, Float32Array] {
  const n = SR;
  const levels = [0.05, 0.9, 0.3, 0.12, 0.7];
  const l = new Float32Array(n);
  const r = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const a = levels[Math.floor((i / n) * levels.length)]!;
    l[i] = a * Math.sin((2 * Math.PI * 220 * i) / SR);
    r[i] = 0.6 * a * Math.sin((2 * Math.PI * 330 * i) / SR + 0.3);
  }
  return [l, r];
}

function viaEncoder(ch: [Float32Array, Float32Array], p: AcompParams): [Float32Array, Float32Array] {
  const dir = mkdtempSync(join(tmpdir(), "qn-acomp-"));
  try {
    const inter = new Float32Array(ch[0].length * 2);
    ch[0].forEach((v, i) => ((inter[2 * i] = v), (inter[2 * i + 1] = ch[1][i]!)));
    writeFileSync(join(dir, "in.raw"), Buffer.from(inter.buffer));
    const af = `acompressor=threshold=${p.threshold}:ratio=${p.ratio}:attack=${p.attack}:release=${p.release}:makeup=${p.makeup}:knee=${p.knee}:detection=${p.detection}:link=average`;
    const run = spawnSync("ffmpeg", ["-v", "error", "-f", "f32le", "-ar", String(SR), "-ac", "2", "-i", join(dir, "in.raw"), "-af", af, "-f", "f32le", "-y", join(dir, "out.raw")]);
    if (run.status !== 0) throw new Error(String(run.stderr));
    const buf = readFileSync(join(dir, "out.raw"));
    const out = new Float32Array(buf.buffer, buf.byteOffset, buf.byteLength / 4);
    const l = new Float32Array(out.length / 2);
    const r = new Float32Array(out.length / 2);
    for (let i = 0; i < l.length; i++) (l[i] = out[2 * i]!), (r[i] = out[2 * i + 1]!);
    return [l, r];
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function viaProcessor(ch: [Float32Array, Float32Array], p: AcompParams): Float32Array[] {
  const c = new Acomp(SR);
  c.set(p);
  const out = [new Float32Array(ch[0].length), new Float32Array(ch[0].length)];
  // In render quanta, as the audio thread runs it.
  for (let at = 0; at < ch[0].length; at += 128) {
    const n = Math.min(128, ch[0].length - at);
    const o = out.map((x) => x.subarray(at, at + n));
    c.run(ch.map((x) => x.subarray(at, at + n)), o, n);
  }
  return out;
}

describe("compressor processor", () => {
  it.skipIf(!hasFfmpeg).each([
    ["soft knee", { threshold: -18, ratio: 4, attack: 20, release: 250, makeup: 3, knee: 6 }, "peak"],
    ["hard knee, fast", { threshold: -24, ratio: 10, attack: 1, release: 50, makeup: 0, knee: 0 }, "peak"],
    ["rms detection", { threshold: -12, ratio: 2, attack: 5, release: 100, makeup: 6, knee: 9 }, "rms"],
  ] as const)("matches the encoder's acompressor within 1e-4 (%s)", (_name, rec, detection) => {
    const p = { ...acompFromRecord(rec), detection };
    const input = signal();
    const want = viaEncoder(input, p);
    const got = viaProcessor(input, p);
    let err = 0;
    for (let c = 0; c < 2; c++) for (let i = 0; i < want[c]!.length; i++) err = Math.max(err, Math.abs(got[c]![i]! - want[c]![i]!));
    expect(err).toBeLessThan(1e-4);
    // And it did compress: the loud part comes out well below its input.
    expect(Math.abs(got[0]![Math.round(SR * 0.35)]!)).toBeLessThan(0.9);
  });

  it.each([
    [{ threshold: -18, ratio: 4, attack: 20, release: 250, makeup: 0, knee: 0 }, { knee: 1, makeup: 1 }],
    [{ threshold: -18, ratio: 4, attack: 20, release: 250, makeup: 6, knee: 18 }, { knee: Math.pow(10, 18 / 20), makeup: Math.pow(10, 6 / 20) }],
    [{ threshold: -80, ratio: 2, attack: 1, release: 1, makeup: 0, knee: 6 }, { threshold: 0.000977, knee: Math.pow(10, 6 / 20) }],
  ])("record %o gives %o", (rec, want) => {
    const p = acompFromRecord(rec);
    for (const [k, v] of Object.entries(want)) expect(p[k as keyof AcompParams]).toBeCloseTo(v as number, 9);
    expect(p.detection).toBe("peak");
  });

  it("repeats the last input channel and gives silence without input", () => {
    const c = new Acomp(SR);
    const mono = Float32Array.from({ length: 128 }, (_, i) => 0.01 * Math.sin(i));
    const out = [new Float32Array(128), new Float32Array(128)];
    c.run([mono], out, 128);
    expect(Array.from(out[1]!)).toEqual(Array.from(out[0]!));
    c.run([], out, 128);
    expect(out[0]!.every((v) => v === 0)).toBe(true);
  });
});
