// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { CheatSheet } from "./CheatSheet";

const view = mountRoot();

function mount(area: string, onClose = vi.fn()) {
  view.render(<CheatSheet area={area} onClose={onClose} />);
  return onClose;
}

const box = () => document.querySelector<HTMLElement>("[data-cheat-sheet]");

describe("CheatSheet", () => {
  it("opens with the search focused, the area pill and a wide box for many groups", () => {
    mount("management");
    expect(document.activeElement).toBe(document.querySelector(".cheats__search"));
    expect(document.querySelector(".cheats__pill")?.textContent).toBe("Менеджмент");
    expect(box()?.classList.contains("cheats__box--wide")).toBe(true);
  });

  it("shows only the general groups, narrow and without a pill, for an area without its own", () => {
    mount("canvas");
    expect(document.querySelector(".cheats__pill")).toBeNull();
    expect(document.querySelectorAll("[data-cheat-group]")).toHaveLength(3);
    expect(box()?.classList.contains("cheats__box--wide")).toBe(false);
  });

  it("closes on Escape before anyone else hears it, and on a press on the backdrop only", () => {
    const onClose = mount("notes");
    const other = vi.fn();
    window.addEventListener("keydown", other);
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape" }));
    });
    expect(onClose).toHaveBeenCalledOnce();
    expect(other).not.toHaveBeenCalled();
    window.removeEventListener("keydown", other);
    act(() => {
      box()?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledOnce();
    act(() => {
      document.querySelector(".cheats")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("says so when the search finds nothing", () => {
    mount("edit");
    const input = document.querySelector<HTMLInputElement>(".cheats__search");
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    act(() => {
      setValue?.call(input, "zzz");
      input?.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(document.querySelector(".cheats__nothing")?.textContent).toBe("Ничего не найдено по «zzz»");
    expect(document.querySelectorAll("[data-cheat-group]")).toHaveLength(0);
  });
});
