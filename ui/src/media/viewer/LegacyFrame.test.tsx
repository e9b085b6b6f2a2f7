// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { normalizeComposition, type Composition, type MontageProject, type TransitionType } from "../../montage";
import { LegacyFrame } from "./LegacyFrame";

const view = mountRoot();

function frameAt(t: number, transition: TransitionType | null, clip: Record<string, unknown> = {}) {
  const comp = normalizeComposition(
    {
      id: "c", w: 640, h: 360, fps: 25, tracks: [{ id: "v1", kind: "video" }],
      clips: [{ id: "a", trackId: "v1", at: 0, in: 0, out: 4, gen: { type: "solid", color: "#ff0000" }, ...clip }, { id: "b", trackId: "v1", at: 4, in: 0, out: 4, gen: { type: "solid", color: "#00ff00" } }],
      transitions: transition ? [{ id: "t", trackId: "v1", aId: "a", bId: "b", type: transition, dur: 1 }] : [],
    },
    0,
  ) as Composition;
  const project = { timelines: [comp], sources: [], activeId: "c" } as unknown as MontageProject;
  view.render(<LegacyFrame comp={comp} project={project} time={t} playing={false} rate={1} proxies={false} q={1} />);
  const layers = [...view.host.querySelectorAll<HTMLElement>("[data-layer]")];
  return Object.fromEntries(layers.map((e) => [e.dataset.layer, Number(e.style.opacity || 1)]));
}

describe("the page-element frame draws what the frame gives each layer", () => {
  it.each([
    // A dip goes to the backdrop and out again: each clip's opacity runs linearly over half the length.
    ["black", 3.75, { a: 0.5 }],
    ["black", 4, { b: 0 }],
    ["black", 4.25, { b: 0.5 }],
    // A dip to white has the white plate under the clip.
    ["white", 3.75, { "plate:v1": 1, a: 0.5 }],
    // A dissolve lays B over A as it comes in.
    ["cross", 4, { a: 1, b: 0.5 }],
    [null, 3.75, { a: 1 }],
  ] as const)("%s at %s s", (type, t, want) => {
    const got = frameAt(t, type);
    expect(Object.keys(got).sort()).toEqual(Object.keys(want).sort());
    for (const [id, opacity] of Object.entries(want)) expect(got[id]).toBeCloseTo(opacity, 6);
  });

  it("a fade takes the clip's own opacity along", () => {
    // Half way into a 1 s fade: (1/2)² of the clip's 0.8.
    expect(frameAt(0.5, null, { fadeIn: 1, opacity: 0.8 }).a).toBeCloseTo(0.2, 6);
  });
});
