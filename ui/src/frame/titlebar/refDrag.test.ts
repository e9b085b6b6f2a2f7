// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { installReferenceDrag, latestOnly } from "./refDrag";

const pointer = (type: string, button: number, x: number, y: number) =>
  window.dispatchEvent(new MouseEvent(type, { button, screenX: x, screenY: y, bubbles: true }));

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("reference window drag", () => {
  let remove: (() => void) | null = null;
  afterEach(() => remove?.());

  test("a newer target replaces the one still waiting", async () => {
    const sent: number[] = [];
    let release: () => void = () => undefined;
    const send = vi.fn((p: { x: number }) => {
      sent.push(p.x);
      return new Promise<void>((r) => (release = r));
    });
    const move = latestOnly(send);
    void move({ x: 1, y: 0 });
    void move({ x: 2, y: 0 });
    const last = move({ x: 3, y: 0 });
    release();
    await settle();
    release();
    await last;
    expect(sent).toEqual([1, 3]);
  });

  test("the window follows the right button once the pointer is 4 px away; the menu after it is swallowed", async () => {
    let now = 1000;
    const setPosition = vi.fn(() => Promise.resolve());
    remove = installReferenceDrag({
      outerPosition: () => Promise.resolve({ x: 200, y: 100 }),
      scaleFactor: () => Promise.resolve(2),
      setPosition,
      now: () => now,
    });
    pointer("pointerdown", 2, 500, 500);
    pointer("pointermove", 2, 502, 502);
    await settle();
    expect(setPosition).not.toHaveBeenCalled();
    pointer("pointermove", 2, 530, 510);
    await settle();
    expect(setPosition).toHaveBeenLastCalledWith({ x: 130, y: 60 });
    pointer("pointerup", 2, 530, 510);
    const menu = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    window.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    now += 401;
    const later = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    window.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });

  test("the left button and a right click without movement leave the window alone", async () => {
    const setPosition = vi.fn(() => Promise.resolve());
    remove = installReferenceDrag({
      outerPosition: () => Promise.resolve({ x: 0, y: 0 }),
      scaleFactor: () => Promise.resolve(1),
      setPosition,
    });
    pointer("pointerdown", 0, 10, 10);
    pointer("pointermove", 0, 90, 90);
    pointer("pointerup", 0, 90, 90);
    pointer("pointerdown", 2, 10, 10);
    pointer("pointerup", 2, 10, 10);
    await settle();
    expect(setPosition).not.toHaveBeenCalled();
    const menu = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    window.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(false);
  });
});
