// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setSelection, type EditorPage } from "../../editorPages";
import { colourProbes } from "../../viewer/viewerState";
import { compPoint, INFO_SAMPLE_MS, InfoPanel } from "./InfoPanel";

afterEach(() => {
  resetEditorPagesForTests();
  colourProbes.clear();
  vi.useRealTimers();
});
const view = mountRoot();

const CONTENT = JSON.stringify({ v: 3, timelines: [{ id: "c1", fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, in: 0, out: 2, name: "Фон", gen: { type: "solid" } }] }], activeId: "c1" });

/** A stand-in for a viewer's stage and frame, drawn at half size 10 px from the window's corner. */
function stageIn(page: EditorPage, wrapper: string): HTMLElement {
  const root = document.createElement("div");
  root.dataset.editor = page.key;
  root.innerHTML = `<div class="${wrapper}"><div class="qn-viewer__stage"><div class="qn-viewer__frame"><i data-overlay></i></div></div></div>`;
  view.host.append(root);
  const frame = root.querySelector<HTMLElement>(".qn-viewer__frame")!;
  frame.getBoundingClientRect = () => ({ left: 10, top: 10, width: 960, height: 540, right: 970, bottom: 550, x: 10, y: 10, toJSON: () => ({}) });
  return root.querySelector<HTMLElement>("[data-overlay]")!;
}

function mount() {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  const page = openEditorPage("u:p", CONTENT, () => undefined);
  view.render(<InfoPanel page={page} />);
  const asked: [number, number][] = [];
  // The frame's colour at a point: red from x, green from y, over a fixed blue and alpha.
  colourProbes.set(page.key, { current: (x, y) => (asked.push([x, y]), x < 1920 && y < 1080 && x >= 0 && y >= 0 ? [Math.floor(x) % 256, Math.floor(y) % 256, 7, 255] : null) });
  const move = (target: EventTarget, x: number, y: number) => act(() => void target.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: x, clientY: y })));
  const cells = () => ["R", "G", "B", "A", "X", "Y"].map((k) => view.host.querySelector(`[data-info="${k}"]`)!.textContent).join(" ");
  return { page, asked, move, cells, over: stageIn(page, "qn-editor-viewer") };
}
type Mounted = ReturnType<typeof mount>;

describe("the info panel", () => {
  it.each([
    // pointer, frame rect drawn at half size → composition pixels
    [{ x: 110, y: 60 }, { left: 10, top: 10, width: 960, height: 540 }, { x: 200, y: 100 }],
    [{ x: 10, y: 10 }, { left: 10, top: 10, width: 960, height: 540 }, { x: 0, y: 0 }],
    [{ x: 10.75, y: 10.25 }, { left: 10, top: 10, width: 960, height: 540 }, { x: 1.5, y: 0.5 }],
    [{ x: 0, y: 0 }, { left: 0, top: 0, width: 0, height: 0 }, null],
  ])("the pointer at %j over %j", (p, rect, want) => expect(compPoint(p.x, p.y, rect, 1920, 1080)).toEqual(want));

  it("shows dashes without a sample and the selected layer's name, else a hint", () => {
    const content = JSON.stringify({ v: 3, timelines: [{ id: "c1", fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, in: 0, out: 2, name: "Фон", gen: { type: "solid" } }] }], activeId: "c1" });
    const page = openEditorPage("u:p", content, () => undefined);
    view.render(<InfoPanel page={page} />);
    const text = (k: string) => view.host.querySelector(`[data-info="${k}"]`)!;
    expect(text("R").textContent).toBe("R: —");
    expect(text("X").textContent).toBe("X: —");
    expect(text("name").getAttribute("title")).toBe("Выделите клип на таймлайне — здесь появятся его свойства.");
    act(() => setSelection(page, ["k"]));
    expect(text("name").textContent).toBe("Фон");
  });

  it("shows the colour the composition viewer reads at the pixel under the pointer and the rounded position", () => {
    const m = mount();
    const over = m.over;
    // 110.7, 60.3 on a half-size frame at 10, 10: composition 201.4, 100.6.
    m.move(over, 110.7, 60.3);
    expect(m.asked.at(-1)![0]).toBeCloseTo(201.4, 9);
    expect(m.asked.at(-1)![1]).toBeCloseTo(100.6, 9);
    expect(m.cells()).toBe("R: 201 G: 100 B: 7 A: 255 X: 201 Y: 101");
    // Over the stage but off the frame: the position is shown, the channels are not.
    vi.advanceTimersByTime(INFO_SAMPLE_MS);
    m.move(over, 5, 20);
    expect(m.cells()).toBe("R: — G: — B: — A: — X: -10 Y: 20");
  });

  it.each([
    ["over the layer panel's viewer", (m: Mounted) => m.move(stageIn(m.page, "qn-aelayer__viewer"), 110, 60)],
    ["over somewhere else in the window", (m: Mounted) => m.move(document.body, 110, 60)],
    ["out of the window, the last move on the viewer", (m: Mounted) => act(() => void m.over.dispatchEvent(new MouseEvent("pointerout", { bubbles: true, relatedTarget: null })))],
  ])("shows dashes for a pointer %s", (_, then) => {
    const m = mount();
    m.move(m.over, 110, 60);
    vi.advanceTimersByTime(INFO_SAMPLE_MS);
    then(m);
    expect(m.cells()).toBe("R: — G: — B: — A: — X: — Y: —");
  });

  it("samples at most every 60 ms while the pointer moves and takes where it came to rest", () => {
    const m = mount();
    const over = m.over;
    m.move(over, 110, 60);
    vi.advanceTimersByTime(20);
    m.move(over, 120, 60);
    m.move(over, 130, 70);
    expect(m.asked).toHaveLength(1);
    expect(m.cells()).toBe("R: 200 G: 100 B: 7 A: 255 X: 200 Y: 100");
    act(() => void vi.advanceTimersByTime(INFO_SAMPLE_MS - 20));
    expect(m.asked).toHaveLength(2);
    expect(m.cells()).toBe("R: 240 G: 120 B: 7 A: 255 X: 240 Y: 120");
    act(() => void vi.advanceTimersByTime(10 * INFO_SAMPLE_MS));
    expect(m.asked).toHaveLength(2);
  });
});
