import { describe, expect, it } from "vitest";
import { blockedKey } from "./guards";

const k = (code: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean } = {}) => ({
  code,
  key: code.startsWith("Key") ? code.slice(3).toLowerCase() : code,
  ctrlKey: mods.ctrl === true,
  metaKey: mods.meta === true,
  altKey: mods.alt === true,
});

describe("browser keys the page swallows", () => {
  it.each([
    ["Ctrl+J", k("KeyJ", { ctrl: true }), false, false, true],
    ["Ctrl+Alt+J", k("KeyJ", { ctrl: true, alt: true }), false, false, false],
    ["Ctrl+U", k("KeyU", { ctrl: true }), false, false, true],
    ["Cmd+U on Mac", k("KeyU", { meta: true }), true, false, true],
    ["Ctrl+H on Windows", k("KeyH", { ctrl: true }), false, false, true],
    ["Ctrl+H on Mac", k("KeyH", { ctrl: true }), true, false, false],
    ["F5 in a release build", k("F5"), false, true, true],
    ["F5 while developing", k("F5"), false, false, false],
    ["Ctrl+R in a release build", k("KeyR", { ctrl: true }), false, true, true],
    ["Ctrl+R on Mac (Cmd+R is the reload there)", k("KeyR", { ctrl: true }), true, true, false],
    ["Ctrl+C", k("KeyC", { ctrl: true }), false, true, false],
  ])("%s", (_, event, mac, release, blocked) => {
    expect(blockedKey(event, mac, release)).toBe(blocked);
  });
});
