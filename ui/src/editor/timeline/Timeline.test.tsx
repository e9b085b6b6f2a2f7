// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { patchUiPrefs, saveCompositionView } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setSelection, setTime } from "../editorPages";
import { publishTime } from "../../media/viewer/timeStore";
import { updateViewer, viewerStateOf } from "../viewer/viewerState";
import { Timeline } from "./Timeline";

afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut" })));
const view = mountRoot();
// The test DOM draws no canvas; without this it reports each one it is asked for.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

const PROJECT = JSON.stringify({
  fps: 25,
  w: 1280,
  h: 720,
  tracks: [
    { id: "v1", kind: "video" },
    { id: "a1", kind: "audio" },
  ],
  clips: [
    { id: "c1", trackId: "v1", at: 0, out: 4 },
    { id: "c2", trackId: "v1", at: 6, out: 2 },
  ],
});

const page = () => openEditorPage("u1:p1", PROJECT, () => undefined);
const key = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));

// Three tracks of 1,000 clips of 2 s, 0.5 s apart: seen whole, each is a pixel or less.
const LONG = JSON.stringify({
  fps: 25,
  tracks: ["v1", "v2", "a1"].map((id) => ({ id, kind: id.startsWith("a") ? "audio" : "video" })),
  clips: ["v1", "v2", "a1"].flatMap((t) => Array.from({ length: 1000 }, (_, i) => ({ id: `${t}c${i}`, trackId: t, at: i * 2.5, out: 2 }))),
});

describe("a long composition seen whole", () => {
  it("draws its thin clips on a canvas a lane; a click there picks the clip under the pointer, which then has its own box", () => {
    const p = openEditorPage("u1:long", LONG, () => undefined);
    view.render(<Timeline page={p} />);
    const root = view.host.querySelector<HTMLElement>("[data-timeline]")!;
    // It opens fitted: a quarter of a pixel a second or so.
    const x = (t: number) => t * Number(root.dataset.zoom) - Number(root.dataset.scrollX);
    const lane = view.host.querySelector<HTMLElement>("[data-track-id='v2']")!;
    expect(lane.querySelectorAll("[data-clip-id]")).toHaveLength(0);
    expect([...view.host.querySelectorAll("[data-lanes] [data-thin-clips]")].map((e) => e.getAttribute("data-thin-clips"))).toEqual(["1000", "1000", "1000"]);
    // Clip 101 runs from 252.5 s to 254.5 s.
    const run = lane.querySelector<HTMLElement>("[data-thin-clips]")!;
    act(() => void run.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, clientX: x(253), clientY: 5, button: 0 })));
    act(() => void window.dispatchEvent(new PointerEvent("pointerup", { clientX: x(253), clientY: 5 })));
    expect(p.selection).toEqual(["v2c101"]);
    expect([...lane.querySelectorAll("[data-clip-id]")].map((e) => e.getAttribute("data-clip-id"))).toEqual(["v2c101"]);
  });
});

