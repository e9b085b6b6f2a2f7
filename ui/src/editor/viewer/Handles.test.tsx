// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { normalizeComposition, type Composition } from "../../montage";
import { Handles } from "./Handles";

const view = mountRoot();

// A 200 × 100 solid filling the frame, shown at one screen pixel per composition pixel.
const comp = normalizeComposition(
  { id: "c", w: 200, h: 100, fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "a", trackId: "v1", at: 0, in: 0, out: 4, gen: { type: "solid" } }] },
  0,
) as Composition;

const fire = (target: EventTarget, type: string, x: number, y: number) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y })));

describe("the frame body under the viewer's tools", () => {
  it.each([
    [null, ["x", "y"]],
    ["rotate", ["rot"]],
    ["anchor", ["ax", "ay"]],
  ] as const)("with the %s tool a drag of the body changes %j", (tool, fields) => {
    const onChange = vi.fn();
    view.render(
      <Handles comp={comp} time={1} k={1} selection={["a"]} link anchorComp bodyTool={tool} onChange={onChange} onText={() => {}} onGestureStart={() => {}} />,
    );
    const body = view.host.querySelector("[data-frame-body]")!;
    // From right of the centre (100, 50) to below it: a move, a quarter turn, or an anchor shift.
    fire(body, "pointerdown", 150, 50);
    fire(window, "pointermove", 100, 120);
    fire(window, "pointerup", 100, 120);
    const [id, patch] = onChange.mock.lastCall!;
    expect(id).toBe("a");
    expect(Object.keys(patch).sort()).toEqual([...fields]);
  });
});
