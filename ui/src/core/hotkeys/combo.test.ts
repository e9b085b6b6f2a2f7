import { describe, expect, it } from "vitest";
import { comboFromEvent, comboMatches, detectMac, formatCombo, parseCombo, type KeyLike } from "./combo";

function ev(code: string, mods: string = "", key?: string): KeyLike {
  const e: KeyLike = {
    code,
    ctrlKey: mods.includes("c"),
    metaKey: mods.includes("m"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
  };
  if (key !== undefined) e.key = key;
  return e;
}

describe("parseCombo", () => {
  it.each([
    ["Mod+Shift+KeyZ", { mod: true, shift: true, alt: false, code: "KeyZ" }],
    ["Alt+Shift+Mod+KeyN", { mod: true, shift: true, alt: true, code: "KeyN" }],
    ["F1", { mod: false, shift: false, alt: false, code: "F1" }],
    ["Mod+", { mod: true, shift: false, alt: false, code: "" }],
    ["Mod+Shift", { mod: true, shift: true, alt: false, code: "" }],
    ["", { mod: false, shift: false, alt: false, code: "" }],
    ["Hyper+KeyA", { mod: false, shift: false, alt: false, code: "" }],
  ])("%j", (text, parsed) => {
    expect(parseCombo(text)).toEqual(parsed);
  });
});

describe("comboMatches", () => {
  it.each<[string, KeyLike, boolean]>([
    ["Mod+KeyK", ev("KeyK", "c"), true],
    ["Mod+KeyK", ev("KeyK", "m"), true],
    ["Mod+KeyK", ev("KeyK", "cs"), false],
    ["Mod+KeyK", ev("KeyK"), false],
    ["KeyK", ev("KeyK", "c"), false],
    ["Shift+KeyR", ev("KeyR", "s"), true],
    ["Shift+KeyR", ev("KeyR", "sa"), false],
    // The modifier words may come in any order.
    ["Mod+Alt+Shift+KeyN", ev("KeyN", "csa"), true],
    // Physical position wins over the character of a Cyrillic layout.
    ["Mod+KeyZ", ev("KeyZ", "c", "я"), true],
    ["KeyT", ev("KeyT", "", "е"), true],
    ["KeyT", ev("KeyN", "", "t"), false],
    // Without a physical code the character is mapped back, Latin or Cyrillic.
    ["Mod+KeyZ", ev("", "c", "я"), true],
    ["Mod+KeyZ", ev("", "c", "z"), true],
    ["BracketLeft", ev("", "", "х"), true],
    ["Mod+", ev("", "c"), false],
    ["Mod+Shift", ev("ShiftLeft", "cs"), false],
  ])("%j against %j is %j", (combo, e, result) => {
    expect(comboMatches(e, combo)).toBe(result);
  });
});

describe("comboFromEvent", () => {
  it.each<[KeyLike, string | null]>([
    [ev("KeyN", "csa"), "Mod+Shift+Alt+KeyN"],
    [ev("KeyN", "msa"), "Mod+Shift+Alt+KeyN"],
    [ev("Digit8", "s"), "Shift+Digit8"],
    [ev("Escape"), "Escape"],
    [ev("ShiftLeft", "s"), null],
    [ev("ControlRight", "c"), null],
    [ev("MetaLeft", "m"), null],
    [ev("OS", ""), null],
    [ev("AltRight", "a"), null],
  ])("%j gives %j", (e, combo) => {
    expect(comboFromEvent(e)).toBe(combo);
  });

  it("records a combination that matches the table's spelling of it", () => {
    const recorded = comboFromEvent(ev("KeyN", "csa"));
    expect(recorded).not.toBeNull();
    expect(comboMatches(ev("KeyN", "csa"), recorded ?? "")).toBe(true);
    expect(comboMatches(ev("KeyN", "csa"), "Mod+Alt+Shift+KeyN")).toBe(true);
  });
});

describe("formatCombo", () => {
  it.each([
    ["Mod+Shift+KeyZ", false, "Ctrl+Shift+Z"],
    ["Mod+Shift+KeyZ", true, "⌘⇧Z"],
    ["Mod+Alt+Shift+KeyN", true, "⌘⌥⇧N"],
    ["Alt+Shift+Mod+KeyN", false, "Ctrl+Shift+Alt+N"],
    ["Space", false, "Пробел"],
    ["Mod+NumpadEnter", false, "Ctrl+Enter"],
    ["Escape", false, "Esc"],
    ["Backspace", true, "⌫"],
    ["Backspace", false, "Backspace"],
    ["Delete", true, "⌦"],
    ["Minus", false, "\u2212"],
    ["NumpadSubtract", false, "Num \u2212"],
    ["NumpadDecimal", false, "Num ."],
    ["Numpad7", false, "Num 7"],
    ["Digit0", false, "0"],
    ["PageDown", false, "PgDn"],
    ["Backslash", false, "\\"],
    ["Mod+BracketLeft", false, "Ctrl+["],
    ["Insert", false, "Insert"],
    ["IntlBackslash", false, "IntlBackslash"],
  ])("%j on Mac %j is %j", (combo, mac, text) => {
    expect(formatCombo(combo, mac)).toBe(text);
  });
});

describe("detectMac", () => {
  it.each([
    ["MacIntel", "Mozilla/5.0 (Macintosh)", true],
    ["iPad", "", true],
    ["Win32", "Mozilla/5.0 (Windows NT 10.0)", false],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", false],
    ["", "Mozilla/5.0 (Windows; like Mac OS X)", false],
  ])("%j / %j is %j", (platform, ua, mac) => {
    expect(detectMac(platform, ua)).toBe(mac);
  });
});
