import { describe, expect, it } from "vitest";
import { ru } from "../texts/ru";
import { en } from "../texts/en";
import {
  applyCanvasKeyScheme,
  applyEditKeyScheme,
  canvasKeyScheme,
  editKeyScheme,
  hotkeyBindings,
  hotkeyClashes,
  hotkeyHint,
  hotkeyLabel,
  hotkeyMatches,
  normalizeHotkeyOverrides,
  setHotkeyBindings,
  type HotkeyOverrides,
} from "./bindings";
import { cheatGroups, unknownGroupNames } from "./groups";
import { AREA_TITLE_KEYS, HOTKEY_ACTIONS, HOTKEY_AREAS, actionLabelKey } from "./table";

const key = (code: string, mods = "") => ({
  code,
  ctrlKey: mods.includes("c"),
  metaKey: false,
  shiftKey: mods.includes("s"),
  altKey: mods.includes("a"),
});

describe("effective bindings", () => {
  it.each<[string, HotkeyOverrides, readonly string[]]>([
    ["global.palette", {}, ["Mod+KeyK"]],
    ["global.palette", { "global.palette": ["Mod+KeyP"] }, ["Mod+KeyP"]],
    ["global.palette", { "global.palette": [] }, []],
    // Fixed actions ignore overrides.
    ["global.tabN", { "global.tabN": ["KeyQ"] }, ["Digit1"]],
    ["global.send", { "global.send": [] }, ["Mod+Enter", "Mod+NumpadEnter"]],
    ["no.such", { "no.such": ["KeyQ"] }, []],
  ])("%s with %j", (id, overrides, list) => {
    expect(hotkeyBindings(id, overrides)).toEqual(list);
  });

  it("matches events against the effective list only", () => {
    const o = { "manage.done": ["KeyX"] };
    expect(hotkeyMatches(key("KeyX"), "manage.done", o)).toBe(true);
    expect(hotkeyMatches(key("Space"), "manage.done", o)).toBe(false);
    expect(hotkeyMatches(key("Space"), "manage.done", {})).toBe(true);
  });

  it("labels by the first combination, or nothing", () => {
    expect(hotkeyLabel("global.cheats", false, {})).toBe("`");
    expect(hotkeyLabel("global.quickSave", true, {})).toBe("⌘⇧S");
    expect(hotkeyLabel("ae.wsSave", false, {})).toBe("");
  });

  it.each<[unknown, HotkeyOverrides]>([
    [null, {}],
    ["Mod+KeyK", {}],
    [["Mod+KeyK"], {}],
    [{ "global.palette": ["", " ", "Mod+KeyP", 7] }, { "global.palette": ["Mod+KeyP"] }],
    [{ "global.palette": "Mod+KeyP", "manage.done": [] }, { "manage.done": [] }],
  ])("stored value %j is read as %j", (value, overrides) => {
    expect(normalizeHotkeyOverrides(value)).toEqual(overrides);
  });
});

describe("hotkeyHint", () => {
  it.each<[string, readonly string[], boolean, HotkeyOverrides, string]>([
    ["Ctrl+K", ["global.palette"], false, {}, "Ctrl+K"],
    ["Ctrl+K", ["global.palette"], true, {}, "Cmd+K"],
    ["Ctrl+K", ["global.palette"], false, { "global.palette": ["Mod+KeyP", "F6"] }, "Ctrl+P / F6"],
    ["Ctrl+K", ["global.palette"], true, { "global.palette": ["Mod+KeyP"] }, "⌘P"],
    ["Ctrl+K", ["global.palette"], false, { "global.palette": [] }, "не назначено"],
    ["= / −", ["edit.zoomIn", "edit.zoomOut"], false, { "edit.zoomOut": [] }, "= / Shift+= / Num + / не назначено"],
    // An override of a fixed action does not count.
    ["Ctrl+Enter", ["global.send"], false, { "global.send": ["KeyQ"] }, "Ctrl+Enter"],
  ])("%j for %j (Mac %j) with %j", (text, ids, mac, overrides, hint) => {
    expect(hotkeyHint(text, ids, mac, overrides)).toBe(hint);
  });
});

describe("hotkeyClashes", () => {
  it.each<[string, string, HotkeyOverrides, string[]]>([
    ["edit.rulers", "Mod+KeyR", {}, []], // shared group with edit.keyRot
    ["edit.undo", "Mod+KeyR", {}, ["edit.rulers", "edit.keyRot"]],
    ["canvas.select", "Mod+KeyK", {}, ["global.palette"]],
    ["global.palette", "KeyV", {}, ["canvas.select", "edit.select", "review.cursor"]],
    ["ae.toolSelect", "Mod+KeyK", {}, ["ae.compSettings"]], // not global.palette
    ["global.palette", "Mod+KeyO", {}, []], // ae.openProject never clashes with global keys
    ["manage.done", "Mod+KeyI", {}, ["global.import"]],
    ["manage.done", "KeyV", {}, []], // other areas than global do not meet
    ["global.palette", "Digit1", {}, []], // fixed actions are never taken from
    ["canvas.fullscreen", "Backquote", {}, []], // shared "F1" with global.cheats
    ["canvas.hand", "KeyV", { "canvas.select": ["KeyQ"] }, []], // the effective list counts
    ["canvas.hand", "Alt+Shift+Mod+KeyM", { "canvas.useAsMask": ["Mod+Shift+Alt+KeyM"] }, ["canvas.useAsMask"]],
  ])("%s taking %j with %j", (id, combo, overrides, clashing) => {
    expect(hotkeyClashes(id, combo, overrides).sort()).toEqual([...clashing].sort());
  });

  it("finds no clash among the defaults themselves", () => {
    const found = HOTKEY_ACTIONS.filter((a) => !a.fixed).flatMap((a) =>
      a.keys.flatMap((c) => hotkeyClashes(a.id, c, {}).map((other) => `${a.id} ${c} ${other}`)),
    );
    expect(found).toEqual([]);
  });
});

