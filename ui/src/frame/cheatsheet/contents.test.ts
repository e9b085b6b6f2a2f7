// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { setHotkeyOverrides } from "../../core/hotkeys";
import { filterGroups, sheetGroups } from "./contents";
import { keyCaps } from "./keycaps";
import { opensQuickAdd, shouldToggleCheats } from "./opening";

const labels = ["Менеджмент", "Заметки"];
const rowOf = (groups: ReturnType<typeof sheetGroups>, desc: string) =>
  groups.flatMap((g) => g.rows).find((r) => r.desc === desc);

afterEach(() => setHotkeyOverrides({}));

describe("sheet contents", () => {
  it("shows the user's keys on a linked row once rebound", () => {
    expect(rowOf(sheetGroups({ area: "edit", areaLabels: labels, mac: false }), "Воспроизведение / пауза")?.keys).toBe("Пробел");
    setHotkeyOverrides({ "edit.play": ["KeyP"] });
    expect(rowOf(sheetGroups({ area: "edit", areaLabels: labels, mac: false }), "Воспроизведение / пауза")?.keys).toBe("P");
  });

  it("keeps rows matching the query in every group and drops empty groups", () => {
    const groups = sheetGroups({ area: "management", areaLabels: labels, mac: false });
    const found = filterGroups(groups, "Ctrl+Z");
    expect(found.map((g) => g.id)).toEqual(["quick"]);
    expect(found[0]?.rows.map((r) => r.keys)).toEqual(["Ctrl+Z"]);
    const graph = filterGroups(sheetGroups({ area: "management", view: "graph", areaLabels: labels, mac: false }), "ctrl+z");
    expect(graph.map((g) => g.id)).toEqual(["graph_edit", "quick"]);
    expect(filterGroups(groups, "нет такого")).toEqual([]);
  });

  it.each([
    ["management", true],
    ["notes", true],
    ["three", true],
    ["edit", false],
    ["ae", false],
  ])("in %s names «Быстрая задача» on Ctrl+Space only where the key reaches it (%s)", (area, shown) => {
    const row = rowOf(sheetGroups({ area, areaLabels: labels, mac: false }), "Быстрая задача");
    expect(row?.keys).toBe(shown ? "Ctrl+Пробел" : undefined);
  });

  it("names quick add again in the editor once its key is moved off the editor's search", () => {
    setHotkeyOverrides({ "manage.quickAdd": ["Mod+Alt+Space"] });
    expect(rowOf(sheetGroups({ area: "edit", areaLabels: labels, mac: false }), "Быстрая задача")?.keys).toBe("Ctrl+Alt+Пробел");
  });

  it("lists the layered-layout groups from the table, without actions that have no keys", () => {
    const groups = sheetGroups({ area: "ae", areaLabels: labels, mac: false });
    const descs = groups.flatMap((g) => g.rows.map((r) => r.desc));
    expect(descs).toContain("Новая композиция…");
    expect(descs).not.toContain("Сохранить рабочее пространство");
    expect(groups.find((g) => g.id === "ae.workspace")?.rows).toEqual([]);
    expect(rowOf(groups, "Выделить слой по номеру")?.keys).toContain("Num 1 / Num 2");
    setHotkeyOverrides({ "ae.newComp": [], "ae.wsSave": ["Mod+Alt+KeyQ"] });
    const after = sheetGroups({ area: "ae", areaLabels: labels, mac: false });
    expect(rowOf(after, "Новая композиция…")).toBeUndefined();
    expect(rowOf(after, "Сохранить рабочее пространство")?.keys).toBe("Ctrl+Alt+Q");
  });

  it("names the areas on the navigation row and shows only general groups elsewhere", () => {
    const groups = sheetGroups({ area: "canvas", areaLabels: labels, mac: false });
    expect(groups.map((g) => g.id)).toEqual(["navigate", "quick", "assistant"]);
    expect(groups[0]?.rows[1]).toEqual({ keys: "Alt+1…2", desc: "Области: Менеджмент / Заметки" });
  });

  it("writes Cmd for Ctrl on Mac in the written key texts", () => {
    expect(rowOf(sheetGroups({ area: "notes", areaLabels: labels, mac: true }), "Палитра команд")?.keys).toBe("Cmd+K");
  });
});

describe("keyCaps", () => {
  const caps = (text: string, mac = false) =>
    keyCaps(text, mac).map((a) => (a.caps === null ? `<${a.text}>` : a.caps.map((c) => (c.modifier ? `(${c.text})` : c.text)).join(" ")));
  it.each([
    ["Ctrl+Shift+S", false, ["(Ctrl) (Shift) S"]],
    ["Ctrl+B / Ctrl+Shift+D", false, ["(Ctrl) B", "(Ctrl) (Shift) D"]],
    ["V или A", false, ["V", "A"]],
    ["` or F1", false, ["`", "F1"]],
    ["⌘⇧S", true, ["(⌘) (⇧) S"]],
    ["⌘⇧S", false, ["⌘⇧S"]],
    ["Протянуть по пустому месту", false, ["<Протянуть по пустому месту>"]],
    ["Num + / Num −", false, ["<Num +>", "<Num −>"]],
    ["Alt+1…6", false, ["(Alt) 1…6"]],
  ])("%j (Mac %j)", (text, mac, out) => {
    expect(caps(text, mac)).toEqual(out);
  });
});

describe("shouldToggleCheats", () => {
  const input = document.createElement("input");
  const div = document.createElement("div");
  const ev = (code: string, target: EventTarget, ctrl = false) => ({
    code,
    target,
    ctrlKey: ctrl,
    metaKey: false,
    shiftKey: false,
    altKey: false,
  });
  it.each<[string, ReturnType<typeof ev>, string, boolean]>([
    ["F1 in a text field in notes", ev("F1", input), "notes", true],
    ["backquote in a text field in notes", ev("Backquote", input), "notes", false],
    ["backquote outside fields in edit", ev("Backquote", div), "edit", true],
    ["backquote in the 3D area", ev("Backquote", div), "three", true],
    ["F1 in the canvas (its own key)", ev("F1", div), "canvas", false],
    ["F1 in manage (its stand-in has no key handling of its own)", ev("F1", div), "manage", true],
    ["another key", ev("KeyQ", div), "notes", false],
  ])("%s", (_name, e, area, result) => {
    expect(shouldToggleCheats(e, area)).toBe(result);
  });
});

describe("opensQuickAdd", () => {
  const input = document.createElement("input");
  const div = document.createElement("div");
  const ctrlSpace = (target: EventTarget = div) => ({ code: "Space", key: " ", target, ctrlKey: true, metaKey: false, shiftKey: false, altKey: false });
  it.each<[string, ReturnType<typeof ctrlSpace>, string, boolean, boolean]>([
    ["in the manage area", ctrlSpace(), "manage", false, true],
    ["in the notes, whose cheat sheet names it too", ctrlSpace(), "notes", false, true],
    ["in the 3D area", ctrlSpace(), "three", false, true],
    ["in the review area", ctrlSpace(), "review", false, true],
    ["not in the edit area, where it is the effect search", ctrlSpace(), "edit", false, false],
    ["not in the canvas, where it opens the generation menu", ctrlSpace(), "canvas", false, false],
    ["not while another dialog is open", ctrlSpace(), "manage", true, false],
    ["not from a text field", ctrlSpace(input), "manage", false, false],
    ["not for a bare Space", { ...ctrlSpace(), ctrlKey: false }, "manage", false, false],
  ])("%s", (_name, e, area, dialogOpen, result) => {
    expect(opensQuickAdd(e, area, dialogOpen)).toBe(result);
  });
});
