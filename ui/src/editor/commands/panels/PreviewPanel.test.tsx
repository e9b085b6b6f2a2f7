import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { getUiPrefs, patchUiPrefs } from "../../../core/settings/ui";
import { mountRoot } from "../../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../../editorPages";
import { viewerStateOf } from "../../viewer/viewerState";
import { PreviewPanel } from "./PreviewPanel";
import { previewPrefs } from "./previewPrefs";

afterEach(() => {
  resetEditorPagesForTests();
  patchUiPrefs({ editAePreview: undefined });
});
const view = mountRoot();

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [{ id: "c1", name: "Сцена", fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, in: 0, out: 2, gen: { type: "solid" } }] }],
  activeId: "c1",
});
const button = (css: string) => view.host.querySelector<HTMLButtonElement>(css)!;

describe("the preview panel", () => {
  it("moves the playhead frame by frame and to the ends, and plays", () => {
    const page = openEditorPage("u:p", CONTENT, () => undefined);
    view.render(<PreviewPanel page={page} />);
    const steps: [string, number][] = [
      ["last", 1.96],
      ["prev", 1.92],
      ["first", 0],
      ["next", 0.04],
    ];
    for (const [which, t] of steps) {
      act(() => button(`[data-preview="${which}"]`).click());
      expect(page.time).toBeCloseTo(t, 9);
    }
    expect(button('[data-preview="play"]').title).toMatch(/^Воспроизвести\/остановить \(.+\)$/);
    act(() => button('[data-preview="play"]').click());
    expect(viewerStateOf(page.key).play.playing).toBe(true);
  });

  it("keeps loop and the three switches on by default, each stored when turned off", () => {
    const page = openEditorPage("u:p", CONTENT, () => undefined);
    view.render(<PreviewPanel page={page} />);
    expect(previewPrefs()).toEqual({ loop: true, video: true, audio: true, overlays: true });
    act(() => button("[data-preview-loop]").click());
    act(() => button("[data-preview-menu]").click());
    act(() => button('[data-preview-show="audio"]').click());
    expect(getUiPrefs().editAePreview).toMatchObject({ loop: false, audio: false });
    expect(previewPrefs()).toEqual({ loop: false, video: true, audio: false, overlays: true });
    expect(button('[data-preview-show="audio"]').getAttribute("aria-checked")).toBe("false");
  });
});
