import { describe, expect, it } from "vitest";
import { bisectSeek, seekSpan } from "./ruler";

// A ruler 1900 px wide whose time 0 sits at x 100, 10 px a second, over a
// timeline of 60 s; a press past the end leaves the playhead at the end.
const RULER = { left: 0, right: 1900 };
const END = 60;
const timeAt = (x: number) => Math.min(END, Math.max(0, (x - 100) / 10));

function fakeRuler() {
  const presses: number[] = [];
  return { presses, press: async (x: number) => (presses.push(x), timeAt(x)) };
}

describe("ruler seek", () => {
  it("takes the scale from a shown clip box and stays short of the end", () => {
    const span = seekSpan(RULER, { left: 150, right: 350, at: 5, dur: 20 }, END);
    expect(span.lo).toBe(100);
    expect(span.hi).toBeCloseTo(698);
    expect(timeAt(span.hi)).toBeLessThan(END);
  });

  it.each([
    ["a clip box", { left: 150, right: 350, at: 5, dur: 20 }],
    ["no clip box", null],
    ["an empty clip box", { left: 150, right: 150, at: 0, dur: 20 }],
  ] as const)("reaches targets across the timeline with %s, never pressing past the end when the scale is known", async (_, box) => {
    const span = seekSpan(RULER, box, END);
    for (const target of [2, 8.3, 35.5, 53]) {
      const ruler = fakeRuler();
      const ph = await bisectSeek(target, span, ruler.press);
      expect(Math.abs(ph - target)).toBeLessThanOrEqual(1.5);
      if (box && box.right > box.left) {
        expect(ruler.presses).toHaveLength(1);
        expect(ruler.presses.every((x) => timeAt(x) < END)).toBe(true);
      }
    }
  });

  it("gives up after its steps when the playhead does not answer", async () => {
    let presses = 0;
    const ph = await bisectSeek(10, seekSpan(RULER, null, END), async () => (presses++, END));
    expect(ph).toBe(END);
    expect(presses).toBe(7);
  });
});
