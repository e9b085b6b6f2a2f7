// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { normalizeComposition, type Composition, type MontageProject } from "../../montage";
import { DEFAULT_VIEWER_OPTIONS } from "./options";
import { Viewer, type ViewerControls } from "./Viewer";

const view = mountRoot();

const comp = normalizeComposition({ id: "c", w: 640, h: 360, fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "a", trackId: "v1", at: 0, in: 0, out: 4, gen: { type: "solid" } }] }, 0) as Composition;
const project = { timelines: [comp], sources: [], activeId: "c" } as unknown as MontageProject;
const nothing = () => undefined;

function mount(pointerTool: "hand" | "zoom" | null) {
  const controls: { current: ViewerControls | null } = { current: null };
  view.render(
    <Viewer key={String(pointerTool)} comp={comp} project={project} time={0} total={4} onTime={nothing} playing={false} onPlaying={nothing} rate={1} options={{ ...DEFAULT_VIEWER_OPTIONS }}
      onOptions={nothing} settings={{}} snap={false} onSnap={nothing} onIn={nothing} onOut={nothing} proxies onProxies={nothing} cinema={false} onCinema={nothing}
      pointerTool={pointerTool} controlRef={controls} />,
  );
  const root = view.host.querySelector<HTMLElement>("[data-viewer]")!;
  const stage = root.querySelector<HTMLElement>(".qn-viewer__stage")!;
  const fire = (target: EventTarget, type: string, x: number, y: number, extra: MouseEventInit = {}) =>
    act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y, ...extra })));
  const frame = () => root.querySelector<HTMLElement>(".qn-viewer__frame")!.style.transform;
  return { controls, root, stage, fire, zoom: () => Number(root.dataset.zoom), frame };
}

describe("the viewer's tools and view commands", () => {
  it("the zoom tool doubles where clicked and halves with Alt; a double click resets nothing", () => {
    const v = mount("zoom");
    v.fire(v.stage, "pointerdown", 0, 0);
    expect(v.zoom()).toBe(2);
    v.fire(v.stage, "pointerdown", 0, 0, { altKey: true });
    v.fire(v.stage, "pointerdown", 0, 0, { altKey: true });
    expect(v.zoom()).toBe(0.5);
    v.fire(v.stage, "dblclick", 0, 0);
    expect(v.zoom()).toBe(0.5);
  });

  it("the hand pans with the left button; without a tool the left button leaves the view alone", () => {
    const hand = mount("hand");
    hand.fire(hand.stage, "pointerdown", 10, 10);
    hand.fire(window, "pointermove", 40, 30);
    hand.fire(window, "pointerup", 40, 30);
    expect(hand.frame()).toContain("translate(30px, 20px)");
    const plain = mount(null);
    plain.fire(plain.stage, "pointerdown", 10, 10);
    plain.fire(window, "pointermove", 40, 30);
    expect(plain.frame()).toContain("translate(0px, 0px)");
  });

  it("the commands step the zoom, fit it back and hold the snapshot only once one is taken", () => {
    const v = mount(null);
    act(() => v.controls.current!.zoom("in"));
    act(() => v.controls.current!.zoom("in"));
    expect(v.zoom()).toBe(4);
    act(() => v.controls.current!.zoom("fit"));
    expect(v.zoom()).toBe(1);
    expect(v.controls.current!.hasShot()).toBe(false);
    act(() => v.controls.current!.holdShot());
    expect(v.root.querySelector("[data-shot-held]")).toBeNull();
  });
});

describe("page filters at the viewer's size", () => {
  // This web view applies a filter's lengths in screen pixels: a blur given in composition pixels would grow as the viewer shrinks.
  it.each([
    [1280, 720, "blur(14.72px)"],
    [400, 225, "blur(4.6px)"],
  ])("a blur of 8 px in a %i × %i viewer is the same share of the frame; the snapshot keeps composition pixels", (w, h, want) => {
    const blurred = { ...comp, clips: [{ ...comp.clips[0]!, effects: [{ id: "b", type: "blur", sigma: 8, on: true }] }] } as Composition;
    const sizes = { clientWidth: w, clientHeight: h };
    const saved = Object.keys(sizes).map((key) => [key, Object.getOwnPropertyDescriptor(HTMLElement.prototype, key)] as const);
    for (const [key, v] of Object.entries(sizes)) Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get: () => v });
    try {
      view.render(
        <Viewer key={`${w}`} comp={blurred} project={{ ...project, timelines: [blurred] }} time={1} total={4} onTime={nothing} playing={false} onPlaying={nothing} rate={1} options={{ ...DEFAULT_VIEWER_OPTIONS }}
          onOptions={nothing} settings={{}} snap={false} onSnap={nothing} onIn={nothing} onOut={nothing} proxies onProxies={nothing} cinema={false} onCinema={nothing} />,
      );
      const layer = view.host.querySelector<HTMLElement>("[data-layer='a']")!;
      expect(layer.style.filter).toBe(want);
      expect(layer.dataset.compFilter).toBe("blur(8px)");
    } finally {
      for (const [key, d] of saved) if (d) Object.defineProperty(HTMLElement.prototype, key, d);
    }
  });
});

describe("starting play", () => {
  // A title from 2 s to 7 s over a clip that runs to 8 s: the last play ended at 7.9 s, where the title is not drawn.
  const two = normalizeComposition({ id: "c", w: 640, h: 360, fps: 25, tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }], clips: [
    { id: "a", trackId: "v1", at: 0, in: 0, out: 8, gen: { type: "solid" } },
    { id: "t", trackId: "v2", at: 2, in: 0, out: 5, gen: { type: "text", text: "Т" } },
  ] }, 0) as Composition;
  const mountAt = (playing: boolean) =>
    view.render(
      <Viewer comp={two} project={{ ...project, timelines: [two] }} time={2} total={8} onTime={nothing} playing={playing} onPlaying={nothing} rate={1} options={{ ...DEFAULT_VIEWER_OPTIONS }}
        onOptions={nothing} settings={{}} snap={false} onSnap={nothing} onIn={nothing} onOut={nothing} proxies onProxies={nothing} cinema={false} onCinema={nothing} />,
    );

  it("keeps the layers of the paused frame: no commit draws the time where the last play ended", async () => {
    const { publishTime } = await import("./timeStore");
    act(() => publishTime(7.9));
    mountAt(false);
    const before = [...view.host.querySelectorAll("[data-layer]")];
    expect(before.map((e) => (e as HTMLElement).dataset.layer)).toEqual(["a", "t"]);
    const removed: string[] = [];
    const watch = new MutationObserver((list) => list.forEach((m) => m.removedNodes.forEach((n) => n instanceof HTMLElement && removed.push(n.dataset.layer ?? n.className))));
    watch.observe(view.host, { childList: true, subtree: true });
    mountAt(true);
    await Promise.resolve();
    watch.disconnect();
    expect(removed).toEqual([]);
    expect([...view.host.querySelectorAll("[data-layer]")]).toEqual(before);
  });
});
