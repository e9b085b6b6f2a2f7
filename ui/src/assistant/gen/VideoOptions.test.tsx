// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { VideoCaps } from "../paidCaps";
import { useResolutionPrices, VideoOptions, videoFit, type VideoQuote } from "./VideoOptions";

const view = mountRoot();
const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const click = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true })));

const caps = (over: Partial<VideoCaps> = {}): VideoCaps => ({
  durations: [4, 5, 6, 7],
  resolutions: ["720p", "1080p"],
  aspects: ["16:9", "9:16"],
  frames: { first: true, last: true },
  framesForceDuration: false,
  framesRolesHonored: [],
  audio: true,
  ...over,
});

function show(opts: Record<string, unknown> | null, c: VideoCaps | null, extra: { honoured?: boolean; pictures?: number; onPatch?: (o: Record<string, unknown> | null) => void } = {}) {
  view.render(<VideoOptions providerId="cloud-seedance" opts={opts} caps={c} honoured={extra.honoured ?? false} pictures={extra.pictures ?? 0} onPatch={extra.onPatch ?? (() => undefined)} />);
}

describe("the length control of a video node", () => {
  it.each([
    [[4, 5, 6, 7], "slider"],
    [[5, 10], "list"],
    [[4, 5, 6], "list"],
    [[4, 5, 7, 8], "list"],
  ])("durations %j give a %s", (durations, kind) => {
    show({ duration: 5 }, caps({ durations }));
    expect(q("[data-vopt-duration]")!.dataset.voptDuration).toBe(kind);
  });

  it("falls back to the whole seconds of the least and greatest length, and says when more is billed", () => {
    show({ duration: 3 }, caps({ durations: [], durationMin: 3, durationMax: 10, minBillableSec: 5 }));
    expect(q("[data-vopt-duration]")!.dataset.voptDuration).toBe("slider");
    expect(q("[data-vopt-billed]")!.textContent).toBe("Считается как 5 с: у этой модели меньше не тарифицируется");
  });

  it("a forced length with a frame role set replaces the control by its line", () => {
    show({ frames: "first" }, caps({ framesForceDuration: true, durationMin: 5 }));
    expect(q("[data-vopt-duration]")).toBeNull();
    expect(q("[data-vopt-forced]")!.textContent).toContain("ровно 5 с");
  });
});

describe("the video option panel", () => {
  it("says it is asking until the service has told what the variant takes", () => {
    show(null, null);
    expect(q("[data-vopt-asking]")!.textContent).toBe("спрашиваю у сервера, что принимает эта модель…");
    expect(q("[data-vopt-variants]")).not.toBeNull();
  });

  it("replaces a stored value that the variant does not accept by its first accepted one at once", () => {
    const onPatch = vi.fn();
    show({ variant: "seedance-fast", resolution: "4k", aspect: "16:9", duration: 5 }, caps(), { onPatch });
    expect(onPatch).toHaveBeenCalledWith({ variant: "seedance-fast", resolution: "720p", aspect: "16:9", duration: 5 });
    expect(videoFit({ resolution: "720p", duration: 9 }, caps())).toEqual({ duration: 4 });
    expect(videoFit({ resolution: "720p" }, null)).toBeNull();
  });

  it("shows a field with one accepted value as text", () => {
    show(null, caps({ aspects: ["16:9"] }));
    expect(q("[data-vopt-aspects]")!.querySelector("button")).toBeNull();
    expect(q("[data-vopt-aspects]")!.textContent).toContain("16:9");
    expect(q("[data-vopt-resolutions]")!.querySelectorAll("button")).toHaveLength(2);
  });

  it("marks roles that do not reach the model yet, and warns of «both» with one picture", () => {
    show({ frames: "both" }, caps(), { honoured: false, pictures: 1 });
    const role = (r: string) => q(`[data-vopt-role="${r}"]`) as HTMLButtonElement;
    expect(role("first").disabled).toBe(false);
    expect(role("last").disabled).toBe(true);
    expect(role("last").textContent).toBe("последний · в разработке");
    expect(q("[data-vopt-two]")).not.toBeNull();
    show({ frames: "both" }, caps(), { honoured: true, pictures: 2 });
    expect(role("last").disabled).toBe(false);
    expect(q("[data-vopt-two]")).toBeNull();
  });

  it("offers no role choice when only one role is listed", () => {
    show(null, caps({ frames: { first: true, last: false } }));
    expect(q("[data-vopt-roles]")).toBeNull();
  });

  it("switches the sound off and back, and a second press on a role lets it go", () => {
    const onPatch = vi.fn();
    show({ frames: "first" }, caps(), { onPatch });
    expect(q("[data-vopt-sound]")!.dataset.voptSound).toBe("on");
    click(q("[data-vopt-sound] button:last-child"));
    expect(onPatch).toHaveBeenLastCalledWith({ frames: "first", audio: false });
    click(q('[data-vopt-role="first"]'));
    expect(onPatch).toHaveBeenLastCalledWith({});
  });
});

