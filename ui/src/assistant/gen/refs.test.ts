import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: () => Promise.resolve(() => undefined), isAutomation: () => false }));
const { fitTo, prepareRefs, refReport, refTarget } = await import("./refs");
type ShrinkOptions = import("../../media/refShrink").ShrinkOptions;

// Pictures stand in as "data:<type>;base64,<w>x<h>"; the shrinker answers a JPEG at the size it was allowed.
const pic = (w: number, h: number, type = "image/png") => `data:${type};base64,${w}x${h}`;
const sizeOf = async (src: string) => {
  const m = /(\d+)x(\d+)$/.exec(src);
  return m ? { w: Number(m[1]), h: Number(m[2]) } : null;
};
function deps() {
  const asked: { src: string; opts: Record<string, unknown> }[] = [];
  const shrink = async (src: string, opts: ShrinkOptions = {}) => {
    asked.push({ src, opts: { ...opts } });
    const size = (await sizeOf(src))!;
    const long = Math.min(Math.max(size.w, size.h), opts.ceiling ?? 2048);
    const k = long / Math.max(size.w, size.h);
    return `data:image/jpeg;base64,${Math.round(size.w * k)}x${Math.round(size.h * k)}`;
  };
  return { asked, deps: { shrink, size: sizeOf } };
}

describe("reference targets and fits", () => {
  it("a picture family takes 1024 on the long side; a video family its least side; other names none", () => {
    expect(refTarget("cloud-flux")).toEqual({ kind: "image", long: 1024 });
    expect(refTarget("seedance")).toMatchObject({ kind: "video", minSide: 300, label: "Seedance" });
    expect(refTarget("z-image-turbo")).toBeNull();
  });

  it.each([
    [{ kind: "image", long: 1024 } as const, 4000, 3000, { w: 1024, h: 768, small: false, orig: false }],
    [{ kind: "image", long: 1024 } as const, 800, 600, { w: 800, h: 600, small: false, orig: true }],
    [{ kind: "video", minSide: 300, maxSide: 0, maxPixels: 0, label: "" } as const, 200, 200, { w: 200, h: 200, small: true, orig: true }],
    [{ kind: "video", minSide: 0, maxSide: 4096, maxPixels: 1_000_000, label: "" } as const, 4000, 1000, { w: 2000, h: 500, small: false, orig: false }],
  ])("%o fits %i × %i as %o", (target, w, h, want) => {
    expect(fitTo(target, w, h)).toEqual(want);
  });
});

describe("preparing references", () => {
  it("sends a 4000 × 3000 picture to a picture family at 1024 × 768, without the data prefix", async () => {
    const { asked, deps: d } = deps();
    const info: { w: number; h: number }[] = [];
    expect(await prepareRefs(refTarget("gpt-image"), [pic(4000, 3000)], info, d)).toEqual(["1024x768"]);
    expect(asked[0]!.opts).toMatchObject({ ceiling: 1024 });
    expect(info).toEqual([{ w: 1024, h: 768 }]);
  });

  it("stops a video run at the first picture below the least side, naming it", async () => {
    const { deps: d } = deps();
    await expect(prepareRefs(refTarget("seedance"), [pic(800, 800), pic(200, 200)], undefined, d)).rejects.toThrow(
      "Картинка @Image2 200×200 меньше минимума: Seedance принимает не меньше 300 px по каждой стороне.",
    );
    const report = refReport(refTarget("seedance"), [{ w: 800, h: 800 }, { w: 200, h: 200 }]);
    expect([report.small, report.block?.startsWith("Картинка @Image2 200×200")]).toEqual([true, true]);
  });

  it("a video picture within its limits passes as it is unless its type is one the service does not read", async () => {
    const { asked, deps: d } = deps();
    expect(await prepareRefs(refTarget("kling"), [pic(1280, 720), pic(640, 480, "image/bmp")], undefined, d)).toEqual(["1280x720", "640x480"]);
    expect(asked.map((a) => a.src)).toEqual([pic(640, 480, "image/bmp")]);
  });

  it("without a target every reference is shrunk with the defaults", async () => {
    const { asked, deps: d } = deps();
    expect(await prepareRefs(null, [pic(6000, 4000)], undefined, d)).toEqual(["2048x1365"]);
    expect(asked[0]!.opts).toEqual({});
  });
});
