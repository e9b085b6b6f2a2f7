// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { applyToDocument, effectiveTokens, softAccent, themeKindFor } from "./applyTheme";
import { BUILTIN_TOKENS, DERIVED_TOKENS, EDITABLE_TOKENS } from "./tokens";

describe("themeKindFor", () => {
  const cases: Array<[string, Record<string, unknown> | undefined, string, boolean, string]> = [
    ["no settings at all", undefined, "manage", false, "dark"],
    ["the application theme", { theme: "light" }, "notes", true, "light"],
    ["an area of its own wins", { theme: "light", themeByArea: { canvas: "dark" } }, "canvas", false, "dark"],
    ["another area's choice does not leak", { theme: "light", themeByArea: { canvas: "dark" } }, "edit", true, "light"],
    ["empty text means as the application", { theme: "light", themeByArea: { edit: "" } }, "edit", true, "light"],
    ["an unknown value means as the application", { theme: "light", themeByArea: { edit: "blue" } }, "edit", true, "light"],
    ["an unknown application theme reads as dark", { theme: "sepia" }, "manage", false, "dark"],
    ["auto on a dark system", { theme: "auto" }, "manage", true, "dark"],
    ["auto on a light system", { theme: "auto" }, "manage", false, "light"],
    ["area auto over a dark application", { theme: "dark", themeByArea: { three: "auto" } }, "three", false, "light"],
    ["themeByArea that is not an object", { theme: "light", themeByArea: ["dark"] }, "0", true, "light"],
    ["inherited names are not areas", { theme: "light", themeByArea: {} }, "constructor", true, "light"],
  ];
  it.each(cases)("%s", (_, settings, area, systemDark, want) => {
    expect(themeKindFor(settings, area, systemDark)).toBe(want);
  });
});

describe("effectiveTokens", () => {
  it("covers every token with a colour in both built-in sets", () => {
    for (const kind of ["dark", "light"] as const) {
      for (const name of [...EDITABLE_TOKENS, ...DERIVED_TOKENS]) {
        expect(BUILTIN_TOKENS[kind][name], `${kind}.${name}`).toMatch(/^(#[0-9a-f]{6}|rgba\(\d+, \d+, \d+, 0?\.\d+\))$/);
      }
    }
  });

  const cases: Array<[string, unknown, "dark" | "light", Record<string, string>]> = [
    ["no overrides", {}, "dark", {}],
    ["malformed overrides", "red", "light", {}],
    ["a six-digit override", { dark: { bg: "#000000" } }, "dark", { bg: "#000000" }],
    ["upper-case hex", { light: { text: "#ABCDEF" } }, "light", { text: "#ABCDEF" }],
    ["three digits ignored", { dark: { bg: "#000" } }, "dark", {}],
    ["a colour name ignored", { dark: { text: "red" } }, "dark", {}],
    ["eight digits ignored", { dark: { text: "#11223344" } }, "dark", {}],
    ["a non-editable token ignored", { dark: { strip: "#000000", amberSoft: "#000000", link: "#000000" } }, "dark", {}],
    ["the other theme's overrides do not apply", { light: { bg: "#000000", amber: "#00ff00" } }, "dark", {}],
    ["amber derives its soft tint", { dark: { amber: "#3366ff" } }, "dark", { amber: "#3366ff", amberSoft: "rgba(51, 102, 255, 0.15)" }],
    ["the built-in amber in other letters keeps the built-in tint", { dark: { amber: "#F2A531" } }, "dark", { amber: "#F2A531" }],
  ];
  it.each(cases)("%s", (_, overrides, kind, changed) => {
    expect(effectiveTokens(kind, overrides)).toEqual({ ...BUILTIN_TOKENS[kind], ...changed });
  });

  it("keeps each built-in soft tint in step with its amber", () => {
    for (const kind of ["dark", "light"] as const) {
      expect(softAccent(BUILTIN_TOKENS[kind].amber)).toBe(BUILTIN_TOKENS[kind].amberSoft);
    }
  });
});

describe("applyToDocument", () => {
  afterEach(() => {
    document.documentElement.removeAttribute("style");
    document.documentElement.removeAttribute("data-theme");
  });

  it("writes the variables, the select colours and the theme attribute", () => {
    const tokens = effectiveTokens("light", { light: { surface2: "#101010", border: "#202020", amber: "#3366ff" } });
    applyToDocument("light", tokens);
    const root = document.documentElement;
    const v = (name: string) => root.style.getPropertyValue(name);
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(v("--qn-bg")).toBe(BUILTIN_TOKENS.light.bg);
    expect(v("--qn-surface2")).toBe("#101010");
    expect(v("--qn-select-bg")).toBe("#101010");
    expect(v("--qn-select-border")).toBe("#202020");
    expect(v("--qn-amberSoft")).toBe("rgba(51, 102, 255, 0.15)");
    expect(v("--qn-strip")).toBe(BUILTIN_TOKENS.light.strip);
    expect(v("--t-text")).toBe(BUILTIN_TOKENS.light.text);
    expect(v("--t-dim")).toBe(BUILTIN_TOKENS.light.dim);
    expect(v("--t-overlay")).toBe(BUILTIN_TOKENS.light.overlay);
    expect(v("--t-link")).toBe(BUILTIN_TOKENS.light.link);
    for (const name of EDITABLE_TOKENS) expect(v(`--qn-${name}`), name).not.toBe("");
  });
});
