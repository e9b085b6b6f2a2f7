import { describe, expect, it, vi } from "vitest";
import type { TimelineClip } from "../../editor/montage/types";
import { ROUTED_LEAD_S, newSyncMemo, syncElement } from "./elementSync";

const clip = { id: "c", trackId: "a1", sourceId: "s", at: 0, in: 0, out: 10 } as TimelineClip;

/** A playing element at a reported time. */
function element(currentTime: number): HTMLMediaElement {
  const v = document.createElement("audio");
  Object.defineProperties(v, {
    currentTime: { value: currentTime, writable: true },
    paused: { value: false },
    seeking: { value: false },
    readyState: { value: 4 },
  });
  v.play = vi.fn().mockResolvedValue(undefined);
  return v;
}

describe("element sync", () => {
  it.each([
    ["an element routed to the graph, ahead by what its feed holds, is left alone", 2 + ROUTED_LEAD_S + 0.05, ROUTED_LEAD_S, 2 + ROUTED_LEAD_S + 0.05],
    ["the same lead on an element played directly is a drift to seek back", 2 + ROUTED_LEAD_S + 0.05, 0, 2],
    ["a routed element heard 0.25 s late seeks to the clip time", 2 + ROUTED_LEAD_S - 0.25, ROUTED_LEAD_S, 2],
    ["an element played directly 0.25 s late is left to its tolerance", 2 - 0.25, 0, 2 - 0.25],
  ])("%s", (_what, at, lead, want) => {
    const v = element(at);
    syncElement(v, { clip, t: 2, playing: true, rate: 1, fps: 25, audio: null, lead }, newSyncMemo());
    expect(v.currentTime).toBeCloseTo(want, 6);
  });
});
