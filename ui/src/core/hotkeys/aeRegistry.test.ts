// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { setHotkeyOverrides } from "./bindings";
import { aeCommandChecked, aeCommandFor, installAeKeyListener, lastPointer, registerAeCommands } from "./aeRegistry";

const undo = { code: "KeyZ", ctrlKey: true, metaKey: false, shiftKey: false, altKey: false };

afterEach(() => setHotkeyOverrides({}));

describe("ae command registry", () => {
  it("runs the first registered, matching and enabled command, and stops the event", () => {
    installAeKeyListener();
    const run = vi.fn();
    const later = vi.fn();
    window.addEventListener("keydown", later);
    const off = registerAeCommands({ "ae.undo": { run } });
    const e = new KeyboardEvent("keydown", { code: "KeyZ", ctrlKey: true, cancelable: true });
    window.dispatchEvent(e);
    expect(run).toHaveBeenCalledOnce();
    expect(e.defaultPrevented).toBe(true);
    expect(later).not.toHaveBeenCalled();
    off();
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyZ", ctrlKey: true }));
    expect(run).toHaveBeenCalledOnce();
    expect(later).toHaveBeenCalledOnce();
    window.removeEventListener("keydown", later);
  });

  it("leaves keys typed into a text field alone", () => {
    installAeKeyListener();
    const run = vi.fn();
    const off = registerAeCommands({ "ae.undo": { run } });
    const input = document.createElement("input");
    document.body.append(input);
    input.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyZ", ctrlKey: true, bubbles: true }));
    expect(run).not.toHaveBeenCalled();
    input.remove();
    off();
  });

  it("skips disabled or throwing commands and follows rebinding", () => {
    const offA = registerAeCommands({
      "ae.undo": { run: () => {}, enabled: () => { throw new Error("gone"); } },
      "ae.redo": { run: () => {}, checked: () => { throw new Error("gone"); } },
    });
    expect(aeCommandFor(undo)).toBeNull();
    expect(aeCommandChecked("ae.redo")).toBe(false);
    setHotkeyOverrides({ "ae.redo": ["Mod+KeyZ"] });
    expect(aeCommandFor(undo)).toBe("ae.redo");
    offA();
    expect(aeCommandFor(undo)).toBeNull();
  });

  it("an unregister function removes only its own entries", () => {
    const first = { run: vi.fn() };
    const second = { run: vi.fn() };
    const offFirst = registerAeCommands({ "ae.undo": first });
    const offSecond = registerAeCommands({ "ae.undo": second });
    offFirst();
    expect(aeCommandFor(undo)).toBe("ae.undo");
    offSecond();
    expect(aeCommandFor(undo)).toBeNull();
  });

  it("runs the latest registration whose owner is shown, and an earlier one comes back when a later one goes", () => {
    installAeKeyListener();
    const shown = document.createElement("div");
    const away = document.createElement("div");
    away.hidden = true;
    document.body.append(shown, away);
    const mine = { run: vi.fn() };
    const theirs = { run: vi.fn() };
    const offMine = registerAeCommands({ "ae.undo": mine }, () => shown);
    const offTheirs = registerAeCommands({ "ae.undo": theirs }, () => away);
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyZ", ctrlKey: true }));
    expect([mine.run.mock.calls.length, theirs.run.mock.calls.length]).toEqual([1, 0]);
    away.hidden = false;
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyZ", ctrlKey: true }));
    expect([mine.run.mock.calls.length, theirs.run.mock.calls.length]).toEqual([1, 1]);
    offTheirs();
    offTheirs();
    window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyZ", ctrlKey: true }));
    expect(mine.run).toHaveBeenCalledTimes(2);
    shown.remove();
    expect(aeCommandFor(undo)).toBeNull();
    offMine();
    away.remove();
  });

  it("keeps the last pointer position", () => {
    installAeKeyListener();
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 12, clientY: 34 }));
    expect(lastPointer()).toEqual({ x: 12, y: 34 });
  });
});
