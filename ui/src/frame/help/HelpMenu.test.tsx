// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { HelpMenu, type HelpMenuProps } from "./HelpMenu";
import { SettingsButton } from "./SettingsButton";

const view = mountRoot();

function props(extra: Partial<HelpMenuProps> = {}): HelpMenuProps {
  return {
    areaLabel: "Холст",
    version: "1.4.2",
    onAreaHelp: vi.fn(),
    onKeys: vi.fn(),
    onChanges: vi.fn(),
    onWizard: vi.fn(),
    onSupport: vi.fn(),
    ...extra,
  };
}

const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const openMenu = () => act(() => q("[data-help-button]")!.click());
const items = () => [...view.host.querySelectorAll<HTMLElement>("[data-help-item]")];

describe("HelpMenu", () => {
  it("lists the items in order, with the area, the F1 hint and the version", () => {
    view.render(<HelpMenu {...props()} />);
    expect(q("[data-help-button]")!.title).toBe("Помощь");
    expect(q("[data-help-menu]")).toBeNull();
    openMenu();
    expect(q(".qn-help__head")!.textContent).toBe("Помощь");
    expect(items().map((i) => i.dataset.helpItem)).toEqual(["area", "keys", "changes", "wizard", "support"]);
    expect(items().map((i) => i.querySelector(".qn-help__label")!.textContent)).toEqual([
      "Справка: Холст",
      "Горячие клавиши",
      "Что нового",
      "Мастер настройки",
      "Написать в поддержку",
    ]);
    expect(q('[data-help-item="area"] kbd')!.textContent).toBe("F1");
    expect(q('[data-help-item="changes"] .qn-help__version')!.textContent).toBe("1.4.2");
  });

  it("offers the assistant only when it is available", () => {
    const onAsk = vi.fn();
    view.render(<HelpMenu {...props({ onAsk })} />);
    openMenu();
    act(() => q('[data-help-item="ask"]')!.click());
    expect(onAsk).toHaveBeenCalledTimes(1);
  });

  it.each(["area", "keys", "changes", "wizard", "support"] as const)("item %s runs its own callback and closes the menu", (id) => {
    const p = props();
    view.render(<HelpMenu {...p} />);
    openMenu();
    act(() => q(`[data-help-item="${id}"]`)!.click());
    const called = { area: p.onAreaHelp, keys: p.onKeys, changes: p.onChanges, wizard: p.onWizard, support: p.onSupport };
    for (const [name, fn] of Object.entries(called)) expect(fn).toHaveBeenCalledTimes(name === id ? 1 : 0);
    expect(q("[data-help-menu]")).toBeNull();
  });

  it("closes on Escape and on a press outside, but not on a press inside", () => {
    view.render(<HelpMenu {...props()} />);
    openMenu();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(q("[data-help-menu]")).toBeNull();

    openMenu();
    act(() => void q(".qn-help__head")!.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(q("[data-help-menu]")).not.toBeNull();
    act(() => void document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(q("[data-help-menu]")).toBeNull();
  });
});

describe("SettingsButton", () => {
  it.each([
    [false, null],
    [true, "support"],
  ])("unread %s opens at %s, with a dot only when unread", (unread, place) => {
    const onOpen = vi.fn();
    view.render(<SettingsButton supportUnread={unread} onOpen={onOpen} />);
    expect(q("[data-settings-button]")!.title).toBe("Настройки");
    expect(q(".qn-settings-btn__dot") !== null).toBe(unread);
    act(() => q("[data-settings-button]")!.click());
    expect(onOpen).toHaveBeenCalledWith(place);
  });
});
