// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { Rec } from "../../core/model/types";
import { BUILTIN_TOKENS, effectiveTokens } from "../theme";
import { ThemeColoursSection } from "./ThemeColours";

const view = mountRoot();
const $ = (sel: string) => document.querySelector<HTMLElement>(sel);

function mount(settings: Rec) {
  const onChange = vi.fn();
  view.render(<ThemeColoursSection settings={settings} onChange={onChange} onData={vi.fn()} />);
  return onChange;
}

describe("theme colour editor", () => {
  it.each([
    ["auto", "dark"],
    ["light", "light"],
    ["dark", "dark"],
  ])("theme %s opens the %s tab", (theme, tab) => {
    mount({ theme });
    expect($("[data-theme-tab][aria-pressed=true]")?.dataset.themeTab).toBe(tab);
  });

  it("lists the eighteen tokens with their built-in values", () => {
    mount({});
    expect(document.querySelectorAll("[data-theme-token]")).toHaveLength(18);
    expect($("[data-theme-token=amber] code")?.textContent).toBe(BUILTIN_TOKENS.dark.amber);
    expect($("[data-theme-token=amber] .qs-token__reset")?.getAttribute("title")).toBe("Это значение по умолчанию");
  });

  it("a three-digit override is stored and shown but not applied", () => {
    mount({ themeOverrides: { dark: { bg: "#abc" } } });
    expect($("[data-theme-token=bg] code")?.textContent).toBe("#abc");
    expect(effectiveTokens("dark", { dark: { bg: "#abc" } }).bg).toBe(BUILTIN_TOKENS.dark.bg);
  });

  it("the accent overridden in the dark theme alone changes its soft tint there only", () => {
    const overrides = { dark: { amber: "#112233" } };
    expect(effectiveTokens("dark", overrides).amberSoft).toBe("rgba(17, 34, 51, 0.15)");
    expect(effectiveTokens("light", overrides).amberSoft).toBe(BUILTIN_TOKENS.light.amberSoft);
  });

  it("resetting the last override leaves an empty object and «Сбросить всю тему» disabled", () => {
    const settings = { themeOverrides: { dark: { amber: "#112233" }, light: { bg: "#ffffff" } } };
    const onChange = mount(settings);
    expect($("[data-theme-reset-all]")?.textContent).toBe("Сбросить всю тему (1)");
    act(() => ($("[data-theme-token=amber] .qs-token__reset") as HTMLButtonElement).click());
    const next = onChange.mock.calls[0]?.[0] as Rec;
    expect(next.themeOverrides).toEqual({ dark: {}, light: { bg: "#ffffff" } });
    mount(next);
    expect(($("[data-theme-reset-all]") as HTMLButtonElement).disabled).toBe(true);
  });

  const typeInto = (input: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });

  it("the swatch opens the colour popover: a saved swatch, a full #rrggbb or the system chooser is stored for the edited theme", () => {
    const onChange = mount({ theme: "light", swatches: ["#123456", "red", 7] });
    act(() => $("[data-theme-token=ok] [data-theme-swatch]")?.click());
    expect([...document.querySelectorAll<HTMLElement>("[data-colour-swatch]")].map((b) => b.dataset.colourSwatch)).toEqual(["#123456"]);
    act(() => $("[data-colour-swatch='#123456']")?.click());
    expect(onChange).toHaveBeenLastCalledWith({ theme: "light", swatches: ["#123456", "red", 7], themeOverrides: { light: { ok: "#123456" } } });
    onChange.mockClear();
    const hex = $("[data-colour-hex]") as HTMLInputElement;
    typeInto(hex, "#abc");
    expect(onChange).not.toHaveBeenCalled();
    typeInto(hex, "#00FF00");
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ themeOverrides: { light: { ok: "#00ff00" } } }));
    typeInto($("[data-colour-system]") as HTMLInputElement, "#0000ff");
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ themeOverrides: { light: { ok: "#0000ff" } } }));
  });

  it("the sample draws the edited theme's effective colours, not the theme on screen", () => {
    document.documentElement.setAttribute("data-theme", "dark");
    mount({ theme: "light", themeOverrides: { light: { amber: "#112233" } } });
    const sample = $("[data-theme-sample]");
    expect(sample?.dataset.themeSample).toBe("light");
    const accent = [...(sample?.querySelectorAll<HTMLElement>(".qs-sample__btn") ?? [])].find((b) => b.textContent === "Акцент");
    expect(accent?.style.background).toBe("rgb(17, 34, 51)");
    expect($("[data-theme-other]")).not.toBeNull();
    document.documentElement.removeAttribute("data-theme");
  });
});