describe("setHotkeyBindings", () => {
  it("takes the combination away from the clashing actions", () => {
    const out = setHotkeyBindings({}, "canvas.select", ["KeyV", "Mod+KeyK"], ["global.palette"]);
    expect(out).toEqual({ "canvas.select": ["KeyV", "Mod+KeyK"], "global.palette": [] });
  });

  it("uses the given taken combination rather than the last of the list", () => {
    const out = setHotkeyBindings({}, "edit.play", ["KeyZ", "KeyP"], ["edit.range"], "KeyZ");
    expect(out["edit.range"]).toEqual([]);
    expect(out["edit.play"]).toEqual(["KeyZ", "KeyP"]);
  });

  it("drops an override that equals the defaults, for the action and for a clashing one", () => {
    const before = { "global.palette": ["Mod+KeyK", "KeyV"], "canvas.hand": ["KeyA"] };
    const out = setHotkeyBindings(before, "canvas.hand", ["KeyH"], ["global.palette"], "KeyV");
    expect(out).toEqual({});
    expect(before).toEqual({ "global.palette": ["Mod+KeyK", "KeyV"], "canvas.hand": ["KeyA"] });
  });

  it("does not store anything for a fixed or unknown action", () => {
    expect(setHotkeyBindings({}, "global.tabN", ["KeyQ"])).toEqual({});
    expect(setHotkeyBindings({}, "no.such", ["KeyQ"])).toEqual({});
  });

  it("brings the canvas scheme back to figma when the defaults are set again", () => {
    let o = applyCanvasKeyScheme("blender", {});
    expect(canvasKeyScheme(o)).toBe("blender");
    o = setHotkeyBindings(o, "canvas.hand", ["KeyH"]);
    expect(canvasKeyScheme(o)).toBe("custom");
    for (const id of ["canvas.rotate", "canvas.scale", "canvas.grab", "canvas.notes", "canvas.genMenu", "canvas.panels"]) {
      const defaults = HOTKEY_ACTIONS.find((a) => a.id === id)?.keys ?? [];
      o = setHotkeyBindings(o, id, defaults);
    }
    expect(o).toEqual({});
    expect(canvasKeyScheme(o)).toBe("figma");
  });
});

describe("key schemes", () => {
  it("keeps overrides outside the scheme when applying it", () => {
    const o = applyEditKeyScheme("premiere", { "global.palette": ["F6"], "edit.select": ["KeyQ"] });
    expect(editKeyScheme(o)).toBe("premiere");
    expect(o["global.palette"]).toEqual(["F6"]);
    expect(o["edit.select"]).toEqual(["KeyV"]);
    const back = applyEditKeyScheme("davinci", o);
    expect(back).toEqual({ "global.palette": ["F6"] });
    expect(editKeyScheme(back)).toBe("davinci");
  });

  it("calls a partly changed scheme custom", () => {
    expect(editKeyScheme({ "edit.snap": ["KeyS"] })).toBe("custom");
    expect(canvasKeyScheme({ "canvas.notes": [] })).toBe("custom");
  });
});

describe("table data", () => {
  it("has a label in both languages for every action and a title for every area", () => {
    const keys = [...HOTKEY_ACTIONS.map((a) => actionLabelKey(a.id)), ...HOTKEY_AREAS.map((a) => AREA_TITLE_KEYS[a])];
    const missing = keys.filter((k) => !Object.hasOwn(ru, k) || !Object.hasOwn(en, k));
    expect(missing).toEqual([]);
  });

  it("has unique ids, each in the area its id names", () => {
    const ids = HOTKEY_ACTIONS.map((a) => a.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(HOTKEY_ACTIONS.filter((a) => !a.id.startsWith(`${a.area}.`))).toEqual([]);
  });

  it("groups every action of an area exactly once, with titles in the dictionary", () => {
    expect(unknownGroupNames()).toEqual([]);
    for (const area of HOTKEY_AREAS) {
      const groups = cheatGroups(area);
      const listed = groups.flatMap((g) => g.actions.map((a) => a.id));
      expect(new Set(listed).size).toBe(listed.length);
      expect([...listed].sort()).toEqual(HOTKEY_ACTIONS.filter((a) => a.area === area).map((a) => a.id).sort());
      expect(groups.filter((g) => !Object.hasOwn(ru, g.titleKey)).map((g) => g.titleKey)).toEqual([]);
    }
  });
});
