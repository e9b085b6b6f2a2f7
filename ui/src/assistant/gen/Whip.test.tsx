// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { Whip } from "./Whip";

const view = mountRoot();
const whip = () => view.host.querySelector<HTMLElement>("[data-neuro-whip]")!;
const fire = (target: EventTarget, type: string, init: MouseEventInit = {}) => act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, ...init })));
const key = (k: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: k })));

/** A board of one picture at x 100..200. */
const pick = (x: number) => (x >= 100 && x <= 200 ? "pic" : null);

function mount(canAdd = true) {
  const onAdd = vi.fn();
  const onHover = vi.fn();
  view.render(<Whip canAdd={canAdd} max={3} pick={pick} onAdd={onAdd} onHover={onHover} />);
  return { onAdd, onHover };
}

describe("the reference whip", () => {
  it("draws its cord while pulled, lights the picture under the pointer and adds it on release", () => {
    const { onAdd, onHover } = mount();
    fire(whip(), "pointerdown");
    expect(whip().dataset.neuroWhip).toBe("pulling");
    fire(window, "pointermove", { clientX: 150, clientY: 40 });
    expect(document.querySelector("[data-neuro-cord]")!.getAttribute("data-neuro-cord")).toBe("pic");
    expect(onHover).toHaveBeenLastCalledWith("pic");
    fire(window, "pointerup", { clientX: 150, clientY: 40 });
    expect(onAdd).toHaveBeenCalledWith("pic");
    expect(onHover).toHaveBeenLastCalledWith(null);
    expect(document.querySelector("[data-neuro-cord]")).toBeNull();
  });

  it.each([
    ["Escape", () => key("Escape")],
    ["a cancelled pointer", () => fire(window, "pointercancel")],
    ["leaving the window", () => fire(document, "mouseout", { relatedTarget: null })],
  ])("%s drops the gesture over a picture", (_, abort) => {
    const { onAdd } = mount();
    fire(whip(), "pointerdown");
    fire(window, "pointermove", { clientX: 150, clientY: 40 });
    abort();
    fire(window, "pointerup", { clientX: 150, clientY: 40 });
    expect(onAdd).not.toHaveBeenCalled();
    expect(whip().dataset.neuroWhip).toBe("idle");
  });

  it("adds nothing released off a picture, and does not start when the list is full", () => {
    const { onAdd } = mount();
    fire(whip(), "pointerdown");
    fire(window, "pointermove", { clientX: 150, clientY: 40 });
    fire(window, "pointermove", { clientX: 400, clientY: 40 });
    fire(window, "pointerup", { clientX: 400, clientY: 40 });
    expect(onAdd).not.toHaveBeenCalled();
    const full = mount(false);
    expect(whip().title).toBe("Эта модель принимает не больше 3 референсов");
    fire(whip(), "pointerdown");
    expect(whip().dataset.neuroWhip).toBe("idle");
    expect(full.onAdd).not.toHaveBeenCalled();
  });
});
