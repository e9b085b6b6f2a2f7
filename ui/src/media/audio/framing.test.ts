// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { bufferReader } from "../decode/decoder.test-util";
import { poolDemuxerOver } from "./poolDemuxer";
import { esdsDescription } from "./codec";
import { adtsFramer, framedStream, framerOf } from "./framing";

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0;

describe("framing a block's samples", () => {
  it.skipIf(!hasFfmpeg).each([
    ["mono 48 kHz", ["-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.6"]],
    ["stereo 44.1 kHz", ["-f", "lavfi", "-i", "anoisesrc=d=0.6:r=44100:a=0.2", "-ac", "2"]],
  ])("gives the encoder's own ADTS stream for %s", async (_what, input) => {
    const dir = mkdtempSync(join(tmpdir(), "qn-adts-"));
    try {
      const m4a = join(dir, "a.m4a");
      const aac = join(dir, "a.aac");
      expect(spawnSync("ffmpeg", ["-v", "error", ...input, "-c:a", "aac", "-y", m4a]).status).toBe(0);
      expect(spawnSync("ffmpeg", ["-v", "error", "-i", m4a, "-c", "copy", "-f", "adts", "-y", aac]).status).toBe(0);
      const file = readFileSync(m4a);
      const demux = poolDemuxerOver(bufferReader(file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength)));
      const ix = await demux.openAudio("a");
      const description = esdsDescription(ix.esd as Parameters<typeof esdsDescription>[0]);
      const samples = Array.from({ length: ix.n }, (_, i) => new Uint8Array(file.buffer, file.byteOffset + ix.off[i]!, ix.len[i]!));
      const framed = new Uint8Array(framedStream(framerOf("mp4a.40.2", description)!, samples));
      expect(Buffer.from(framed).equals(readFileSync(aac))).toBe(true);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it.each([
    ["AAC Main", [0x09, 0x90], true],
    ["AAC LTP", [0x21, 0x90], true],
    ["HE-AAC", [0x2b, 0x92, 0x08, 0x00], false],
    ["an explicit rate", [0x17, 0x80, 0x5d, 0xc0, 0x10], false],
    ["channels from a program config element", [0x11, 0x80], false],
    ["a short configuration", [0x11], false],
  ])("%s can be framed: %s", (_what, asc, ok) => {
    expect(adtsFramer(new Uint8Array(asc)) !== null).toBe(ok);
  });

  it("passes MP3 frames as they are, frames nothing else, and refuses a sample ADTS cannot hold", () => {
    const mp3 = framerOf("mp3", null)!;
    const data = new Uint8Array([0xff, 0xfb, 1, 2]);
    expect(mp3(data)).toBe(data);
    expect(framerOf("opus", null)).toBeNull();
    expect(framerOf("mp4a.40.2", null)).toBeNull();
    const aac = adtsFramer(new Uint8Array([0x11, 0x90]))!;
    expect(aac(new Uint8Array(0x1fff - 7)).byteLength).toBe(0x1fff);
    expect(() => aac(new Uint8Array(0x1fff - 6))).toThrow(/too long for ADTS/);
  });
});
