// @vitest-environment jsdom
// What a wheel step costs the page: within the drawn band a step moves or scales the layers and
// measures no clip again, however many the composition holds.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { patchUiPrefs, saveCompositionView } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { Timeline } from "./Timeline";

const measured = vi.hoisted(() => ({ n: 0 }));
vi.mock("../../montage", async (original) => {
  const m = await original<typeof import("../../montage")>();
  return {
    ...m,
    clipEnd: (...a: Parameters<typeof m.clipEnd>) => (measured.n++, m.clipEnd(...a)),
    clipLength: (...a: Parameters<typeof m.clipLength>) => (measured.n++, m.clipLength(...a)),
  };
});

afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut" })));
beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());
const view = mountRoot();

// Six tracks of 1,500 clips of 2 s each, more than the view shows; at 40 px/s a clip is 80 px wide and a few dozen are drawn.
const TRACKS = ["v1", "v2", "v3", "v4", "v5", "v6"];
const LONG = JSON.stringify({
  fps: 25,
  tracks: TRACKS.map((id) => ({ id, kind: "video" })),
  clips: TRACKS.flatMap((t) => Array.from({ length: 1500 }, (_, i) => ({ id: `${t}c${i}`, trackId: t, at: i * 2.5, out: 2 }))),
});

describe("a wheel step within the drawn band", () => {
  it.each([
    ["cut", "scroll in time", "[data-lanes]", { deltaY: 53 }],
    ["cut", "zoom", "[data-lanes]", { deltaY: -100, ctrlKey: true }],
    ["cut", "scroll across the tracks", "[data-lanes]", { deltaY: -40, shiftKey: true }],
    ["fx", "scroll in time", ".qn-fx__body", { deltaX: 53 }],
    ["fx", "zoom", ".qn-fx__bars", { deltaY: -100, ctrlKey: true }],
    ["fx", "scroll across the layers", ".qn-fx__body", { deltaY: 40 }],
  ] as const)("%s mode, %s: measures only the clips at each lane's edge", (mode, _what, target, init) => {
    patchUiPrefs({ editTlMode: mode });
    const p = openEditorPage("u1:wheel", LONG, () => undefined);
    saveCompositionView(p.session.timeline().id, { zoom: 40, scroll: 20000 });
    view.render(<Timeline page={p} />);
    act(() => void vi.advanceTimersByTime(1000));
    const root = view.host.querySelector<HTMLElement>("[data-timeline]")!;
    const viewNow = () => `${root.dataset.zoom}|${root.dataset.scrollX}|${root.dataset.scrollY}`;
    const before = viewNow();
    measured.n = 0;
    act(() => void view.host.querySelector(target)!.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init })));
    act(() => void vi.advanceTimersToNextFrame());
    expect(viewNow()).not.toBe(before);
    // Finding the clips at each lane's edge reads the one there and the next.
    expect(measured.n).toBeLessThanOrEqual(2 * TRACKS.length);
  });
});
