// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { VideoCaps } from "../paidCaps";
import { VideoOptions, videoFit } from "./VideoOptions";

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
