// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { ModifierPopover } from "./ModifierPopover";
import { newModifier, type KeyframeModifier } from "../../montage/params/modifiers";

const view = mountRoot();

function type(input: HTMLInputElement, value: string): void {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function Harness({ initial, onStore, onClose }: { initial: KeyframeModifier; onStore: (m: KeyframeModifier | undefined) => void; onClose: () => void }) {
  const [m, setM] = useState<KeyframeModifier | undefined>(initial);
  if (!m) return <div data-removed="" />;
  return (
    <ModifierPopover
      modifier={m}
      paramLabel="Позиция X"
      fps={25}
      onChange={(next) => {
        setM(next);
        onStore(next);
      }}
      onClose={onClose}
    />
  );
}

const field = (label: string) => view.host.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;

describe("ModifierPopover", () => {
  it("edits a noise modifier in frames, stores seconds, and Сбросить removes it", () => {
    const onStore = vi.fn();
    const onClose = vi.fn();
    view.render(<Harness initial={newModifier("noise")} onStore={onStore} onClose={onClose} />);
    expect(view.host.textContent).toContain("Шум");
    expect(view.host.textContent).toContain("Параметр: Позиция X");

    act(() => type(field("С кадра"), "10"));
    act(() => type(field("По кадр"), "50"));
    act(() => type(field("Вход"), "5"));
    act(() => type(field("Глубина"), "9"));
    const stored = onStore.mock.lastCall?.[0];
    expect(stored).toMatchObject({ type: "noise", from: 0.4, to: 2, blendIn: 0.2, depth: 4 });
    expect(field("С кадра").value).toBe("10");

    const reset = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Сбросить")!;
    act(() => reset.click());
    expect(onStore).toHaveBeenLastCalledWith(undefined);
    expect(onClose).toHaveBeenCalled();
    expect(view.host.querySelector("[data-removed]")).not.toBeNull();
  });

  it("shows the rate of a time modifier and stores its frames as seconds", () => {
    const onStore = vi.fn();
    view.render(<Harness initial={newModifier("time")} onStore={onStore} onClose={() => {}} />);
    act(() => type(field("За кадров"), "50"));
    expect(onStore.mock.lastCall?.[0]).toMatchObject({ secs: 2, delta: 100 });
    expect(view.host.textContent).toContain("≈ 50.00 в секунду");
  });
});