describe("the price of each resolution", () => {
  type Ask = Parameters<VideoQuote>[0];
  /** A service that prices 720p at 40 and 1080p at 90 per 5 s, and leaves 4K unpriced. */
  function service() {
    const asked: Ask[] = [];
    const answers: (() => void)[] = [];
    const quote: VideoQuote = (a) => {
      asked.push(a);
      const per5 = { "720p": 40, "1080p": 90 }[a.resolution];
      return new Promise((done) => answers.push(() => done(per5 ? { priced: true, maxTokens: (per5 * a.duration) / 5 } : { priced: false, maxTokens: 0 })));
    };
    const answer = () => act(async () => void answers.splice(0).forEach((f) => f()));
    return { asked, answer, quote };
  }
  let seen: Record<string, number> = {};
  function Prices({ c, opts, quote }: { c: VideoCaps | null; opts: Record<string, unknown> | null; quote: VideoQuote }) {
    seen = useResolutionPrices("seedance-pro", c, opts, quote);
    return null;
  }
  const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  const three = caps({ resolutions: ["720p", "1080p", "4k"] });

  it("asks for each accepted resolution at the chosen length and aspect once the choice rests, leaving out the unpriced", async () => {
    vi.useFakeTimers();
    try {
      const s = service();
      view.render(<Prices c={three} opts={{ duration: 6, aspect: "9:16" }} quote={s.quote} />);
      await wait(200);
      expect(s.asked).toEqual([]);
      await wait(50);
      expect(s.asked).toEqual(["720p", "1080p", "4k"].map((resolution) => ({ model: "seedance-pro", duration: 6, resolution, aspect: "9:16" })));
      await s.answer();
      expect(seen).toEqual({ "720p": 48, "1080p": 108 });
      // An answer for a length no longer chosen is dropped.
      s.asked.length = 0;
      view.render(<Prices c={three} opts={{ duration: 10 }} quote={s.quote} />);
      await wait(250);
      view.render(<Prices c={three} opts={{ duration: 4 }} quote={s.quote} />);
      await s.answer();
      expect(seen).toEqual({});
      await wait(250);
      await s.answer();
      expect([s.asked.map((a) => [a.duration, a.aspect]).slice(-1), seen]).toEqual([[[4, "16:9"]], { "720p": 32, "1080p": 72 }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("prices a forced length with a key frame at that length, and asks nothing until the service has told", async () => {
    vi.useFakeTimers();
    try {
      const s = service();
      view.render(<Prices c={null} opts={null} quote={s.quote} />);
      await wait(300);
      expect(s.asked).toEqual([]);
      view.render(<Prices c={caps({ durations: [], durationMin: 5, durationMax: 10, framesForceDuration: true })} opts={{ duration: 8, frames: "first" }} quote={s.quote} />);
      await wait(250);
      expect(s.asked.map((a) => a.duration)).toEqual([5, 5]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows each price beside its resolution, with the most it may cost as the tooltip", () => {
    view.render(<VideoOptions providerId="cloud-seedance" opts={null} caps={caps()} honoured={false} pictures={0} prices={{ "1080p": 90 }} />);
    const chip = (v: string) => q(`[data-vopt-resolution="${v}"]`)!;
    expect([chip("720p").textContent, chip("720p").title, chip("1080p").textContent, chip("1080p").title]).toEqual(["720p", "", "1080p · 90 QNT", "До 90 токенов при этой длительности"]);
  });
});
