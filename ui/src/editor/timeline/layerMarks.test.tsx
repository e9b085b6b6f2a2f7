// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { patchUiPrefs } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { normalizeKeys } from "../../montage/params/keyframes";
import { moveNestedMark, nestedMarks } from "./layerMarks";
import { Timeline } from "./Timeline";

const view = mountRoot();
afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut" })));

// The host clip at 2 s plays the nested composition from 1 s; inside, a layer
// starting at 0.5 s has a mark at its source 1 s (nested 1.5 s, host 2.5 s)
// bound to x with keys at 0, 1 and 2.
const inner = { id: "in", trackId: "w1", at: 0.5, out: 4, x: 0, kf: { x: normalizeKeys([[0, 0], [1, 10], [2, 0]].map(([t, v]) => ({ t, v, ki: "lin" }))) }, marks: [{ id: "m", u: 1, name: "Удар", bind: ["x"] }] };
const TEXT = JSON.stringify({
  v: 3,
  activeId: "root",
  sources: [{ id: "sc", kind: "comp", compId: "nest", name: "Вложенная", duration: 6, hasVideo: true }],
  timelines: [
    { id: "root", name: "Главная", fps: 25, tracks: [{ id: "v1" }, { id: "a1", kind: "audio" }], clips: [{ id: "host", trackId: "v1", sourceId: "sc", at: 2, in: 1, out: 4, marks: [{ id: "h", u: 2, name: "Свой" }] }] },
    { id: "nest", name: "Вложенная", fps: 25, tracks: [{ id: "w1" }], clips: [inner] },
  ],
});

const innerOf = (page: ReturnType<typeof openEditorPage>) => page.session.project().timelines.find((c) => c.id === "nest")!.clips[0]!;

describe("layer marks inside a nested composition", () => {
  it("are placed through the inner layer's and the host clip's timing, and a move re-times the bound keys inside", () => {
    const page = openEditorPage("u:nm", TEXT, () => undefined);
    const tl = page.session.timeline();
    const host = tl.clips.find((c) => c.id === "host")!;
    const [mark] = nestedMarks(page.session.project(), tl, host, 6);
    expect(mark).toMatchObject({ compId: "nest", clipId: "in", t: 2.5 });
    expect(mark!.label).toContain("Удар");
    // Outside the host's span nothing is drawn.
    expect(nestedMarks(page.session.project(), tl, { ...host, out: 0.2 }, 2.2)).toEqual([]);
    const moved = moveNestedMark(page.session.project(), { compId: "nest", clipId: "in", markId: "m" }, host, 3);
    const c = moved.timelines.find((x) => x.id === "nest")!.clips[0]!;
    expect(c.marks![0]!.u).toBeCloseTo(1.5, 6);
    expect(c.kf!.x!.map((k) => k.t)).toEqual([0, 1.5, 2]);
    // Dragged past the last bound key it stops 1/240 s short of it.
    const far = moveNestedMark(page.session.project(), { compId: "nest", clipId: "in", markId: "m" }, host, 5);
    expect(far.timelines.find((x) => x.id === "nest")!.clips[0]!.marks![0]!.u).toBeCloseTo(2 - 1 / 240, 6);
  });

  it.each(["cut", "fx"] as const)("are drawn on the host clip (%s mode) and dragged there as one undo step", (mode) => {
    patchUiPrefs({ editTlMode: mode });
    const page = openEditorPage("u:nm2", TEXT, () => undefined);
    view.render(<Timeline page={page} />);
    expect(view.host.querySelector("[data-timeline]")!.getAttribute("data-mode")).toBe(mode);
    const el = view.host.querySelector<HTMLElement>("[data-nested-mark='nest|in|m']")!;
    expect(el.title).toContain("Внутри композиции · Удар");
    const zoom = Number(view.host.querySelector("[data-timeline]")!.getAttribute("data-zoom"));
    const scroll = Number(view.host.querySelector("[data-timeline]")!.getAttribute("data-scroll-x"));
    const x = (t: number) => t * zoom - scroll;
    act(() => void el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, clientX: x(2.5), clientY: 5, button: 0 })));
    act(() => void window.dispatchEvent(new PointerEvent("pointermove", { clientX: x(2.8), clientY: 5 })));
    act(() => void window.dispatchEvent(new PointerEvent("pointermove", { clientX: x(3), clientY: 5 })));
    act(() => void window.dispatchEvent(new PointerEvent("pointerup", { clientX: x(3), clientY: 5 })));
    expect(innerOf(page).marks![0]!.u).toBeCloseTo(1.5, 2);
    act(() => page.session.undo());
    expect(innerOf(page).marks![0]!.u).toBe(1);
    // The clip's own mark (at 3 s) moves on its own clock.
    const own = view.host.querySelector<HTMLElement>("[data-mark='h']")!;
    act(() => void own.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, clientX: x(3), clientY: 5, button: 0 })));
    act(() => void window.dispatchEvent(new PointerEvent("pointermove", { clientX: x(3.5), clientY: 5 })));
    act(() => void window.dispatchEvent(new PointerEvent("pointerup", { clientX: x(3.5), clientY: 5 })));
    expect(page.session.timeline().clips[0]!.marks![0]!.u).toBeCloseTo(2.5, 2);
    expect(innerOf(page).marks![0]!.u).toBe(1);
  });
});