describe("Timeline", () => {
  it("draws cut mode with its lanes, clips and playhead", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    const root = view.host.querySelector("[data-timeline]")!;
    expect(root.getAttribute("data-mode")).toBe("cut");
    expect(view.host.querySelector("[data-track-id='v1']")).not.toBeNull();
    expect([...view.host.querySelectorAll("[data-track-id='v1'] [data-clip-id]")].map((e) => e.getAttribute("data-clip-id"))).toEqual(["c1", "c2"]);
    act(() => setTime(p, 2));
    expect(view.host.querySelector("[data-playhead]")!.getAttribute("data-playhead")).toBe("2.0000");
  });

  it("the large time code follows the playhead once it is set while paused", () => {
    // Wide enough for the toolbar to show it.
    const wide = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1600);
    try {
      const p = page();
      view.render(<Timeline page={p} />);
      const tc = () => view.host.querySelector("[data-big-tc]")?.textContent;
      expect(tc()).toBe("00:00:00:00");
      act(() => setTime(p, 2));
      expect(tc()).toBe("00:00:02:00");
    } finally {
      wide.mockRestore();
    }
  });

  it("the playhead follows the published time while the viewer plays and the page time once stopped", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    const head = () => view.host.querySelector("[data-playhead]")!.getAttribute("data-playhead");
    act(() => (setTime(p, 1), updateViewer(p.key, { play: { playing: true, rate: 1 } })));
    act(() => publishTime(3.5));
    expect(head()).toBe("3.5000");
    act(() => publishTime(3.75));
    expect(head()).toBe("3.7500");
    act(() => updateViewer(p.key, { play: { playing: false, rate: 1 } }));
    expect(head()).toBe("1.0000");
  });

  it("a frame step while playing stops playback and steps from where it was", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    act(() => (setTime(p, 1), updateViewer(p.key, { play: { playing: true, rate: 1 } }), publishTime(2)));
    view.host.querySelector<HTMLElement>("[data-timeline]")!.focus();
    key({ code: "ArrowRight", key: "ArrowRight" });
    expect(viewerStateOf(p.key).play.playing).toBe(false);
    expect(p.time).toBeCloseTo(2 + 1 / 25, 9);
  });

  it("splits the selection with the split key and undoes it in one step", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    act(() => (setSelection(p, ["c1"]), setTime(p, 1)));
    key({ code: "KeyB", key: "b", ctrlKey: true });
    expect(p.session.timeline().clips).toHaveLength(3);
    key({ code: "KeyZ", key: "z", ctrlKey: true });
    expect(p.session.timeline().clips).toHaveLength(2);
  });

  it("ignores the editor's keys while a text field has focus, and Tab switches modes only with the timeline focused", () => {
    const p = page();
    view.render(
      <>
        <input data-outside />
        <Timeline page={p} />
      </>,
    );
    const input = view.host.querySelector<HTMLInputElement>("[data-outside]")!;
    act(() => (setSelection(p, ["c1"]), setTime(p, 1)));
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, code: "KeyB", ctrlKey: true })));
    expect(p.session.timeline().clips).toHaveLength(2);
    key({ code: "Tab", key: "Tab" });
    expect(view.host.querySelector("[data-timeline]")!.getAttribute("data-mode")).toBe("cut");
    act(() => view.host.querySelector<HTMLElement>("[data-timeline]")!.focus());
    key({ code: "Tab", key: "Tab" });
    expect(view.host.querySelector("[data-timeline]")!.getAttribute("data-mode")).toBe("fx");
    expect(view.host.querySelector("[data-layer-row='c1']")).not.toBeNull();
  });
});

describe("copying effects with the keys in cut mode", () => {
  it("Mod+Shift+C copies the selection's effects; the paste adds them to the selected clip in one step until clips are copied", async () => {
    const p = openEditorPage("u1:p3", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "a", trackId: "v1", at: 0, out: 2, effects: [{ id: "e1", type: "blur", radius: 3 }] }, { id: "b", trackId: "v1", at: 4, out: 2 }] }), () => undefined);
    view.render(<Timeline page={p} />);
    const fx = () => (p.session.timeline().clips.find((c) => c.id === "b")!.effects ?? []).map((e) => e.type);
    act(() => setSelection(p, ["a"]));
    key({ code: "KeyC", key: "C", ctrlKey: true, shiftKey: true });
    act(() => setSelection(p, ["b"]));
    key({ code: "KeyV", key: "v", ctrlKey: true });
    await vi.waitFor(() => expect(fx()).toEqual(["blur"]));
    key({ code: "KeyZ", key: "z", ctrlKey: true });
    expect(fx()).toEqual([]);
    // A copy of clips since: the paste pastes the clip.
    key({ code: "KeyC", key: "c", ctrlKey: true });
    await act(async () => undefined);
    act(() => setTime(p, 8));
    key({ code: "KeyV", key: "v", ctrlKey: true });
    await vi.waitFor(() => expect(p.session.timeline().clips).toHaveLength(3));
    expect(fx()).toEqual([]);
  });
});

