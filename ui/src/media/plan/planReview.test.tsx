// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { loadedImage, standInLink as link } from "../../testing/engineLinkStandIn";
import { useEngineLink } from "./engineLink";
import { planReview, type ReviewProps } from "./planReview";

// The types the parity program would have measured green.
const measured = vi.hoisted(() => new Set<string>());
vi.mock("../fx/conformance", async (actual) => ({ ...(await actual<typeof import("../fx/conformance")>()), greenOn: (type: string) => measured.has(type) }));
const engineOn = { features: { gpuEngine: { enabled: true, fx: true, color: true } } };

afterEach(() => {
  useEngineLink(null);
  measured.clear();
});

describe("planReview", () => {
  const view = mountRoot();
  const props = (over: Partial<ReviewProps> = {}): ReviewProps => ({
    W: 800,
    H: 450,
    boxW: 400,
    boxH: 225,
    clip: { id: "r", effects: [{ id: "c", type: "color", exposure: 0.5 }, { id: "b", type: "blur", sigma: 2 }] },
    kind: "image",
    time: 0,
    playing: false,
    settings: {},
    srcKey: "pic",
    elRef: { current: loadedImage() },
    ...over,
  });

  it("answers not-ready while the engine is not ready", () => {
    expect(planReview(props())).toEqual({ ok: false, reason: "not-ready: off" });
  });

  it("refuses when a grade effect is off the GPU, as the compile reports it", () => {
    useEngineLink(link());
    expect(planReview(props())).toEqual({ ok: false, reason: "fbclip: fx-legacy: color" });
  });

  it("draws the grade on the engine and leaves the rest to the page's filter on its canvas", () => {
    const l = link();
    useEngineLink(l);
    measured.add("color");
    const answer = planReview(props({ settings: engineOn }));
    expect(answer.ok).toBe(true);
    if (!answer.ok) return;
    view.render(<>{answer.element}</>);
    const canvas = view.host.querySelector<HTMLCanvasElement>("canvas[data-gpu-frame='feedback']")!;
    expect([canvas.width, canvas.height]).toEqual([600, 338]);
    expect(canvas.style.filter).toContain("blur");
    expect(l.drawn).toHaveLength(1);
    expect(l.drawn[0]!.passes).toBeGreaterThan(0);
  });
});
