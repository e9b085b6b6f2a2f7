// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { KeyInterpDialog, KeyVelocityDialog } from "./KeyDialogs";

const view = mountRoot();
const clip = (id: string, kind: string): TimelineClip => ({
  id,
  at: 0,
  in: 0,
  out: 10,
  kf: { x: normalizeKeys([0, 1, 2].map((t) => ({ t, v: t * 10, ki: kind })))! },
});

function type(input: HTMLInputElement | HTMLSelectElement, value: string): void {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(input, value);
  input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}
const submit = () => act(() => (view.host.querySelector('button[type="submit"]') as HTMLButtonElement).click());

describe("the keyframe dialogs", () => {
  it("velocity: filled from the first selected key; 100/100 applies ei [0, 1] and eo [1, 0] to every selected key", () => {
    const onPatch = vi.fn();
    const onClose = vi.fn();
    const targets = [
      { clip: clip("a", "bez"), selection: { x: [1] } },
      { clip: clip("b", "lin"), selection: { x: [0, 2] } },
    ];
    view.render(<KeyVelocityDialog targets={targets} onPatch={onPatch} onClose={onClose} />);
    const [vin, vout] = [...view.host.querySelectorAll("input")];
    expect([vin!.value, vout!.value]).toEqual(["33.3", "33.3"]);
    act(() => type(vin!, "100"));
    act(() => type(vout!, "250"));
    submit();
    const calls = onPatch.mock.calls as [string, { kf: NonNullable<TimelineClip["kf"]> }][];
    const [idA, a] = calls[0]!;
    const [idB, b] = calls[1]!;
    expect(idA).toBe("a");
    expect(a.kf.x![1]).toMatchObject({ ki: "bez", ei: [0, 1], eo: [1, 0] });
    expect(a.kf.x![0]!.ki).toBe("bez");
    expect(idB).toBe("b");
    expect(b.kf.x!.map((k) => k.ki)).toEqual(["bez", "lin", "bez"]);
    expect(onClose).toHaveBeenCalled();
  });

  it("interpolation: preselects the first key's kind and sets the chosen one on the selection", () => {
    const onPatch = vi.fn();
    view.render(<KeyInterpDialog targets={[{ clip: clip("a", "lin"), selection: { x: [0, 1] } }]} onPatch={onPatch} onClose={() => {}} />);
    const select = view.host.querySelector("select") as HTMLSelectElement;
    expect(select.value).toBe("lin");
    act(() => type(select, "hold"));
    submit();
    expect(onPatch.mock.lastCall![1].kf.x.map((k: { ki: string }) => k.ki)).toEqual(["hold", "hold", "lin"]);
  });

  it("interpolation: current settings change nothing; Escape closes", () => {
    const onPatch = vi.fn();
    const onClose = vi.fn();
    view.render(<KeyInterpDialog targets={[{ clip: clip("a", "lin"), selection: { x: [0] } }]} onPatch={onPatch} onClose={onClose} />);
    act(() => type(view.host.querySelector("select")!, "current"));
    submit();
    expect(onPatch).not.toHaveBeenCalled();
    act(() => view.host.querySelector("form")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
