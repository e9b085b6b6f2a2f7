// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { presetFromKeys } from "../presets";
import { KeyMenu, type KeyMenuProps } from "./KeyMenu";

const view = mountRoot();
const lin = (...pairs: [number, number][]) => normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: "lin" })))!;
const clip = (over: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c", at: 0, in: 0, out: 10, ...over });
const items = () => [...view.host.querySelectorAll<HTMLButtonElement>("button")];
const item = (text: string) => items().find((b) => b.textContent?.includes(text));

function mount(c: TimelineClip, extra: Partial<KeyMenuProps> = {}) {
  const props = { onPatch: vi.fn(), onSavePreset: vi.fn(), onClose: vi.fn() };
  view.render(<KeyMenu clip={c} param="x" label="Позиция X" t={1} presets={[]} {...props} {...extra} />);
  return props;
}

describe("KeyMenu", () => {
  it("sets the kind of the key on the frame, the current kind checked", () => {
    const { onPatch, onClose } = mount(clip({ kf: { x: lin([0, 0], [1, 10], [2, 0]) } }));
    expect(item("Линейный")!.getAttribute("aria-checked")).toBe("true");
    act(() => item("Удержание")!.click());
    expect(onPatch.mock.lastCall![0].kf.x.map((k: { ki: string }) => k.ki)).toEqual(["lin", "hold", "lin"]);
    expect(onClose).toHaveBeenCalled();
  });

  it("with one key: no curve presets, no loop modifiers; kinds say there is no key off the frame", () => {
    mount(clip({ kf: { x: lin([1, 10]) } }));
    expect(view.host.textContent).toContain("нужны два ключа");
    expect(item("Резкая S-образная")).toBeUndefined();
    expect(item("Цикл вперёд")).toBeUndefined();
    expect(item("Шум")).toBeDefined();
    mount(clip({ kf: { x: lin([5, 10]) } }));
    expect(view.host.textContent).toContain("нет ключа");
    expect(item("Плавный")!.disabled).toBe(true);
  });

  it("with three keys: every curve preset over two transitions and the loop modifiers", () => {
    const { onPatch } = mount(clip({ kf: { x: lin([0, 0], [1, 10], [2, 0]) } }));
    expect(view.host.textContent).toContain("переходов: 2");
    expect(item("Цикл вперёд")).toBeDefined();
    act(() => item("Замедление в центре")!.click());
    expect(onPatch.mock.lastCall![0].kf.x.every((k: { ki: string }) => k.ki === "bez")).toBe(true);
  });

  it("offers applicable animation presets and saves a new one under a typed name", () => {
    const source = clip({ kf: { x: lin([0, 100], [1, 300]) } });
    const ok = presetFromKeys([{ clip: source, params: ["x"] }], "Прыжок")!;
    const missing = { ...ok, id: "other", label: "Чужой", params: [{ ...ok.params[0]!, param: "fx.none.amount" }] };
    const { onPatch } = mount(clip({ x: 50, kf: { x: lin([1, 50]) } }), { presets: [ok, missing] });
    expect(item("Прыжок")).toBeDefined();
    expect(item("Чужой")).toBeUndefined();
    act(() => item("Прыжок")!.click());
    expect(onPatch.mock.lastCall![0].kf.x.map((k: { v: number }) => k.v)).toEqual([50, 250]);

    const { onSavePreset } = mount(clip({ kf: { x: lin([1, 50]) } }));
    act(() => item("Сохранить как пресет анимации…")!.click());
    const input = view.host.querySelector('input[aria-label="Сохранить как пресет анимации…"]') as HTMLInputElement;
    expect(input.value).toBe("Моя анимация");
    expect(view.host.textContent).toContain("В снимок пойдёт: Позиция X");
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(onSavePreset.mock.lastCall![0]).toMatchObject({ label: "Моя анимация", params: [{ param: "x" }] });
  });

  it("an unanimated row offers neither saving nor deleting", () => {
    mount(clip());
    expect(item("Сохранить как пресет анимации…")).toBeUndefined();
    expect(item("Удалить все ключи")).toBeUndefined();
  });
});
