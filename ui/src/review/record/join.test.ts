// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { joinSound, measureSound } from "./join";
import { opusPacketNs } from "./webm";

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0 && spawnSync("ffprobe", ["-version"]).status === 0;
let dir = "";

const FMP4 = ["-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "500000", "-f", "mp4"];
const FIXTURES = {
  opus: { input: "sine=f=440:r=48000:d=2.3", args: ["-c:a", "libopus", "-b:a", "48k", "-f", "webm"], packet: 0.02 },
  // 60 ms packets are three 20 ms frames: frame-count code 3, VBR flag set.
  opusVbr: { input: "anoisesrc=d=1.7:r=48000:a=0.3", args: ["-c:a", "libopus", "-vbr", "on", "-frame_duration", "60", "-f", "webm"], packet: 0.06 },
  opusStereo: { input: "sine=f=300:r=48000:d=1.1", args: ["-ac", "2", "-c:a", "libopus", "-f", "webm"], packet: 0.02 },
  opus16k: { input: "sine=f=300:r=16000:d=1.1", args: ["-c:a", "libopus", "-f", "webm"], packet: 0.02 },
  aac: { input: "sine=f=440:r=48000:d=2.3", args: ["-c:a", "aac", ...FMP4], packet: 1024 / 48000 },
  aac44: { input: "sine=f=440:r=44100:d=1.2", args: ["-c:a", "aac", ...FMP4], packet: 1024 / 44100 },
} as const;
type Name = keyof typeof FIXTURES;
const files = new Map<Name, Uint8Array>();

/** The end of the last packet, and how often the timeline jumps ahead or runs back by more than a packet. */
function probeEnd(path: string, packet = 0.1): { end: number; gaps: number } {
  const run = spawnSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", path], { encoding: "utf8" });
  expect(run.status).toBe(0);
  const packets = run.stdout
    .trim()
    .split("\n")
    .filter((l) => l.trim() !== "")
    .map((l) => l.split(",").map(Number) as [number, number]);
  let gaps = 0;
  packets.forEach(([pts, dur], i) => {
    const next = packets[i + 1];
    const jump = next && Number.isFinite(dur) ? next[0] - (pts + dur) : 0;
    if (jump > 0.002 || jump < -packet) gaps++;
  });
  const [pts, dur] = packets[packets.length - 1]!;
  return { end: pts + dur, gaps };
}

function save(name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

beforeAll(() => {
  if (!hasFfmpeg) return;
  dir = mkdtempSync(join(tmpdir(), "qn-rec-join-"));
  for (const [name, f] of Object.entries(FIXTURES)) {
    const path = join(dir, `${name}.bin`);
    const run = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", f.input, ...f.args, "-y", path]);
    expect(run.status, String(run.stderr)).toBe(0);
    files.set(name as Name, new Uint8Array(readFileSync(path)));
  }
});
afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe.skipIf(!hasFfmpeg)("measuring a recording", () => {
  it.each(Object.keys(FIXTURES) as Name[])("%s: the length is ffprobe's within one packet", (name) => {
    const got = measureSound(files.get(name)!);
    expect(got.ok).toBe(true);
    const { end } = probeEnd(join(dir, `${name}.bin`));
    expect(Math.abs((got.ok ? got.value : 0) - end)).toBeLessThanOrEqual(FIXTURES[name].packet + 1e-6);
  });

  it("the VBR fixture's last packet does use code 3 with the VBR flag", () => {
    // The last SimpleBlock's payload: find it through ffprobe's packet data instead of our own reader.
    const run = spawnSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_packets", "-show_data", join(dir, "opusVbr.bin")], { encoding: "utf8" });
    const dumps = run.stdout.split("[PACKET]").slice(1);
    const last = dumps[dumps.length - 1]!;
    const hex = /00000000: ([0-9a-f]{4}) ?([0-9a-f]{2})?/.exec(last)!;
    const toc = parseInt(hex[1]!.slice(0, 2), 16);
    const count = parseInt(hex[1]!.slice(2, 4), 16);
    expect(toc & 3).toBe(3);
    expect(count & 0x80).toBe(0x80);
    expect(opusPacketNs(Uint8Array.of(toc, count))).toBe(60_000_000);
  });
});

describe.skipIf(!hasFfmpeg)("joining two recordings", () => {
  it.each([
    ["opus", "opus"],
    ["opusVbr", "opusVbr"],
    ["aac", "aac"],
  ] as [Name, Name][])("%s + %s: one continuous timeline of both lengths", (a, b) => {
    const joined = joinSound(files.get(a)!, files.get(b)!);
    expect(joined.ok).toBe(true);
    if (!joined.ok) return;
    const path = save(`joined-${a}.bin`, joined.value);
    const lenA = probeEnd(join(dir, `${a}.bin`)).end;
    const lenB = probeEnd(join(dir, `${b}.bin`)).end;
    const packet = FIXTURES[a].packet;
    const probed = probeEnd(path, packet);
    expect(probed.gaps).toBe(0);
    expect(Math.abs(probed.end - (lenA + lenB))).toBeLessThanOrEqual(packet + 1e-6);
    const measured = measureSound(joined.value);
    expect(measured.ok && Math.abs(measured.value - probed.end)).toBeLessThanOrEqual(packet + 1e-6);
    // A third part joins onto the joined file just as well.
    const again = joinSound(joined.value, files.get(b)!);
    expect(again.ok && probeEnd(save(`again-${a}.bin`, again.value), packet).gaps).toBe(0);
  });

  it.each([
    ["opus", "opusStereo", "webm:mismatch"],
    ["opus", "opus16k", "webm:mismatch"],
    ["aac", "aac44", "mp4:mismatch"],
    ["opus", "aac", "rec:mismatch"],
    ["aac", "opus", "rec:mismatch"],
  ] as [Name, Name, string][])("%s + %s fails with %s", (a, b, code) => {
    expect(joinSound(files.get(a)!, files.get(b)!)).toEqual({ ok: false, code });
  });

  it("an earlier WebM without clusters is empty, garbage is not WebM", () => {
    const opus = files.get("opus")!;
    // A recorder's file: the segment's size unknown, stopped before its first cluster.
    const head = opus.slice(0, indexOf(opus, [0x1f, 0x43, 0xb6, 0x75]));
    const seg = indexOf(head, [0x18, 0x53, 0x80, 0x67]);
    head.set([0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff], seg + 4);
    expect(joinSound(head, opus)).toEqual({ ok: false, code: "webm:empty" });
    expect(measureSound(Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8, 9]))).toEqual({ ok: false, code: "webm:not" });
    expect(measureSound(new Uint8Array(0))).toEqual({ ok: false, code: "webm:not" });
  });
});

