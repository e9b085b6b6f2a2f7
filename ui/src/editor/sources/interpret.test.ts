import { describe, expect, it } from "vitest";
import { normalizeSource } from "../../montage";
import { interpretedDuration, interpretedSource, isOwnValues, resetInterpretation } from "./interpret";

const src = normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "a.mp4", duration: 3, fps: 25, w: 640, h: 360, hasAudio: true, peaks: [0.1] });

describe("re-interpretation", () => {
  it.each([
    [{ fps: null, alpha: "straight", loops: 1 }, true],
    [{ fps: 25.0000001, alpha: "straight", loops: 1 }, true],
    [{ fps: 50, alpha: "straight", loops: 1 }, false],
    [{ fps: null, alpha: "premul", loops: 1 }, false],
    [{ fps: null, alpha: "straight", loops: 2 }, false],
  ] as const)("%j with the file's own values: %s", (choice, own) => expect(isOwnValues(src, choice)).toBe(own));

  it("halves the duration at 50 fps and resets back to the file", () => {
    const c = { fps: 50, alpha: "straight", loops: 1 } as const;
    expect(interpretedDuration(src, c)).toBe(1.5);
    const i = interpretedSource(src, c, { mediaId: "copy", duration: 1.5, fps: 50, w: 640, h: 360, hasAudio: true, hasVideo: true, alpha: false });
    expect(i).toMatchObject({ mediaId: "copy", duration: 1.5, fps: 50, peaks: null, interp: { fps: 50, loops: 1 } });
    expect(interpretedDuration(i, { ...c, loops: 2 })).toBe(3);
    const back = resetInterpretation(i);
    expect(back).toMatchObject({ mediaId: "m", duration: 3, fps: 25, peaks: null, peaksLater: true });
    expect(back.interp).toBeUndefined();
  });
});
