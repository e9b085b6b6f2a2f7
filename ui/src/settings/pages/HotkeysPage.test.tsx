// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { Rec } from "../../core/model/types";
import { pendingConfirm } from "../../frame/notices/confirm";
import { HotkeysSection } from "./HotkeysPage";

const view = mountRoot();
const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const click = (sel: string) => act(() => $(sel)!.click());

// Re-renders with each stored change, as the settings window does.
function mount(initial: Rec = {}) {
  let settings = initial;
  const onChange = vi.fn((next: Rec) => {
    settings = next;
    draw();
  });
  const draw = () => view.render(<HotkeysSection settings={settings} onChange={onChange} onData={vi.fn()} />);
  draw();
  return { onChange, hotkeys: () => settings.hotkeys };
}

// Async: storing a captured key waits for the clash check.
async function press(init: KeyboardEventInit) {
  await act(async () => void document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
}

function type(value: string) {
  const input = $<HTMLInputElement>("[data-hk-search]")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const row = (id: string) => `[data-hotkey="${id}"]`;
const keysOf = (id: string) => $$(`${row(id)} [data-hk-key]`).map((b) => b.textContent);

afterEach(() => pendingConfirm()?.answer(false));

// Each test draws the whole table of actions several times; a loaded machine needs longer than the default.
describe("capturing a key", { timeout: 30000 }, () => {
  it("a modifier alone keeps waiting, Escape leaves the keys, and the window's own keys never see the presses", async () => {
    const rootKeys = vi.fn();
    window.addEventListener("keydown", rootKeys);
    try {
      const { onChange } = mount();
      click(`${row("global.palette")} [data-hk-key="0"]`);
      expect($(`${row("global.palette")} [data-hk-key="0"]`)?.textContent).toBe("Нажмите клавиши…");
      await press({ key: "Shift", code: "ShiftLeft", shiftKey: true });
      expect($(`${row("global.palette")} [data-hk-key="0"]`)?.textContent).toBe("Нажмите клавиши…");
      await press({ key: "Escape", code: "Escape" });
      expect(keysOf("global.palette")).toEqual(["Ctrl+K"]);
      expect(onChange).not.toHaveBeenCalled();
      expect(rootKeys).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", rootKeys);
    }
  });

  it("a free key is stored at once; adding one appends it", async () => {
    const { hotkeys } = mount();
    click(`${row("global.palette")} [data-hk-add]`);
    expect($(`${row("global.palette")} [data-hk-add]`)?.textContent).toBe("Нажмите клавиши…");
    await press({ key: "F6", code: "F6" });
    expect(hotkeys()).toEqual({ "global.palette": ["Mod+KeyK", "F6"] });
    expect(keysOf("global.palette")).toEqual(["Ctrl+K", "F6"]);
    expect($(`${row("global.palette")} [data-hk-reset]`)?.textContent).toBe("Сбросить");
  });

  it("a taken key asks through the frame's confirm dialog; confirming moves it", async () => {
    const { hotkeys } = mount();
    click(`${row("manage.quickAdd")} [data-hk-key="0"]`);
    await press({ key: "i", code: "KeyI", ctrlKey: true });
    expect(pendingConfirm()?.title).toBe("Клавиша уже занята");
    expect(hotkeys()).toBeUndefined();
    await act(async () => pendingConfirm()?.answer(true));
    expect(hotkeys()).toEqual({ "manage.quickAdd": ["Mod+KeyI"], "global.import": [] });
    expect($(`${row("global.import")} [data-hk-add]`)?.textContent).toBe("не назначено");
    expect($(row("global.import"))?.hasAttribute("data-hk-unbound")).toBe(true);
  });
});

describe("rows, reset and key sets", { timeout: 30000 }, () => {
  it("fixed keys show their text and cannot be clicked; × removes a key; reset-all clears every override", () => {
    const { hotkeys } = mount({ hotkeys: { "global.cheats": ["F2", "F1"] } });
    expect($(`${row("global.areaN")} .qs-hk__fixed`)?.textContent).toBe("Alt+1…9");
    expect($(`${row("global.areaN")} .qs-hk__fixed`)?.title).toBe("Не меняется");
    expect($(`${row("global.areaN")} [data-hk-key]`)).toBeNull();
    click(`${row("global.cheats")} [data-hk-remove="0"]`);
    expect(hotkeys()).toEqual({ "global.cheats": ["F1"] });
    expect($("[data-hk-reset-all]")?.textContent).toBe("Сбросить все клавиши");
    click("[data-hk-reset-all]");
    expect(hotkeys()).toEqual({});
    expect($("[data-hk-reset-all]")).toBeNull();
  });

  it("after choosing Blender for the canvas, changing canvas.hand shows «свои»", async () => {
    mount();
    const picked = () => $$("[data-hk-preset=canvas] [aria-pressed=true]").map((b) => b.dataset.hkPresetPick);
    expect(picked()).toEqual(["figma"]);
    click("[data-hk-preset-pick=blender]");
    expect(picked()).toEqual(["blender"]);
    expect(keysOf("canvas.hand")).toEqual(["A"]);
    click(`${row("canvas.hand")} [data-hk-key="0"]`);
    await press({ key: "F6", code: "F6" });
    expect(picked()).toEqual([]);
    expect($("[data-hk-preset=canvas] [data-hk-preset-custom]")?.textContent).toBe("свои");
    click("[data-hk-preset-pick=figma]");
    expect(keysOf("canvas.hand")).toEqual(["H"]);
  });
});

describe("areas and search", { timeout: 30000 }, () => {
  it("an area shows its own boxes untitled; choosing one clears the search", () => {
    mount();
    type("палитра");
    click("[data-hk-area=canvas]");
    expect($<HTMLInputElement>("[data-hk-search]")?.value).toBe("");
    expect($$("[data-hk-block]").map((b) => b.dataset.hkBlock)).toEqual(["canvas"]);
    expect($(".qs-hk__area-title")).toBeNull();
    expect($$("[data-hk-cat]").every((b) => b.dataset.hkCat?.startsWith("canvas."))).toBe(true);
    expect($("[data-hk-preset=canvas]")).not.toBeNull();
  });

  it("a search over all areas finds by combination and hides the key sets", () => {
    mount();
    type("ctrl+i");
    const ids = $$("[data-hotkey]").map((r) => r.dataset.hotkey);
    expect(ids).toContain("global.import");
    expect(ids).toContain("ae.importFile");
    expect(ids).not.toContain("global.palette");
    expect($("[data-hk-preset]")).toBeNull();
  });

  it("an area with an unbound changeable action gets the red dot and its count", () => {
    mount({ hotkeys: { "global.palette": [] } });
    const global = $("[data-hk-area=global]")!;
    expect(global.querySelector("[data-hk-unbound-dot]")).not.toBeNull();
    expect(global.title).toMatch(/^без клавиши: \d+$/);
    expect(Number(global.querySelector(".qs-hk__count")?.textContent)).toBe(
      $$("[data-hk-cat^='global.'] [data-hotkey]").length,
    );
  });
});
