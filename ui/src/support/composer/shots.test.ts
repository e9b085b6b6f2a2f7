// @vitest-environment node
import { describe, expect, it } from "vitest";
import { addShots } from "./Shots";
import { base64Bytes, fitShots, prepareShot, SHOTS_TOTAL_MAX, type ShotCodec, type SupportShot } from "./shots";

const MiB = 1024 * 1024;

/** A picture of a given size and type; its pixels are only its declared width and height. */
class Pic extends Blob {
  constructor(readonly w: number, readonly h: number, bytes: number, type: string) {
    super([new Uint8Array(bytes)], { type });
  }
}

/** Encodes to a base64 text whose size follows the pixel count, like a real encoder roughly does. */
function fakeCodec(bytesPerPixel = 0.5) {
  const calls: { w: number; h: number; quality: number }[] = [];
  const codec: ShotCodec = {
    decode: async (src) => {
      if (!(src instanceof Pic)) throw new Error("decode");
      return { w: src.w, h: src.h, image: {} as CanvasImageSource, close: () => {} };
    },
    encode: async (_b, w, h, quality) => {
      calls.push({ w, h, quality });
      return { mime: "image/webp", data: "A".repeat(Math.ceil((w * h * bytesPerPixel * quality * 4) / 3)) };
    },
    base64: async () => "QUJD",
    url: () => "blob:x",
  };
  return { codec, calls };
}

describe("preparing one picture", () => {
  it.each([
    ["a 3000 × 2000 PNG of 2 MiB is sent unchanged", new Pic(3000, 2000, 2 * MiB, "image/png"), { shrunk: false, w: 3000, h: 2000, mime: "image/png", bytes: 2 * MiB }, null],
    ["a 5000 × 3000 PNG goes to 2560 × 1536 at 0.92", new Pic(5000, 3000, 5 * MiB, "image/png"), { shrunk: true, w: 2560, h: 1536, mime: "image/webp" }, 0.92],
    ["a GIF is re-encoded at its own size", new Pic(800, 600, 1000, "image/gif"), { shrunk: true, w: 800, h: 600 }, 0.92],
    ["a JPEG over 8 MiB is shrunk to 2560", new Pic(3000, 2000, 9 * MiB, "image/jpeg"), { shrunk: true, w: 2560, h: 1707 }, 0.92],
  ])("%s", async (_name, pic, want, quality) => {
    const { codec, calls } = fakeCodec();
    const shot = await prepareShot(pic, codec);
    expect(shot).toMatchObject(want);
    if (quality !== null) expect(calls).toEqual([{ w: shot.w, h: shot.h, quality }]);
    else expect(calls).toEqual([]);
    if (shot.shrunk) expect(shot.bytes).toBe(base64Bytes(shot.data));
  });

  it("counts the bytes of a base64 text with its padding", () => {
    expect([base64Bytes("QUJD"), base64Bytes("QUI="), base64Bytes("QQ=="), base64Bytes("")]).toEqual([3, 2, 1, 0]);
  });
});

describe("fitting the list into the total", () => {
  const shot = (bytes: number, i: number, w = 3000, h = 2000): SupportShot => ({
    mime: "image/png", data: "", bytes, w, h, url: "", shrunk: false, src: new Pic(w, h, 1, `image/png;${i}`),
  });

  it("ten pictures of 3 MiB: the first step shrinks the heaviest first and stops once within 20 MiB", async () => {
    const list = Array.from({ length: 10 }, (_, i) => shot(3 * MiB + (10 - i) * 1000, i));
    list.reverse();
    const { codec, calls } = fakeCodec(0.3);
    const out = await fitShots(list, codec);
    expect(out.reduce((n, s) => n + s.bytes, 0)).toBeLessThanOrEqual(SHOTS_TOTAL_MAX);
    expect(calls.every((c) => c.quality === 0.85 && c.w === 2560)).toBe(true);
    const shrunk = out.map((s, i) => (s.shrunk ? i : -1)).filter((i) => i >= 0);
    // The originals were heaviest at the end of the list.
    expect(shrunk).toEqual(Array.from({ length: shrunk.length }, (_, k) => 9 - k).sort((a, b) => a - b));
    expect(shrunk.length).toBeLessThan(10);
  });

  it("walks every step, never above a picture's own side, and keeps a list still over the limit", async () => {
    const list = Array.from({ length: 10 }, (_, i) => shot(3 * MiB, i, 1000, 750));
    const { codec, calls } = fakeCodec(5);
    const out = await fitShots(list, codec);
    expect(out.reduce((n, s) => n + s.bytes, 0)).toBeGreaterThan(SHOTS_TOTAL_MAX);
    expect(calls.map((c) => c.quality)).toEqual([0.85, 0.8, 0.75, 0.7].flatMap((q) => Array(10).fill(q)));
    expect(calls.every((c) => c.w === 1000 && c.h === 750)).toBe(true);
  });

  it("leaves a list within the limit alone", async () => {
    const { codec, calls } = fakeCodec();
    const list = [shot(MiB, 0)];
    expect(await fitShots(list, codec)).toEqual(list);
    expect(calls).toEqual([]);
  });
});

describe("adding pictures", () => {
  const png = (i: number) => new Pic(800, 600, 1000 + i, "image/png");

  it.each([
    ["twelve files on an empty list: ten are prepared and the full note shows", 0, 12, -1, 10, "Больше 10 скриншотов приложить нельзя."],
    ["a file that cannot be decoded is skipped with its note, the others are added", 0, 3, 1, 2, "Не получилось прочитать картинку."],
    ["a full list takes nothing and says so", 10, 1, -1, 10, "Больше 10 скриншотов приложить нельзя."],
    ["files within the room are all added without a note", 7, 3, -1, 10, ""],
  ])("%s", async (_name, had, offered, broken, kept, note) => {
    const { codec } = fakeCodec();
    const list = await Promise.all(Array.from({ length: had }, (_, i) => prepareShot(png(100 + i), codec)));
    const files = Array.from({ length: offered }, (_, i) => (i === broken ? new Blob(["not a picture"], { type: "image/png" }) : png(i)));
    const out = await addShots(list, files, codec);
    expect(out.shots).toHaveLength(kept);
    expect(out.note).toBe(note);
    expect(out.shots.slice(0, had)).toEqual(list);
  });
});
