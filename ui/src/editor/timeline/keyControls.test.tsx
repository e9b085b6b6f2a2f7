// @vitest-environment jsdom
// The key controls as the composition-mode timeline hosts them: the key menu
// from a row and from graph keys or curves, the graph's Ctrl-zoom, animation
// presets saved from the menu and applied from the clip menu or by dropping.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { getUiPrefs, patchUiPrefs, saveCompositionView } from "../../core/settings/ui";
import { appStore } from "../../core/store";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setTime } from "../editorPages";
import { normalizeKeys } from "../../montage/params/keyframes";
import { PRESET_DRAG_TYPE, type AnimationPreset } from "../props/presets";
import { menuActions } from "./menu";
import { clipMenu } from "./menus";
import { Timeline } from "./Timeline";

const view = mountRoot();
const STRIP = 14;

beforeEach(() => {
  appStore.setState({ data: normalizeDocument({}) });
  patchUiPrefs({ editTlMode: "fx", editGraphH: 0 });
});
afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut", editGraphH: 0 })));

const PROJECT = JSON.stringify({
  fps: 25,
  tracks: [{ id: "v1", kind: "video" }],
  clips: [
    { id: "c1", trackId: "v1", at: 0, out: 4, kf: { opacity: normalizeKeys([[0, 0.2], [1, 0.8], [2, 0.4]].map(([t, v]) => ({ t, v, ki: "lin" }))) } },
    { id: "c2", trackId: "v1", at: 4, out: 4, opacity: 0.5 },
  ],
});

function mount(open: string[] = ["c1"]) {
  const page = openEditorPage("u:kc", PROJECT, () => undefined);
  saveCompositionView(page.session.timeline().id, { open });
  view.render(<Timeline page={page} />);
  return page;
}

const q = <T extends Element = HTMLElement>(css: string) => view.host.querySelector<T>(css);
const keysMenu = () => document.querySelector("[data-tl-menu='keys']");
const item = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("[data-tl-menu='keys'] [role^=menuitem]")].find((b) => b.textContent?.includes(label));
const click = (el: Element | null | undefined) => act(() => void (el as HTMLElement).click());
const mouse = (target: EventTarget, type: string, x: number, y: number, extra: MouseEventInit = {}) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y + STRIP, button: 0, ...extra })));
const kinds = (page: ReturnType<typeof mount>) => page.session.timeline().clips[0]!.kf!.opacity!.map((k) => k.ki);

function openGraph() {
  click(q("[data-comp-sw='graph']"));
  return q<SVGSVGElement>("[data-graph] svg")!;
}
/** A graph key's centre in the svg's own coordinates (the test DOM puts the svg at 0, 0). */
function graphKey(index: number) {
  const el = [...view.host.querySelectorAll("[data-graph] .qn-graph-key")].find((k) => k.getAttribute("data-index") === String(index))!;
  return { x: Number(el.getAttribute("x")) + 4, y: Number(el.getAttribute("y")) + 4 };
}

