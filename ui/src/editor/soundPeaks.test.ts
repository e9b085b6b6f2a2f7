// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { mediaApi } from "../core/native/media";
import { filesApi } from "../core/native/storage";
import { appStore } from "../core/store/appStore";
import { tl } from "../montage/fixture.test-util";
import { soundPeakReader } from "./soundPeaks";

afterEach(() => vi.restoreAllMocks());

describe("waveform peaks for sync by sound", () => {
  it("reads a library file from its owner's folder and an outside file from its path, once per file", async () => {
    appStore.setState({
      data: { ...normalizeDocument({}), media: [{ id: "lib", ownerId: "o", name: "a.wav" }, { id: "ext", extPath: "/disk/b.wav" }, { id: "nameless", ownerId: "o" }] },
    });
    vi.spyOn(filesApi, "getFolderPath").mockResolvedValue("/root/o/");
    const read = vi.spyOn(mediaApi, "waveform").mockResolvedValue([1, 2, 3]);
    const t = tl({
      sources: [
        { id: "s1", mediaId: "lib", duration: 7 },
        { id: "s2", mediaId: "ext", duration: 7 },
        { id: "s3", mediaId: "nameless", duration: 7 },
      ],
    });
    const peaks = soundPeakReader(t);
    const clip = (sourceId: string) => ({ ...t.clips[0], id: "c", trackId: "a1", at: 0, in: 0, out: 1, sourceId });
    expect(await peaks(clip("s1"))).toEqual([1, 2, 3]);
    expect(await peaks(clip("s1"))).toEqual([1, 2, 3]);
    expect(await peaks(clip("s2"))).toEqual([1, 2, 3]);
    // A row that names no file reads as unreadable.
    expect(await peaks(clip("s3"))).toBeNull();
    expect(read.mock.calls.map((c) => c[0])).toEqual(["/root/o/a.wav", "/disk/b.wav"]);
  });
});
