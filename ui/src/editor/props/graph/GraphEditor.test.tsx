// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import type { ClipPatch } from "../../../montage/params/clipparams";
import { normalizeKeys, type KeyKind } from "../../../montage/params/keyframes";
import { GraphEditor } from "./GraphEditor";
import type { GraphHost, GraphKind } from "./host";

const view = mountRoot();
const STRIP = 14;

const clipWith = (kind: KeyKind): TimelineClip => ({
  id: "c",
  at: 0,
  in: 0,
  out: 4,
  kf: { x: normalizeKeys([[0, 0], [1, 10], [2, 0]].map(([t, v]) => ({ t, v, ki: kind })))! },
});

function Harness({ initial, kind = "value", selected = [], onPatch, scaleMode = "space", extra = {} }: { initial: TimelineClip; kind?: GraphKind; selected?: string[]; onPatch: (id: string, p: ClipPatch) => void; scaleMode?: "space" | "point"; extra?: Partial<GraphHost> }) {
  const [clip, setClip] = useState(initial);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set(selected));
  const host: GraphHost = {
    rows: [{ clip, param: "x", label: "Позиция X", colour: "#7A8FD4" }],
    kind,
    pxPerSecond: 100,
    startTime: 0,
    playhead: 1.5,
    snapping: true,
    snapTargets: () => [1.5],
    selection,
    setSelection,
    scaleMode,
    onPatch: (id, p) => {
      onPatch(id, p);
      setClip((c) => ({ ...c, ...p }));
    },
    onSeek: () => {},
    ...extra,
  };
  return (
    <div data-selection={[...selection].join(",")}>
      <GraphEditor host={host} width={400} height={200 + STRIP} />
    </div>
  );
}

