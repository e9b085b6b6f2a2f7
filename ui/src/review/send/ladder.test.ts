import { describe, expect, it } from "vitest";
import { ladderSteps, shootWithin } from "./ladder";

describe("picture scale ladder", () => {
  it.each([
    [1000, [2, 2, 1.5, 1.125, 0.84375, 0.6328125, 0.474609375]],
    [7680, [0.5, 0.5, 0.375, 0.28125, 0.2109375, 0.158203125, 0.11865234375]],
  ])("a longest side of %i starts with a PNG, then six JPEG steps", (side, scales) => {
    const steps = ladderSteps(side);
    expect(steps.map((s) => s.type)).toEqual(["png", "jpeg", "jpeg", "jpeg", "jpeg", "jpeg", "jpeg"]);
    expect(steps.map((s) => s.scale)).toEqual(scales);
  });

  it("takes the first shot within the limit, else refuses with the sizes", async () => {
    const sizes = [900, 700, 400, 100];
    const shot = await shootWithin(1000, 500, async (step) => ({ bytes: sizes.shift() ?? 0, step }));
    expect(shot).toMatchObject({ bytes: 400, step: { type: "jpeg", scale: 1.5 } });
    await expect(shootWithin(1000, 10, async () => ({ bytes: 20 }))).rejects.toEqual({ code: "too_large", data: { limit_bytes: 10, size_bytes: 20 } });
  });
});
