// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createFile, MP4BoxBuffer } from "mp4box";
import { describe, expect, it } from "vitest";
import { audioCodecOf, esdsDescription } from "./codec";

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0;

describe("audio codec mapping", () => {
  it.each([
    ["mp4a.6b", "mp3"],
    ["mp4a.69", "mp3"],
    ["mp3", "mp3"],
    ["mp4a.40.2", "mp4a.40.2"],
    ["mp4a.40.5", "mp4a.40.5"],
    ["mp4a.40.29", "mp4a.40.29"],
    ["mp4a.67", "mp4a.40.2"],
    ["mp4a.66", "mp4a.40.2"],
    ["mp4a.40", null],
    ["mp4a.40.x", null],
    ["opus", null],
    ["ac-3", null],
    ["", null],
  ])("%s → %s", (raw, want) => {
    expect(audioCodecOf(raw)).toBe(want);
  });
});

describe("esds description", () => {
  it.skipIf(!hasFfmpeg)("is the decoder-specific info (descriptor 4, then 5) of a real AAC track", () => {
    const dir = mkdtempSync(join(tmpdir(), "qn-esds-"));
    try {
      const path = join(dir, "a.m4a");
      const run = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=44100:d=0.5", "-ac", "2", "-c:a", "aac", "-y", path]);
      expect(run.status).toBe(0);
      const bytes = readFileSync(path);
      const file = createFile();
      let info: { tracks: { id: number; codec: string }[] } | null = null;
      file.onReady = (i) => (info = i);
      file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), 0));
      file.flush();
      const track = info!.tracks[0]!;
      expect(audioCodecOf(track.codec)).toBe("mp4a.40.2");
      const entry = (file.getTrackById(track.id) as unknown as { mdia: { minf: { stbl: { stsd: { entries: { esds: { esd: Parameters<typeof esdsDescription>[0] } }[] } } } } }).mdia.minf.stbl.stsd.entries[0]!;
      const d = esdsDescription(entry.esds.esd)!;
      // AudioSpecificConfig: object type 2 (AAC LC), rate index 4 (44.1 kHz), 2 channels.
      expect(d[0]! >> 3).toBe(2);
      expect(((d[0]! & 7) << 1) | (d[1]! >> 7)).toBe(4);
      expect((d[1]! >> 3) & 15).toBe(2);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("is null without the descriptors", () => {
    expect(esdsDescription(null)).toBeNull();
    expect(esdsDescription({ findDescriptor: () => null })).toBeNull();
    expect(esdsDescription({ findDescriptor: () => ({ findDescriptor: () => ({ data: new Uint8Array(0) }) }) })).toBeNull();
  });
});