const keyEl = (i: number) => view.host.querySelector(`.qn-graph-key[data-index="${i}"]`) as SVGRectElement;
const handleEl = (i: number, side: string) => view.host.querySelector(`circle[data-index="${i}"][data-side="${side}"]`) as SVGCircleElement;
const centre = (el: Element) => {
  const x = Number(el.getAttribute("x") ?? el.getAttribute("cx"));
  const y = Number(el.getAttribute("y") ?? el.getAttribute("cy"));
  return el.tagName === "rect" ? { x: x + 4, y: y + 4 } : { x, y };
};
const mouse = (target: EventTarget, type: string, x: number, y: number, extra: MouseEventInit = {}) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y + STRIP, button: 0, ...extra })));
const press = (key: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
const svg = () => view.host.querySelector("svg")!;

describe("GraphEditor", () => {
  it("drags a key, snapping to the playhead, and the selection follows it", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={clipWith("lin")} onPatch={onPatch} />);
    const k = centre(keyEl(1));
    mouse(keyEl(1), "mousedown", k.x, k.y);
    mouse(window, "mousemove", k.x + 47, k.y);
    mouse(window, "mouseup", k.x + 47, k.y);
    expect(onPatch.mock.lastCall![1].kf.x.map((key: { t: number; v: number }) => [key.t, key.v])).toEqual([[0, 0], [1.5, 10], [2, 0]]);
    expect(view.host.firstElementChild!.getAttribute("data-selection")).toBe("c|x|1.5");
  });

  it("drags a handle with the opposite one aligned; Ctrl makes a corner", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={clipWith("bez")} onPatch={onPatch} />);
    const h = centre(handleEl(1, "out"));
    mouse(handleEl(1, "out"), "mousedown", h.x, h.y);
    mouse(window, "mousemove", h.x, h.y - 30);
    mouse(window, "mouseup", h.x, h.y - 30);
    const aligned = onPatch.mock.lastCall![1].kf.x[1];
    expect(aligned.ki).toBe("bez");
    expect(aligned.eo[1]).not.toBe(0);
    expect(aligned.ei[1]).not.toBe(1);

    const h2 = centre(handleEl(1, "out"));
    const before = onPatch.mock.lastCall![1].kf.x[1].ei;
    mouse(handleEl(1, "out"), "mousedown", h2.x, h2.y, { ctrlKey: true });
    mouse(window, "mousemove", h2.x, h2.y + 20, { ctrlKey: true });
    mouse(window, "mouseup", h2.x, h2.y + 20, { ctrlKey: true });
    expect(onPatch.mock.lastCall![1].kf.x[1].ei).toEqual(before);
  });

  it.each([
    ["G", "keys"],
    ["S", "keys"],
    ["R", "handles"],
  ])("%s previews on the %s and Escape restores the start", (op, what) => {
    const onPatch = vi.fn();
    view.render(<Harness initial={clipWith("bez")} selected={["c|x|1", "c|x|2"]} onPatch={onPatch} />);
    const snapshot = () => (what === "keys" ? [keyEl(1), keyEl(2)].map((el) => el.getAttribute("x")) : [handleEl(1, "out"), handleEl(1, "in")].map((el) => `${el.getAttribute("cx")},${el.getAttribute("cy")}`));
    const start = snapshot();
    mouse(svg(), "mouseover", 300, 100);
    mouse(svg(), "mousemove", 300, 60);
    press(op);
    expect(svg().getAttribute("data-modal")).toBe(op);
    mouse(window, "mousemove", 360, 20);
    expect(snapshot()).not.toEqual(start);
    press("Escape");
    expect(snapshot()).toEqual(start);
    expect(svg().getAttribute("data-modal")).toBeNull();
    expect(onPatch).not.toHaveBeenCalled();
  });

  it("G then Enter commits the moved keys", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={clipWith("lin")} selected={["c|x|2"]} onPatch={onPatch} />);
    mouse(svg(), "mouseover", 200, 100);
    mouse(svg(), "mousemove", 200, 100);
    press("g");
    mouse(window, "mousemove", 250, 100);
    press("Enter");
    expect(onPatch.mock.lastCall![1].kf.x.map((k: { t: number }) => k.t)).toEqual([0, 1, 2.5]);
    expect(view.host.firstElementChild!.getAttribute("data-selection")).toBe("c|x|2.5");
  });

  it("draws a flat speed graph of equal values on a zero line", () => {
    const flat: TimelineClip = { id: "c", at: 0, in: 0, out: 4, kf: { x: normalizeKeys([{ t: 0, v: 5, ki: "lin" }, { t: 2, v: 5, ki: "lin" }])! } };
    view.render(<Harness initial={flat} kind="speed" onPatch={() => {}} />);
    const labels = [...view.host.querySelectorAll(".qn-graph-grid text")].map((el) => Number(el.textContent));
    expect(Math.min(...labels)).toBeGreaterThanOrEqual(-0.5);
    expect(Math.max(...labels)).toBeLessThanOrEqual(0.5);
    expect(view.host.querySelector(".qn-graph-zero")).not.toBeNull();
    expect(view.host.querySelector("title")!.textContent).toBe("Тяни — плейхед");
  });

  it("a rectangle on empty space selects the keys inside; Shift adds to the selection", () => {
    view.render(<Harness initial={clipWith("lin")} selected={["c|x|0"]} onPatch={() => {}} />);
    const k1 = centre(keyEl(1));
    const k2 = centre(keyEl(2));
    const sel = () => view.host.firstElementChild!.getAttribute("data-selection");
    mouse(svg(), "mousedown", k1.x - 20, Math.min(k1.y, k2.y) - 10);
    mouse(window, "mousemove", k2.x + 1, Math.max(k1.y, k2.y) + 1);
    expect(view.host.querySelector(".qn-graph-box")).not.toBeNull();
    mouse(window, "mouseup", k2.x + 1, Math.max(k1.y, k2.y) + 1);
    expect(sel()).toBe("c|x|1,c|x|2");
    const k0 = centre(keyEl(0));
    mouse(svg(), "mousedown", k0.x + 3, k0.y + 3, { shiftKey: true });
    mouse(window, "mouseup", k0.x - 3, k0.y - 3, { shiftKey: true });
    expect(sel()!.split(",").sort()).toEqual(["c|x|0", "c|x|1", "c|x|2"]);
  });

  it("double click switches a key between linear and Bézier; Delete with a handle selected resets its key", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={clipWith("lin")} selected={["c|x|1"]} onPatch={onPatch} />);
    act(() => void keyEl(1).dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(onPatch.mock.lastCall![1].kf.x[1].ki).toBe("bez");
    const h = centre(handleEl(1, "out"));
    mouse(handleEl(1, "out"), "mousedown", h.x, h.y, { ctrlKey: true });
    mouse(window, "mousemove", h.x + 10, h.y - 40, { ctrlKey: true });
    mouse(window, "mouseup", h.x + 10, h.y - 40, { ctrlKey: true });
    expect(onPatch.mock.lastCall![1].kf.x[1].eo).not.toEqual([0.333, 0]);
    expect(handleEl(1, "out").dataset.selected).toBe("");
    expect(view.host.firstElementChild!.getAttribute("data-selection")).toBe("");
    mouse(svg(), "mouseover", 10, 10);
    press("Delete");
    expect(onPatch.mock.lastCall![1].kf.x[1]).toMatchObject({ ki: "bez", eo: [0.333, 0], ei: [0.667, 1] });
  });

  it("a wheel step zooms the value range around the pointer", () => {
    view.render(<Harness initial={clipWith("lin")} onPatch={() => {}} />);
    const labels = () => [...view.host.querySelectorAll(".qn-graph-grid text")].map((el) => Number(el.textContent));
    const before = labels();
    act(() => void svg().dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 100, clientX: 100, clientY: 100 + STRIP })));
    const after = labels();
    expect(after[4]! - after[0]!).toBeGreaterThan(before[4]! - before[0]!);
  });

  it("right click opens the key menu on a key and the curve menu near a curve", () => {
    const onKeyMenu = vi.fn();
    const onCurveMenu = vi.fn();
    view.render(<Harness initial={clipWith("lin")} selected={["c|x|1", "c|x|2"]} onPatch={() => {}} extra={{ onKeyMenu, onCurveMenu }} />);
    const k = centre(keyEl(2));
    mouse(svg(), "contextmenu", k.x + 3, k.y + 3, { button: 2 });
    expect([...onKeyMenu.mock.lastCall![0]]).toEqual(["c|x|1", "c|x|2"]);
    const k0 = centre(keyEl(0));
    mouse(svg(), "contextmenu", k0.x + 50, k0.y + 5, { button: 2 });
    expect(onCurveMenu.mock.lastCall![0].param).toBe("x");
  });

  it("Ctrl + middle-button drag zooms time by e^(dx/260), each call the step since the last", () => {
    const onZoomTime = vi.fn();
    view.render(<Harness initial={clipWith("lin")} onPatch={() => {}} extra={{ onZoomTime }} />);
    mouse(svg(), "mousedown", 100, 100, { button: 1, ctrlKey: true });
    mouse(window, "mousemove", 360, 120, { ctrlKey: true });
    const [factor, height] = onZoomTime.mock.lastCall!;
    expect(factor).toBeCloseTo(Math.E, 9);
    expect(height).toBe(234);
    mouse(window, "mousemove", 230, 130, { ctrlKey: true });
    expect(onZoomTime.mock.lastCall![0]).toBeCloseTo(Math.exp(-0.5), 9);
    expect(onZoomTime.mock.lastCall![1]).toBe(244);
    mouse(window, "mouseup", 230, 130);
  });

  it("G on a selected handle moves only it, Shift locking the dominant axis; Ctrl frees it from its partner", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={clipWith("bez")} onPatch={onPatch} />);
    const h = centre(handleEl(1, "out"));
    mouse(handleEl(1, "out"), "mousedown", h.x, h.y);
    mouse(window, "mouseup", h.x, h.y);
    mouse(svg(), "mouseover", 200, 100);
    mouse(svg(), "mousemove", 200, 100);
    press("g");
    mouse(window, "mousemove", 230, 60, { shiftKey: true });
    press("Enter");
    const shifted = onPatch.mock.lastCall![1].kf.x[1];
    // Vertical dominated: the time fraction stays, the value fraction moves.
    expect(shifted.eo[0]).toBeCloseTo(0.333, 9);
    expect(shifted.eo[1]).not.toBe(0);
    expect(shifted.ei[1]).not.toBe(1);
    const before = shifted.ei;
    mouse(svg(), "mousemove", 200, 100);
    press("g");
    mouse(window, "mousemove", 200, 130, { ctrlKey: true });
    press("Enter");
    expect(onPatch.mock.lastCall![1].kf.x[1].ei).toEqual(before);
  });

  it("a rectangle selects handles inside it as well as keys", () => {
    view.render(<Harness initial={clipWith("bez")} onPatch={() => {}} />);
    const h = centre(handleEl(1, "out"));
    mouse(svg(), "mousedown", h.x - 5, h.y - 5);
    mouse(window, "mouseup", h.x + 5, h.y + 5);
    expect(handleEl(1, "out").dataset.selected).toBe("");
    expect(handleEl(1, "in").dataset.selected).toBeUndefined();
  });

  it("in the speed graph a handle's horizontal drag sets its influence, Shift keeping the speed; a key drag sets its speed", () => {
    const onPatch = vi.fn();
    const rising: TimelineClip = { id: "c", at: 0, in: 0, out: 4, kf: { x: normalizeKeys([[0, 0], [1, 10], [2, 30]].map(([t, v]) => ({ t, v, ki: "bez" })))! } };
    view.render(<Harness initial={rising} kind="speed" onPatch={onPatch} />);
    const h = centre(handleEl(1, "out"));
    mouse(handleEl(1, "out"), "mousedown", h.x, h.y, { shiftKey: true });
    mouse(window, "mousemove", 100 + 60, h.y, { shiftKey: true });
    mouse(window, "mouseup", 100 + 60, h.y, { shiftKey: true });
    const k = onPatch.mock.lastCall![1].kf.x[1];
    expect(k.eo[0]).toBeCloseTo(0.6, 6);
    // Flat handle kept flat: the speed stayed 0.
    expect(k.eo[1]).toBeCloseTo(0, 9);
    expect(k.ei).toEqual([0.667, 1]);

    const key = centre(keyEl(1));
    mouse(keyEl(1), "mousedown", key.x, key.y);
    mouse(window, "mousemove", key.x + 30, key.y - 40);
    mouse(window, "mouseup", key.x + 30, key.y - 40);
    const sped = onPatch.mock.lastCall![1].kf.x;
    expect(sped.map((x: { t: number }) => x.t)).toEqual([0, 1, 2]);
    expect(sped[1].eo[1]).toBeGreaterThan(0);
  });
});
