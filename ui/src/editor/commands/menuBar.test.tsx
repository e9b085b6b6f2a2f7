// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { registerAeCommands } from "../../core/hotkeys/aeRegistry";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import type { KeyHost } from "../timeline/keyActions";
import { aeCommands } from "./aeCommands";
import { MenuBar } from "./MenuBar";
import { buildMenus, MENUS, tidySeparators, type BuiltItem, type MenuDef, type MenuEnv } from "./menuBar";

const env = (registered: string[], disabled: string[] = [], checked: string[] = []): MenuEnv => ({
  registered: (id) => registered.includes(id),
  enabled: (id) => !disabled.includes(id),
  checked: (id) => checked.includes(id),
  keys: (id) => (id === "ae.a" ? "Ctrl+A" : ""),
  text: (key) => key,
});

const shape = (items: BuiltItem[]): unknown[] => items.map((i) => (i.kind === "separator" ? "-" : i.kind === "submenu" ? { [i.label]: shape(i.items) } : i.id));

describe("building a menu", () => {
  const def: MenuDef = { id: "m", title: "M", items: ["-", "ae.a", "-", "-", { sub: "S", items: ["ae.x", "-", "ae.y"] }, "-", { sub: "T", items: ["ae.b", "-"] }, "ae.c", "-"] };

  it.each([
    // nothing registered in S: the submenu goes, and the separators around it fold into one
    [["ae.a", "ae.b"], ["ae.a", "-", { T: ["ae.b"] }]],
    [["ae.a", "ae.y", "ae.c"], ["ae.a", "-", { S: ["ae.y"] }, "-", "ae.c"]],
    [["ae.c"], ["ae.c"]],
  ])("with %j registered", (registered, want) => expect(shape(buildMenus(env(registered), [def])[0]!.items)).toEqual(want));

  it("a menu with nothing registered is not shown", () => expect(buildMenus(env([]), [def])).toEqual([]));

  it("an item carries its label, first key, check mark and enabled state", () => {
    const [item] = buildMenus(env(["ae.a"], ["ae.a"], ["ae.a"]), [{ id: "m", title: "M", items: ["ae.a"] }])[0]!.items;
    expect(item).toEqual({ kind: "command", id: "ae.a", label: "hk.ae.a", keys: "Ctrl+A", checked: true, disabled: true });
  });

  it.each([
    [["ae.a"], "нет кистей"],
    [[], undefined],
  ])("with %j disabled the item's reason is %s", (disabled, want) => {
    const withReason = { ...env(["ae.a"], disabled), reason: () => "нет кистей" };
    const [item] = buildMenus(withReason, [{ id: "m", title: "M", items: ["ae.a"] }])[0]!.items;
    expect(item?.kind === "command" ? item.reason : "not a command").toBe(want);
  });

  it("separators only between items", () => {
    const sep = { kind: "separator" } as const;
    expect(tidySeparators([sep, sep])).toEqual([]);
  });

  it("the bar shows five menus in order and four more exist hidden", () => {
    expect(MENUS.filter((m) => !m.hidden).map((m) => m.id)).toEqual(["edit", "composition", "layer", "effect", "animation"]);
    expect(MENUS.filter((m) => m.hidden).map((m) => m.id)).toEqual(["file", "view", "window", "help"]);
  });
});

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [{ id: "c1", name: "Сцена", fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, in: 0, out: 2, gen: { type: "solid" } }] }],
  activeId: "c1",
});
const host: KeyHost = { mode: "fx", tool: "select", fit: vi.fn(), zoomKey: vi.fn(), setMode: vi.fn(), setTool: vi.fn(), openSearch: vi.fn() };

describe("the menu bar with the editor's commands", () => {
  it("the layer menu without a selection shows its entries, disabled where a selection is needed", () => {
    const page = openEditorPage("u:p", CONTENT, () => undefined);
    const off = registerAeCommands(aeCommands(page, () => host));
    try {
      const layer = buildMenus().find((m) => m.id === "layer")!;
      const flat = (items: BuiltItem[]): Extract<BuiltItem, { kind: "command" }>[] => items.flatMap((i) => (i.kind === "command" ? [i] : i.kind === "submenu" ? flat(i.items) : []));
      const state = Object.fromEntries(flat(layer.items).map((i) => [i.id, i.disabled]));
      expect(layer.title).toBe("Слой");
      expect(state).toMatchObject({ "ae.lockLayer": true, "ae.blendNext": true, "ae.group": true, "ae.bringFront": true, "ae.hideOthers": true, "ae.newText": false, "ae.addMarker": false });
      expect(flat(layer.items).find((i) => i.id === "ae.newText")!.label).toBe("Текст");
    } finally {
      off();
    }
  });

  it("opens a menu under its button, switches on pointing at another, runs a chosen item and closes", () => {
    const run = vi.fn();
    const off = registerAeCommands({ "ae.undo": { run }, "ae.newComp": { run: vi.fn() }, "ae.redo": { run: vi.fn(), enabled: () => false } });
    try {
      view.render(<MenuBar active />);
      const buttons = [...view.host.querySelectorAll("[data-ae-menu-button]")].map((b) => b.textContent);
      expect(buttons).toEqual(["Редактирование", "Композиция"]);
      act(() => view.host.querySelector<HTMLButtonElement>('[data-ae-menu-button="edit"]')!.click());
      expect(document.querySelector('[data-ae-menu="edit"]')).not.toBeNull();
      expect(document.querySelector<HTMLButtonElement>('[data-ae-item="ae.redo"]')!.disabled).toBe(true);
      act(() => void view.host.querySelector('[data-ae-menu-button="composition"]')!.dispatchEvent(new MouseEvent("pointerover", { bubbles: true })));
      expect(document.querySelector('[data-ae-menu="composition"]')).not.toBeNull();
      act(() => view.host.querySelector<HTMLButtonElement>('[data-ae-menu-button="edit"]')!.click());
      act(() => document.querySelector<HTMLButtonElement>('[data-ae-item="ae.undo"]')!.click());
      expect(run).toHaveBeenCalledOnce();
      expect(document.querySelector("[data-ae-menu]")).toBeNull();
    } finally {
      act(() => off());
    }
    // With no command left the bar is gone but keeps its row, so the dock below does not grow and shrink with it.
    expect(view.host.querySelector("[data-ae-menubar]")).toBeNull();
    expect(view.host.querySelectorAll("[data-ae-menu-button]").length).toBe(0);
    expect(view.host.querySelector(".qn-aemenu .qn-aemenu__btn")).not.toBeNull();
  });

  it("shows nothing outside composition mode, registered commands or not", () => {
    const off = registerAeCommands({ "ae.undo": { run: vi.fn() } });
    try {
      view.render(<MenuBar active={false} />);
      expect(view.host.querySelector("[data-ae-menubar]")).toBeNull();
    } finally {
      act(() => off());
    }
  });
});
