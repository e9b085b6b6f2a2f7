// @vitest-environment jsdom
// Layer rows in composition mode: a switch dragged across rows, the name
// column's width.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { Timeline } from "./Timeline";
import { setPlayState } from "../viewer/viewerState";
import { publishTime } from "../../media/viewer/timeStore";

const view = mountRoot();
beforeEach(() => patchUiPrefs({ editTlMode: "fx", editAeCols: {} }));
afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut", editAeCols: {} })));

const PROJECT = JSON.stringify({
  fps: 25,
  tracks: [{ id: "v1", kind: "video" }],
  clips: ["a", "b", "c", "d"].map((id, i) => ({ id, trackId: "v1", at: i, out: 1, z: i, hidden: id === "c" })),
});

const pointer = (target: EventTarget, type: string, x = 0) => act(() => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: 5, button: 0 })));
const sw = (id: string, field: string) => document.querySelector(`[data-layer-row='${id}'] [data-sw='${field}']`)!;

describe("layer rows", () => {
  it("a switch pressed and dragged across rows gives them all the first one's new state, as one undo step", () => {
    const page = openEditorPage("u:fx", PROJECT, () => undefined);
    view.render(<Timeline page={page} />);
    const hidden = () => page.session.timeline().clips.map((c) => [c.id, !!c.hidden]);
    pointer(sw("a", "hidden"), "pointerdown");
    // The row's own hidden state does not matter: each takes the first one's new state.
    for (const id of ["b", "c"]) pointer(sw(id, "hidden"), "pointerover");
    // Another switch kind passed over is not taken.
    pointer(sw("d", "muted"), "pointerover");
    pointer(window, "pointerup");
    expect(hidden()).toEqual([["a", true], ["b", true], ["c", true], ["d", false]]);
    expect(page.session.timeline().clips.every((c) => !c.muted)).toBe(true);
    act(() => page.session.undo());
    expect(hidden()).toEqual([["a", false], ["b", false], ["c", true], ["d", false]]);
    // After the release passing over a switch does nothing.
    pointer(sw("b", "hidden"), "pointerover");
    expect(hidden()[1]).toEqual(["b", false]);
  });

  it("the name column is resized by its grip within 160…900 px and the width is kept", () => {
    const page = openEditorPage("u:fx2", PROJECT, () => undefined);
    view.render(<Timeline page={page} />);
    const name = () => document.querySelector<HTMLElement>("[data-layer-row='a'] .qn-fx__name")!.style.width;
    expect(name()).toBe("180px");
    for (const [dx, want] of [
      [60, 240],
      [-400, 160],
      [2000, 900],
    ] as const) {
      pointer(document.querySelector("[data-layer-row='a'] [data-name-grip]")!, "pointerdown", 500);
      pointer(window, "pointermove", 500 + dx);
      expect(name()).toBe(`${want}px`);
      pointer(window, "pointerup", 500 + dx);
      expect((getUiPrefs().editAeCols as { w: { name: number } }).w.name).toBe(want);
    }
  });
});

describe("the large time code", () => {
  it("reads the played time while the viewer plays, as the transport does, and the playhead once stopped", () => {
    const page = openEditorPage("u:fx3", PROJECT, () => undefined);
    view.render(<Timeline page={page} />);
    const main = () => document.querySelector(".qn-curtime__main")!.textContent;
    expect(main()).toBe("00:00:00:00");
    act(() => setPlayState(page, { playing: true, rate: 1 }));
    act(() => publishTime(3.04));
    expect(main()).toBe("00:00:03:01");
    act(() => setPlayState(page, { playing: false, rate: 1 }));
    expect(main()).toBe("00:00:03:01");
  });
});

describe("the layer stack scrolled by the browser", () => {
  // 2 000 layers of 24 px: the stack is 48 000 px tall and a screenful of rows is drawn.
  const MANY = JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: Array.from({ length: 2000 }, (_, i) => ({ id: `c${i}`, trackId: "v1", at: i % 50, out: 1 })) });
  const ROW = 24;
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());
  // Unmounted while the clock is still fake, so that no timer of the view runs after the test.
  afterEach(() => view.render(<div />));
  const stack = () => document.querySelector<HTMLElement>("[data-fx-stack]")!;
  const rowTops = (sel: string, attr: string) => new Map([...document.querySelectorAll<HTMLElement>(sel)].map((e) => [e.getAttribute(attr)!, parseFloat(e.style.top)]));
  const scrollTo = (y: number) =>
    act(() => {
      stack().scrollTop = y;
      stack().dispatchEvent(new Event("scroll"));
    });
  const open = (key: string) => {
    const page = openEditorPage(key, MANY, () => undefined);
    view.render(<Timeline page={page} />);
    act(() => void vi.advanceTimersByTime(1000));
    return page;
  };

  it("draws the rows and bars that cover the view after each jump, at once, and no more than a screenful", () => {
    open("u:stack");
    const viewH = 200;
    for (const y of [100, 400, 1400, 24000, 47000, 0]) {
      scrollTo(y);
      expect(document.querySelector<HTMLElement>("[data-timeline]")!.dataset.scrollY).toBe(String(y));
      const rows = rowTops("[data-layer-row]", "data-layer-row");
      const bars = new Set([...document.querySelectorAll("[data-layer-bar]")].map((e) => e.getAttribute("data-layer-bar")));
      const at = new Map([...rows].map(([id, top]) => [top, id]));
      for (let top = Math.floor(y / ROW) * ROW; top < y + viewH; top += ROW) {
        const id = at.get(top);
        expect(id, `row at ${top} seen from ${y}`).toBeDefined();
        expect(bars.has(id!), `bar at ${top} seen from ${y}`).toBe(true);
      }
      expect(rows.size).toBeLessThan(60);
    }
  });

  it("a wheel step and a remembered position move the stack; a touchpad scrolls both ways", () => {
    const page = open("u:stack2");
    const root = () => document.querySelector<HTMLElement>("[data-timeline]")!.dataset;
    act(() => void stack().dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: 120 })));
    act(() => void vi.advanceTimersToNextFrame());
    expect([stack().scrollTop, root().scrollY]).toEqual([120, "120"]);
    const x0 = Number(root().scrollX);
    act(() => void stack().dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaX: 30, deltaY: 48 })));
    act(() => void vi.advanceTimersToNextFrame());
    expect([stack().scrollTop, Number(root().scrollX) - x0]).toEqual([168, 30]);
    // Back to the composition later: the stack opens where it was left.
    act(() => void vi.advanceTimersByTime(1000));
    view.render(<div />);
    view.render(<Timeline page={page} />);
    act(() => void vi.advanceTimersByTime(1000));
    expect(stack().scrollTop).toBe(168);
  });
});