function indexOf(b: Uint8Array, pat: number[]): number {
  for (let i = 0; i + pat.length <= b.length; i++) if (pat.every((x, j) => b[i + j] === x)) return i;
  return -1;
}

describe.skipIf(!hasFfmpeg)("cut and damaged files", () => {
  const allowed = new Set(["webm:short", "webm:bad", "webm:not", "mp4:bad", "mp4:empty", "mp4:not", "mp4:mismatch", "rec:empty"]);
  const check = (bytes: Uint8Array, other: Uint8Array) => {
    for (const got of [measureSound(bytes), joinSound(bytes, other), joinSound(other, bytes)]) {
      if (got.ok) continue;
      // Every refusal comes from a checked size, never from a read past the buffer.
      expect(got.cause).toBeUndefined();
      if (!got.code.endsWith("mismatch")) expect(allowed.has(got.code), got.code).toBe(true);
    }
  };

  it.each(["opus", "aac"] as Name[])("%s cut anywhere or with flipped bytes is refused by code, never read past", (name) => {
    const file = files.get(name)!;
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
    for (let i = 0; i < 150; i++) check(file.slice(0, rand(file.length)), file);
    for (let i = 0; i < 150; i++) {
      const bad = file.slice();
      for (let k = 0; k < 3; k++) {
        const at = rand(bad.length);
        bad[at] = bad[at]! ^ (1 << rand(8));
      }
      check(bad, file);
    }
  });

  it("a WebM cut inside a cluster is short", () => {
    const opus = files.get("opus")!;
    expect(measureSound(opus.slice(0, opus.length - 3))).toEqual({ ok: false, code: "webm:short" });
  });
});