describe("keyframe rows in cut mode", () => {
  it("the head's key button opens the animated clips' rows below the lane and closes them again", () => {
    const p = openEditorPage("u1:p2", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, out: 4, kf: { opacity: [{ t: 0, v: 0 }, { t: 1, v: 1 }] } }] }), () => undefined);
    view.render(<Timeline page={p} />);
    const button = () => view.host.querySelector<HTMLButtonElement>("[data-head='v1'] [data-head-btn='keys']")!;
    expect(button().textContent).toBe("◆1");
    act(() => button().click());
    expect(view.host.querySelector("[data-key-row='k:opacity']")).not.toBeNull();
    act(() => button().click());
    expect(view.host.querySelector("[data-key-row='k:opacity']")).toBeNull();
  });
});

describe("wheel scrolling in time", () => {
  // 200 clips of 2 s in a row: far longer than the view at 40 px/s, where each is 80 px wide.
  const LONG = JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: Array.from({ length: 200 }, (_, i) => ({ id: `c${i}`, trackId: "v1", at: i * 2.5, out: 2 })) });
  const longPage = (scroll: number) => {
    const p = openEditorPage("u1:long", LONG, () => undefined);
    saveCompositionView(p.session.timeline().id, { zoom: 40, scroll });
    view.render(<Timeline page={p} />);
    return p;
  };
  // The view's frames are the fake clock's: a step's frame goes by after each, unless a test holds it.
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());
  const nextFrame = () => act(() => void vi.advanceTimersToNextFrame());
  const send = (target: string, init: WheelEventInit, frame = true) => {
    act(() => void view.host.querySelector(target)!.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init })));
    if (frame) nextFrame();
  };
  const wheel = (deltaY: number, frame = true) => send("[data-lanes]", { deltaY }, frame);
  const shift = (el: HTMLElement | null) => Number(/translateX\((-?[\d.e-]+)px\)/.exec(el?.style.transform ?? "")?.[1] ?? 0);
  const scale = (el: HTMLElement | null) => Number(/scaleX\(([\d.e-]+)\)/.exec(el?.style.transform ?? "")?.[1] ?? 1);
  // Where a box in a sliding layer stands in the view, in view pixels, and how wide it shows.
  const placed = (e: HTMLElement) => {
    const slide = e.closest<HTMLElement>("[data-slide]");
    return { x: shift(slide) + scale(slide) * parseFloat(e.style.left), w: scale(slide) * parseFloat(e.style.width) };
  };
  // Where each drawn clip stands in the lane, in view pixels.
  const shown = () => new Map([...view.host.querySelectorAll<HTMLElement>("[data-track-id='v1'] [data-clip-id]")].map((e) => [e.dataset.clipId!, placed(e).x]));

  it("a step moves the lane's layer and leaves the clips that stay in view untouched", () => {
    longPage(1000);
    const before = new Map([...view.host.querySelectorAll<HTMLElement>("[data-clip-id]")].map((e) => [e.dataset.clipId!, { el: e, style: e.getAttribute("style") }]));
    const changed: string[] = [];
    const watch = new MutationObserver((list) => list.forEach((m) => m.target instanceof HTMLElement && m.target.dataset.clipId && changed.push(m.target.dataset.clipId)));
    watch.observe(view.host, { subtree: true, attributes: true });
    wheel(53);
    watch.takeRecords().forEach((m) => m.target instanceof HTMLElement && m.target.dataset.clipId && changed.push(m.target.dataset.clipId));
    watch.disconnect();
    const kept = [...view.host.querySelectorAll<HTMLElement>("[data-clip-id]")].filter((e) => before.get(e.dataset.clipId!)?.el === e);
    expect(kept.length).toBeGreaterThan(5);
    // Only the clips cut by the view's edges show another part of themselves.
    const inside = kept.filter((e) => { const x = shown().get(e.dataset.clipId!)!; return x >= 0 && x + 80 <= 500; });
    expect(inside.length).toBeGreaterThanOrEqual(4);
    for (const e of inside) expect(changed).not.toContain(e.dataset.clipId);
    for (const e of inside) expect(e.getAttribute("style")).toBe(before.get(e.dataset.clipId!)!.style);
  });

  it("near the band's edge the band grows between steps: the clips coming into view are added and those drawn stay as they were", () => {
    longPage(1000);
    const drawn = () => new Map([...view.host.querySelectorAll<HTMLElement>("[data-track-id='v1'] [data-clip-id]")].map((e) => [e.dataset.clipId!, { el: e, style: e.getAttribute("style") }]));
    const before = drawn();
    expect(before.has("c30")).toBe(false);
    wheel(500);
    wheel(300);
    act(() => void vi.advanceTimersByTime(50));
    const after = drawn();
    expect(after.has("c30")).toBe(true);
    // Those well inside both bands are the same boxes, untouched.
    for (let i = 11; i <= 24; i++) expect(after.get(`c${i}`)).toEqual(before.get(`c${i}`));
    for (const [id, left] of shown()) expect(left).toBeCloseTo(Number(id.slice(1)) * 100 - 1800, 6);
  });

  it.each([
    ["within the layer's step", 1000, 53],
    ["across the layer's step", 4090, 20],
    ["back across it", 4100, -20],
    ["far along", 15000, 300],
  ])("each clip stands at its time less the scroll, %s", (_name, from, delta) => {
    longPage(from);
    wheel(delta);
    const x = Number(view.host.querySelector<HTMLElement>("[data-timeline]")!.dataset.scrollX);
    expect(x).toBe(from + delta);
    const at = shown();
    expect(at.size).toBeGreaterThan(2);
    for (const [id, left] of at) expect(left).toBeCloseTo(Number(id.slice(1)) * 100 - x, 6);
  });

  it("a clip that reaches past the view's left edge keeps its label in view as the view moves", () => {
    const p = openEditorPage("u1:longclip", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "c0", trackId: "v1", at: 0, out: 600, name: "Длинный" }] }), () => undefined);
    saveCompositionView(p.session.timeline().id, { zoom: 40, scroll: 1000 });
    view.render(<Timeline page={p} />);
    const label = () => {
      const clip = view.host.querySelector<HTMLElement>("[data-clip-id='c0']")!;
      const el = clip.querySelector<HTMLElement>(".qn-tl__label")!;
      return placed(clip).x + parseFloat(el.style.left);
    };
    expect(label()).toBeCloseTo(4, 6);
    wheel(300);
    expect(label()).toBeCloseTo(4, 6);
  });

  const zoomWheel = (deltaY: number, target = "[data-lanes]", frame = true) => send(target, { ctrlKey: true, deltaY }, frame);
  const viewOf = () => {
    const root = view.host.querySelector<HTMLElement>("[data-timeline]")!;
    return { zoom: Number(root.dataset.zoom), x: Number(root.dataset.scrollX) };
  };

  it("a wheel's zoom scales the drawn layer, and the clips are laid out at the new zoom once the view settles", () => {
    longPage(1000);
    const styles = () => new Map([...view.host.querySelectorAll<HTMLElement>("[data-track-id='v1'] [data-clip-id]")].map((e) => [e.dataset.clipId!, e.getAttribute("style")]));
    const before = styles();
    zoomWheel(-100);
    zoomWheel(-100);
    const { zoom, x } = viewOf();
    expect(zoom).toBeGreaterThan(40 * 1.3);
    // Each step showed the clips where the new zoom has them without drawing them again.
    const during = styles();
    for (const [id, style] of during) if (before.has(id)) expect(style).toBe(before.get(id));
    const near = (at: Map<string, number>) => {
      expect(at.size).toBeGreaterThan(2);
      // The view's figures are rounded: within a pixel.
      for (const [id, left] of at) expect(Math.abs(left - (Number(id.slice(1)) * 2.5 * zoom - x))).toBeLessThan(1);
    };
    near(shown());
    act(() => void vi.advanceTimersByTime(1000));
    // Settled: the boxes carry the zoom themselves and the layer only moves.
    const slide = view.host.querySelector<HTMLElement>("[data-track-id='v1'] [data-slide]")!;
    expect(slide.style.transform).not.toContain("scale");
    const clip = view.host.querySelector<HTMLElement>("[data-track-id='v1'] [data-clip-id]")!;
    expect(parseFloat(clip.style.width)).toBeCloseTo(2 * zoom, 1);
    near(shown());
  });

  it("steps that come within one frame are drawn together as the next frame begins, the first at once", () => {
    longPage(1000);
    wheel(50, false);
    expect(viewOf().x).toBe(1050);
    wheel(50, false);
    zoomWheel(-100, "[data-lanes]", false);
    expect(viewOf()).toEqual({ zoom: 40, x: 1050 });
    nextFrame();
    // Both, the zoom about the pointer from the scroll the step before asked for.
    const { zoom, x } = viewOf();
    expect(zoom).toBeCloseTo(40 * 1.18, 2);
    expect(x).toBe(Math.round((1100 / 40) * zoom));
    for (const [id, left] of shown()) expect(Math.abs(left - (Number(id.slice(1)) * 2.5 * zoom - x))).toBeLessThan(1);
  });

  it("a zoom by key is laid out at once", () => {
    longPage(1000);
    act(() => void view.host.querySelector<HTMLElement>("[data-timeline]")!.focus());
    key({ key: "=", code: "Equal" });
    const { zoom, x } = viewOf();
    expect(zoom).toBeGreaterThan(40);
    expect(view.host.querySelector<HTMLElement>("[data-track-id='v1'] [data-slide]")!.style.transform).not.toContain("scale");
    for (const [id, left] of shown()) expect(Math.abs(left - (Number(id.slice(1)) * 2.5 * zoom - x))).toBeLessThan(1);
  });

  it("composition mode: a step in time leaves the layer bars as drawn and shows each at its time less the scroll; Ctrl+wheel zooms", () => {
    patchUiPrefs({ editTlMode: "fx" });
    longPage(1000);
    const bars = () => [...view.host.querySelectorAll<HTMLElement>("[data-layer-bar]")];
    expect(bars().length).toBeGreaterThan(3);
    const before = new Map(bars().map((e) => [e.dataset.layerBar!, { el: e, style: e.getAttribute("style") }]));
    send(".qn-fx__body", { deltaX: 60 });
    expect(viewOf().x).toBe(1060);
    for (const e of bars()) {
      const was = before.get(e.dataset.layerBar!);
      if (was) expect(was.el === e && was.style === e.getAttribute("style")).toBe(true);
    }
    const check = () => {
      const { zoom, x } = viewOf();
      for (const e of bars()) {
        const at = Number(e.dataset.layerBar!.slice(1)) * 2.5;
        expect(Math.abs(placed(e).x - (at * zoom - x))).toBeLessThan(1);
        expect(placed(e).w).toBeCloseTo(2 * zoom, 1);
      }
    };
    check();
    zoomWheel(-100, "[data-layer-bar]");
    expect(viewOf().zoom).toBeGreaterThan(40 * 1.1);
    check();
  });

  it("composition mode: a step across the layers moves the bars as one and draws only those that come into view", () => {
    patchUiPrefs({ editTlMode: "fx" });
    longPage(1000);
    const bars = () => new Map([...view.host.querySelectorAll<HTMLElement>("[data-layer-bar]")].map((e) => [e.dataset.layerBar!, { el: e, style: e.getAttribute("style") }]));
    const before = bars();
    expect(before.has("c0")).toBe(true);
    send(".qn-fx__body", { deltaY: 240 });
    const after = bars();
    expect(after.has("c25")).toBe(true);
    let kept = 0;
    for (const [id, was] of before) if (after.has(id)) (kept += 1, expect(after.get(id)).toEqual(was));
    expect(kept).toBeGreaterThan(5);
    // The stack itself scrolls; the bars' layer stays at its page.
    expect(view.host.querySelector<HTMLElement>("[data-fx-stack]")!.scrollTop).toBe(240);
    expect(view.host.querySelector<HTMLElement>(".qn-fx__barrows")!.style.transform).toBe("translateY(0px)");
  });
});