describe("the key menu in composition mode", () => {
  it("opens from an animated row's stopwatch and sets the frame key's kind as one undo step", () => {
    const page = mount();
    act(() => setTime(page, 1));
    click(q("[data-prop-row='c1:opacity'] [data-kf-toggle]"));
    expect(keysMenu()).not.toBeNull();
    click(item("Плавный"));
    expect(keysMenu()).toBeNull();
    expect(kinds(page)).toEqual(["lin", "bez", "lin"]);
    act(() => page.session.undo());
    expect(kinds(page)).toEqual(["lin", "lin", "lin"]);
  });

  it("a modifier chosen in the menu opens its editor in the menu's place", () => {
    const page = mount();
    click(q("[data-prop-row='c1:opacity'] [data-kf-toggle]"));
    click(item("Цикл вперёд"));
    expect(page.session.timeline().clips[0]!.kfMod?.opacity?.type).toBe("loopOut");
    expect(document.querySelector("[data-tl-menu='keys'] [data-modifier='loopOut']")).not.toBeNull();
  });

  it("right click on graph keys gives the menu for the selection; on a curve the menu of that row", () => {
    const page = mount();
    const svg = openGraph();
    const k0 = graphKey(0);
    const k2 = graphKey(2);
    mouse(svg.querySelector(`.qn-graph-key[data-index="0"]`)!, "mousedown", k0.x, k0.y);
    mouse(window, "mouseup", k0.x, k0.y);
    mouse(svg.querySelector(`.qn-graph-key[data-index="2"]`)!, "mousedown", k2.x, k2.y, { shiftKey: true });
    mouse(window, "mouseup", k2.x, k2.y);
    mouse(svg, "contextmenu", k2.x, k2.y, { button: 2 });
    expect(keysMenu()).not.toBeNull();
    // Two selected keys: the delete item counts them, and a curve preset spans them.
    expect(item("Удалить ключи · 2")).toBeDefined();
    click(item("Резкая S-образная"));
    const keys = page.session.timeline().clips[0]!.kf!.opacity!;
    expect(keys.map((k) => k.ki)).toEqual(["bez", "bez", "bez"]);
    expect([keys[0]!.eo, keys[1]!.eo, keys[1]!.ei, keys[2]!.ei]).toEqual([[0.95, 0], [0.95, 0], [0.05, 1], [0.05, 1]]);
    // Off the keys: the nearest curve's menu, for the frame's key (none at 3 s).
    act(() => setTime(page, 3));
    mouse(svg, "contextmenu", (k0.x + graphKey(1).x) / 2, (k0.y + graphKey(1).y) / 2, { button: 2 });
    expect(keysMenu()?.getAttribute("data-tl-menu")).toBe("keys");
    expect(item("Плавный")!.disabled).toBe(true);
  });

  it("Ctrl + middle-button drag zooms the timeline and sizes the graph; with Shift the default height comes back", () => {
    mount();
    const svg = openGraph();
    const zoom = () => Number(q("[data-timeline]")!.getAttribute("data-zoom"));
    const z0 = zoom();
    mouse(svg, "mousedown", 100, 100, { button: 1, ctrlKey: true });
    mouse(window, "mousemove", 230, 140, { ctrlKey: true });
    mouse(window, "mousemove", 360, 160, { ctrlKey: true });
    mouse(window, "mouseup", 360, 160);
    expect(zoom()).toBeCloseTo(Math.min(600, z0 * Math.E), 2);
    expect(getUiPrefs().editGraphH).toBe(260);
    expect(q("[data-graph]")!.style.height).toBe("260px");
    mouse(svg, "mousedown", 100, 100, { button: 1, ctrlKey: true, shiftKey: true });
    mouse(window, "mousemove", 100, 300, { ctrlKey: true, shiftKey: true });
    mouse(window, "mouseup", 100, 300);
    expect(q("[data-graph]")!.style.height).toBe("200px");
  });
});

describe("animation presets on the timeline", () => {
  const presets = () => (appStore.getState().data?.settings?.keyPresets ?? []) as AnimationPreset[];

  function savePreset(page: ReturnType<typeof mount>) {
    act(() => setTime(page, 1));
    click(q("[data-prop-row='c1:opacity'] [data-kf-toggle]"));
    click(item("Сохранить как пресет анимации"));
    const name = document.querySelector<HTMLInputElement>("[data-tl-menu='keys'] input[aria-label='Сохранить как пресет анимации…']")!;
    act(() => void name.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(presets().map((p) => p.label)).toEqual(["Моя анимация"]);
    return presets()[0]!;
  }

  it("a preset saved from the key menu is offered by another clip's menu and applied at the playhead, relative to its value", () => {
    const page = mount(["c1", "c2"]);
    const preset = savePreset(page);
    act(() => setTime(page, 5));
    const entries = clipMenu(page, "c2", "fx");
    const sub = entries.find((e) => e !== "-" && !("head" in e) && "sub" in e && e.attr === "presets");
    expect(sub).toBeDefined();
    menuActions(entries).find((e) => e.attr === `preset:${preset.id}`)!.run();
    // Keys from the clip's 0.5 at 5 s (source 1 s): +0, +0.6, +0.2.
    const keys = page.session.timeline().clips.find((c) => c.id === "c2")!.kf!.opacity!;
    expect(keys.map((k) => [k.t, Number((k.v as number).toFixed(6))])).toEqual([
      [1, 0.5],
      [2, 1.1],
      [3, 0.7],
    ]);
  });

  it("dropping a preset on a layer bar applies it from the drop time; one the clip cannot take is refused", () => {
    const page = mount(["c1", "c2"]);
    const preset = savePreset(page);
    const bar = q("[data-layer-bar='c2']")!;
    const drop = (id: string, x: number) => {
      const data = { types: [PRESET_DRAG_TYPE], getData: (t: string) => (t === PRESET_DRAG_TYPE ? id : "") };
      const e = new Event("drop", { bubbles: true, cancelable: true }) as DragEvent;
      Object.assign(e, { dataTransfer: data, clientX: x, clientY: 5 });
      act(() => void bar.dispatchEvent(e));
    };
    const zoom = Number(q("[data-timeline]")!.getAttribute("data-zoom"));
    drop("missing", 6 * zoom);
    expect(page.session.timeline().clips.find((c) => c.id === "c2")!.kf ?? null).toBeNull();
    drop(preset.id, 6 * zoom);
    const keys = page.session.timeline().clips.find((c) => c.id === "c2")!.kf!.opacity!;
    expect(keys.map((k) => Number(k.t.toFixed(3)))).toEqual([2, 3, 4]);
    expect(page.session.timeline().clips.find((c) => c.id === "c2")!.kfPre).toHaveLength(1);
  });
});
