// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { RowKeyWidget } from "./RowKeyWidget";

const view = mountRoot();
const lin = (...pairs: [number, number][]) => normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: "lin" })))!;
const clip = (over: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c", at: 0, in: 0, out: 10, ...over });
const diamond = () => view.host.querySelector(".qn-rowkeys-diamond") as HTMLButtonElement;
const arrow = (dir: string) => view.host.querySelector(`[data-dir="${dir}"]`) as HTMLButtonElement;

function mount(c: TimelineClip, at: number, extra: Partial<Parameters<typeof RowKeyWidget>[0]> = {}) {
  const onPatch = vi.fn();
  const onSeek = vi.fn();
  const onMenu = vi.fn();
  view.render(<RowKeyWidget clip={c} param="x" label="Позиция X" t={at} onPatch={onPatch} onSeek={onSeek} onMenu={onMenu} {...extra} />);
  return { onPatch, onSeek, onMenu };
}

describe("RowKeyWidget", () => {
  it("removes the key on the frame; the arrows jump to the neighbours", () => {
    const { onPatch, onSeek } = mount(clip({ kf: { x: lin([0, 0], [2, 20], [4, 40]) } }), 2);
    expect(diamond().title).toBe("Позиция X: убрать ключ на этом кадре");
    expect(diamond().dataset.filled).toBe("");
    act(() => diamond().click());
    expect(onPatch.mock.lastCall![0].kf.x.map((k: { t: number }) => k.t)).toEqual([0, 4]);
    act(() => arrow("prev").click());
    act(() => arrow("next").click());
    expect(onSeek.mock.calls).toEqual([[0], [4]]);
  });

  it("on the last key leaves the frame's value as the static value", () => {
    const { onPatch } = mount(clip({ x: 5, kf: { x: lin([3, 30]) } }), 3);
    act(() => diamond().click());
    expect(onPatch.mock.lastCall![0]).toMatchObject({ kf: null, x: 30 });
    expect(arrow("prev").disabled).toBe(true);
  });

  it("sets a key between keys and starts animating an unanimated row", () => {
    const animated = mount(clip({ kf: { x: lin([0, 0], [4, 40]) } }), 1);
    expect(diamond().title).toBe("Позиция X: поставить ключ на этом кадре");
    act(() => diamond().click());
    expect(animated.onPatch.mock.lastCall![0].kf.x).toHaveLength(3);
    const plain = mount(clip({ x: 7 }), 1);
    expect(diamond().title).toBe("Позиция X: включить анимацию — ключ с текущим значением");
    act(() => diamond().click());
    expect(plain.onPatch.mock.lastCall![0].kf.x).toMatchObject([{ t: 1, v: 7 }]);
  });

  it("a linked row's diamond is disabled and names the source", () => {
    mount(clip({ kf: { x: lin([0, 0]) } }), 0, { linkedTo: "Титр → Позиция X" });
    expect(diamond().disabled).toBe(true);
    expect(diamond().title).toBe("Позиция X: параметр связан с «Титр → Позиция X» — правьте источник");
  });

  it("a composite row sets a key on both parts; the stopwatch opens the menu once animated", () => {
    const onPatch = vi.fn();
    view.render(<RowKeyWidget clip={clip({ kf: { x: lin([0, 0]), y: lin([0, 1]) } })} param="xy" label="Позиция" t={2} onPatch={onPatch} onSeek={() => {}} onMenu={() => {}} />);
    act(() => diamond().click());
    const kf = onPatch.mock.lastCall![0].kf;
    expect([kf.x.length, kf.y.length]).toEqual([2, 2]);
    const { onMenu } = mount(clip({ kf: { x: lin([0, 0]) } }), 0, { stopwatch: true });
    const watch = view.host.querySelector(".qn-rowkeys-watch") as HTMLButtonElement;
    expect(watch.title).toBe("Позиция X: анимация включена — меню ключей");
    act(() => watch.click());
    expect(onMenu).toHaveBeenCalled();
  });
});
