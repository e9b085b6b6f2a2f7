// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import type { ClipPatch } from "../../../montage/params/clipparams";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { KeyLane } from "./KeyLane";

const view = mountRoot();
const lin = (...times: number[]) => normalizeKeys(times.map((t) => ({ t, v: t, ki: "lin" })))!;

function Harness({ initial, row, onPatch }: { initial: TimelineClip; row: string; onPatch: (id: string, p: ClipPatch) => void }) {
  const [clip, setClip] = useState(initial);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  return (
    <div data-selection={[...selection].sort().join(",")}>
      <KeyLane
        clip={clip}
        row={row}
        width={600}
        pxPerSecond={100}
        startTime={0}
        selection={selection}
        setSelection={setSelection}
        snapping
        snapTargets={() => [2.5]}
        onPatch={(id, p) => {
          onPatch(id, p);
          setClip((c) => ({ ...c, ...p }));
        }}
      />
    </div>
  );
}

const diamonds = () => [...view.host.querySelectorAll<SVGRectElement>("rect[data-time]")];
const diamondAt = (t: number) => view.host.querySelector(`rect[data-time="${t}"]`)!;
const mouse = (target: EventTarget, type: string, x: number, extra: MouseEventInit = {}) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: 5, button: 0, ...extra })));
const selection = () => view.host.firstElementChild!.getAttribute("data-selection");

describe("KeyLane", () => {
  it("a composite row shows one diamond per time and selecting it selects every part's key", () => {
    view.render(<Harness initial={{ id: "c", at: 0, in: 0, out: 5, kf: { x: lin(0, 1), y: lin(1, 2) } }} row="xy" onPatch={() => {}} />);
    expect(diamonds().map((d) => d.dataset.time)).toEqual(["0", "1", "2"]);
    mouse(diamondAt(1), "mousedown", 100);
    mouse(window, "mouseup", 100);
    expect(selection()).toBe("c|x|1,c|y|1");
  });

  it("dragging moves the selection in time, snapped, committing on release", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={{ id: "c", at: 0, in: 0, out: 5, kf: { x: lin(0, 1, 2) } }} row="x" onPatch={onPatch} />);
    mouse(diamondAt(2), "mousedown", 200);
    mouse(window, "mousemove", 246);
    expect(onPatch).not.toHaveBeenCalled();
    expect(diamonds().map((d) => d.dataset.time)).toEqual(["0", "1", "2.5"]);
    mouse(window, "mouseup", 246);
    expect(onPatch.mock.lastCall![1].kf.x.map((k: { t: number }) => k.t)).toEqual([0, 1, 2.5]);
    expect(selection()).toBe("c|x|2.5");
  });

  it("Ctrl + click switches linear and Bézier; Alt + drag selects by rectangle", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={{ id: "c", at: 0, in: 0, out: 5, kf: { x: lin(0, 1, 2) } }} row="x" onPatch={onPatch} />);
    mouse(diamondAt(1), "mousedown", 100, { ctrlKey: true });
    expect(onPatch.mock.lastCall![1].kf.x[1].ki).toBe("bez");
    mouse(view.host.querySelector("svg")!, "mousedown", 50, { altKey: true });
    mouse(window, "mousemove", 250);
    mouse(window, "mouseup", 250);
    expect(selection()).toBe("c|x|1,c|x|2");
  });

  it("over the lane G moves and S scales the selected keys' times; Escape restores, Enter keeps", () => {
    const onPatch = vi.fn();
    view.render(<Harness initial={{ id: "c", at: 0, in: 0, out: 5, kf: { x: lin(0, 1, 3) } }} row="x" onPatch={onPatch} />);
    const lane = view.host.querySelector("svg")!;
    mouse(diamondAt(1), "mousedown", 100);
    mouse(window, "mouseup", 100);
    mouse(diamondAt(3), "mousedown", 300, { shiftKey: true });
    mouse(window, "mouseup", 300);
    expect(selection()).toBe("c|x|1,c|x|3");
    const press = (key: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key })));
    mouse(lane, "mouseover", 400);
    mouse(lane, "mousemove", 400);
    press("s");
    mouse(window, "mousemove", 600);
    // Pivot 2 s (x 200): from 200 px away to 400 px is a factor of 2.
    expect(diamonds().map((d) => d.dataset.time)).toEqual(["0", "4"]);
    press("Escape");
    expect(diamonds().map((d) => d.dataset.time)).toEqual(["0", "1", "3"]);
    mouse(lane, "mousemove", 400);
    press("g");
    mouse(window, "mousemove", 450);
    press("Enter");
    expect(onPatch.mock.lastCall![1].kf.x.map((k: { t: number }) => k.t)).toEqual([0, 1.5, 3.5]);
    expect(selection()).toBe("c|x|1.5,c|x|3.5");
  });
});
