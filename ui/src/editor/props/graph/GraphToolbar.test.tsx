// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import { keyAction } from "../../../montage/params/graphs";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { AnimModeSwitch, GraphEmpty, GraphToolbar, type GraphToolbarProps } from "./GraphToolbar";
import { fitAll, fitSelected } from "./view";

const view = mountRoot();
const button = (text: string) => [...view.host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);

function props(over: Partial<GraphToolbarProps> = {}): GraphToolbarProps {
  return {
    shown: "sel",
    type: "auto",
    snapping: true,
    hasSelection: false,
    fixedRange: false,
    canSplit: false,
    onShown: vi.fn(),
    onType: vi.fn(),
    onSnapping: vi.fn(),
    onFitAll: vi.fn(),
    onFitSelected: vi.fn(),
    onAutoRange: vi.fn(),
    onSplit: vi.fn(),
    onAction: vi.fn(),
    ...over,
  };
}

describe("GraphToolbar", () => {
  it("shows the key buttons and the fit of the selection only with a key selection", () => {
    view.render(<GraphToolbar {...props()} />);
    expect(button("Простое сглаживание")).toBeUndefined();
    expect(button("Выделенное")).toBeUndefined();
    const p = props({ hasSelection: true });
    view.render(<GraphToolbar {...p} />);
    expect(button("Вход")!.title).toBe("Сглаживание входа");
    act(() => button("Выход")!.click());
    expect(p.onAction).toHaveBeenCalledWith("easeOut");
  });

  it("picks the graph type from its menu and toggles snapping", () => {
    const p = props();
    view.render(<GraphToolbar {...p} />);
    act(() => view.host.querySelector<HTMLButtonElement>('[title="Тип графика"]')!.click());
    act(() => button("Редактировать график скорости")!.click());
    expect(p.onType).toHaveBeenCalledWith("speed");
    act(() => button("Привязка")!.click());
    expect(p.onSnapping).toHaveBeenCalledWith(false);
  });

  it("the mode switch names its shortcut in the tips", () => {
    const onMode = vi.fn();
    view.render(<AnimModeSwitch mode="keys" onMode={onMode} />);
    expect(button("Скорость")!.title).toBe("Кривая скорости изменения · Ctrl+3");
    act(() => button("График")!.click());
    expect(onMode).toHaveBeenCalledWith("value");
  });
});

describe("GraphEmpty", () => {
  it("offers the animated properties, or says there are none", () => {
    const onPick = vi.fn();
    view.render(<GraphEmpty animated={[{ id: "c|x", label: "Позиция X" }]} onPick={onPick} />);
    expect(view.host.textContent).toContain("Нечего показать. Щёлкните свойство, чтобы открыть его график:");
    act(() => button("Позиция X")!.click());
    expect(onPick).toHaveBeenCalledWith("c|x");
    view.render(<GraphEmpty animated={[]} onPick={onPick} />);
    expect(view.host.textContent).toBe("В композиции нет анимированных свойств.");
  });
});

describe("toolbar actions and fitting", () => {
  const clip: TimelineClip = { id: "c", at: 10, in: 0, out: 5, kf: { x: normalizeKeys([0, 1, 2].map((t) => ({ t, v: t === 1 ? 10 : 0, ki: "lin" })))! } };
  const rows = [{ clip, param: "x", label: "X", colour: "#fff" }];

  it.each([
    ["hold", "hold"],
    ["auto", "auto"],
    ["ease", "bez"],
  ] as const)("%s on the selected key gives kind %s", (action, kind) => {
    expect(keyAction(clip, { x: [1] }, action).kf!.x![1]!.ki).toBe(kind);
  });

  it("fits all keys in timeline time, and the selection with a flat range widened", () => {
    expect(fitAll(rows)).toEqual({ from: 10, to: 12 });
    const fit = fitSelected(rows, (_, t) => t !== 1)!;
    expect([fit.from, fit.to, fit.range.lo, fit.range.hi]).toEqual([10, 12, -0.5, 0.5]);
    expect(fitSelected(rows, () => false)).toBeUndefined();
  });
});
