import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createFile, MP4BoxBuffer } from "mp4box";
import { describe, expect, it } from "vitest";
import { takeSegments } from "./mediaPlayer";

const fixture = (name: string): ArrayBuffer => {
  const b = readFileSync(join(__dirname, "../decode/testdata", name));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
};

/** Cuts a whole file into fragments of `nbSamples`; answers what MP4Box still holds and what came out. */
function cut(name: string, nbSamples: number, release: boolean) {
  const file = createFile();
  const got: ArrayBuffer[] = [];
  file.onReady = (info) => {
    for (const t of info.tracks) {
      file.setSegmentOptions(t.id, null, { nbSamples });
    }
    file.initializeSegmentation("per-track");
    file.start();
  };
  if (release) takeSegments(file, (_user, bytes) => got.push(bytes));
  else file.onSegment = (_id, _user, bytes) => got.push(bytes);
  file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(fixture(name), 0));
  file.flush();
  return { held: file.getAllocatedSampleDataSize(), fragments: got };
}

describe("fragments fed to a media source", () => {
  it.each(["gop3s.mp4", "bframes.mp4"])("%s: every sample reaches a fragment and none stays held once handed on", (name) => {
    const kept = cut(name, 5, false);
    const freed = cut(name, 5, true);
    // Without the release every sample read stays in memory: the whole file per element.
    expect(kept.held).toBeGreaterThan(0);
    expect(freed.held).toBe(0);
    expect(freed.fragments.length).toBe(kept.fragments.length);
    expect(freed.fragments.map((b) => b.byteLength)).toEqual(kept.fragments.map((b) => b.byteLength));
    // More than one fragment: samples are dropped while the file is still being cut.
    expect(freed.fragments.length).toBeGreaterThan(1);
  });
});
