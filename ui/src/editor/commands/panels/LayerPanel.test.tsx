// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { registerAeCommands } from "../../../core/hotkeys/aeRegistry";
import { mountRoot } from "../../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../../editorPages";
import { LayerPanel } from "./LayerPanel";
import { setLayerPanel } from "./layerView";

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [{ id: "c1", fps: 25, w: 640, h: 360, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 1, in: 0, out: 2, name: "Фон", gen: { type: "solid" } }, { id: "o", trackId: "v1", at: 4, in: 0, out: 1, gen: { type: "solid" } }] }],
  activeId: "c1",
});

describe("the layer panel", () => {
  it("says how to open a layer while none is open", () => {
    const page = openEditorPage("u:p", CONTENT, () => undefined);
    act(() => setLayerPanel(page.key, { clipId: null }));
    view.render(<LayerPanel page={page} />);
    expect(view.host.textContent).toBe("Слой не открыт. Двойной щелчок по слою в таймлайне или в кадре открывает его здесь.");
  });

  it("shows the layer's times and runs the bar's commands on it alone", () => {
    const page = openEditorPage("u:p", CONTENT, () => undefined);
    page.selection = ["o"];
    const ran: string[][] = [];
    const off = registerAeCommands(Object.fromEntries(["ae.trimIn", "ae.moveIn", "ae.moveOut", "ae.trimOut"].map((id) => [id, { run: vi.fn(() => void ran.push([id, ...page.selection])) }])));
    try {
      act(() => setLayerPanel(page.key, { clipId: "k" }));
      view.render(<LayerPanel page={page} />);
      const text = (css: string) => view.host.querySelector(css)!.textContent;
      expect([text("[data-layer-in]"), text("[data-layer-out]"), text("[data-layer-dur]")]).toEqual(["00:01:00", "00:02:24", "Δ 00:02:00"]);
      expect(view.host.querySelector<HTMLButtonElement>('[data-layer-btn="moveIn"]')!.title).toBe("Переместить точку входа на текущее время ([)");
      for (const b of ["trimIn", "moveIn", "moveOut", "trimOut"]) act(() => view.host.querySelector<HTMLButtonElement>(`[data-layer-btn="${b}"]`)!.click());
      expect(ran).toEqual([
        ["ae.trimIn", "k"],
        ["ae.moveIn", "k"],
        ["ae.moveOut", "k"],
        ["ae.trimOut", "k"],
      ]);
    } finally {
      off();
    }
  });
});
