// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

const drawn = vi.hoisted(() => [] as unknown[][]);
vi.mock("../../montage/effects/generators", async (actual) => ({
  ...(await actual<typeof import("../../montage/effects/generators")>()),
  generatorPad: () => 10,
  drawGenerator: (...args: unknown[]) => void drawn.push(args),
}));

const { genRaster } = await import("./rasters");

describe("a generator's raster", () => {
  it("is the content size plus its pad on each side, drawn at the content size inside the pad", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ scale() {} } as never);
    const r = genRaster({ id: "t", at: 0, in: 0, out: 1, gen: { type: "text", text: "A" } } as never, 640, 360, 2)!;
    expect([r.canvas.width, r.canvas.height, r.pad]).toEqual([1320, 760, 10]);
    // Drawn over the padded size, the content would sit off centre by the pad.
    expect(drawn[0]!.slice(2)).toEqual([640, 360, 10]);
  });
});
