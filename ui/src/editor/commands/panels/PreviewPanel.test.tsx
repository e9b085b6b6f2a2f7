// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { getUiPrefs, patchUiPrefs } from "../../../core/settings/ui";
import { mountRoot } from "../../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../../editorPages";
import { DEFAULT_VIEWER_OPTIONS, type ViewerOptions } from "../../../media/viewer/options";
import { publishTime } from "../../../media/viewer/timeStore";
import { EditorViewer } from "../../viewer/EditorViewer";
import { updateViewer, viewerStateOf } from "../../viewer/viewerState";
import { PreviewPanel } from "./PreviewPanel";
import { playbackMuted, playbackOf, previewPrefs, viewerOptionsChange } from "./previewPrefs";

afterEach(() => {
  resetEditorPagesForTests();
  patchUiPrefs({ editAePreview: undefined, editTlMode: undefined, editView: undefined });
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

  it("stops where playback is, from its button and by a frame step counted from the frame shown", () => {
    // A page of its own: the viewer's play state outlives the pages of other tests.
    const page = openEditorPage("u:pstop", CONTENT, () => undefined);
    view.render(<PreviewPanel page={page} />);
    act(() => button('[data-preview="play"]').click());
    act(() => publishTime(0.8));
    act(() => button('[data-preview="play"]').click());
    expect(viewerStateOf(page.key).play.playing).toBe(false);
    expect(page.time).toBeCloseTo(0.8, 9);
    act(() => button('[data-preview="play"]').click());
    act(() => publishTime(1.2));
    act(() => button('[data-preview="next"]').click());
    expect(viewerStateOf(page.key).play.playing).toBe(false);
    expect(page.time).toBeCloseTo(1.24, 9);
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

describe("what playback takes from the preview panel's switches", () => {
  const off = { loop: false, video: false, audio: false, overlays: false };
  it.each([
    // composition mode, the viewer's own loop, the switches → what playback does
    [true, false, off, off],
    [true, true, off, off],
    [false, true, off, { loop: true, video: true, audio: true, overlays: true }],
    [false, false, { ...off, loop: true }, { loop: false, video: true, audio: true, overlays: true }],
  ])("composition mode %s with the viewer's loop %s", (fx, loop, prefs, want) => expect(playbackOf(fx, loop, prefs)).toEqual(want));

  it("silences playback only in composition mode with «Аудио» off", () => {
    patchUiPrefs({ editAePreview: { audio: false } });
    expect(playbackMuted()).toBe(false);
    patchUiPrefs({ editTlMode: "fx" });
    expect(playbackMuted()).toBe(true);
    patchUiPrefs({ editAePreview: { audio: true } });
    expect(playbackMuted()).toBe(false);
  });

  const stored: ViewerOptions = { ...DEFAULT_VIEWER_OPTIONS, loop: false };
  const shown: ViewerOptions = { ...stored, loop: true };
  it.each<[string, boolean, ViewerOptions, ViewerOptions, boolean]>([
    // the change, composition mode, next options → stored options, whether «Повтор» turns
    ["the loop in cut mode", false, { ...stored, loop: true }, { ...stored, loop: true }, false],
    ["the loop in composition mode", true, { ...shown, loop: false }, stored, true],
    ["another option in composition mode", true, { ...shown, grid: true }, { ...stored, grid: true }, false],
  ])("%s", (_, fx, next, options, toggleLoop) => {
    const base = fx ? shown : stored;
    expect(viewerOptionsChange(fx, stored, base, next)).toEqual({ options, toggleLoop });
  });
});

describe("the preview panel's switches on the composition viewer", () => {
  const GUIDED = JSON.stringify({ ...JSON.parse(CONTENT), timelines: [{ ...JSON.parse(CONTENT).timelines[0], guides: [{ id: "g", axis: "x", v: 100 }] }] });
  let n = 0;
  function mount(mode: "fx" | "cut") {
    patchUiPrefs({ editTlMode: mode });
    const page = openEditorPage(`u:pv${++n}`, GUIDED, () => undefined);
    view.render(
      <>
        <PreviewPanel page={page} />
        <EditorViewer page={page} />
      </>,
    );
    const overlay = () => view.host.querySelector(".qn-editor-viewer [data-guides]");
    const play = (on: boolean) => act(() => updateViewer(page.key, { play: { playing: on, rate: 1 } }));
    const show = (k: string) => {
      act(() => button("[data-preview-menu]").click());
      act(() => button(`[data-preview-show="${k}"]`).click());
    };
    return { page, overlay, play, show };
  }
  afterEach(() => act(() => void view.root.render(null)));

  it("shows the panel's «Повтор» as the viewer's loop, and the viewer's loop button turns it", () => {
    const m = mount("fx");
    const loop = () => button('.qn-editor-viewer [data-opt="loop"]');
    expect(loop().getAttribute("aria-pressed")).toBe("true");
    act(() => loop().click());
    expect(previewPrefs().loop).toBe(false);
    expect(viewerStateOf(m.page.key).options.loop).toBe(false);
    expect(loop().getAttribute("aria-pressed")).toBe("false");
    expect(button("[data-preview-loop]").getAttribute("aria-pressed")).toBe("false");
    act(() => button("[data-preview-loop]").click());
    expect(loop().getAttribute("aria-pressed")).toBe("true");
  });

  it("keeps the viewer's own loop in cut mode", () => {
    const m = mount("cut");
    const loop = () => button('.qn-editor-viewer [data-opt="loop"]');
    expect(loop().getAttribute("aria-pressed")).toBe("false");
    act(() => loop().click());
    expect(viewerStateOf(m.page.key).options.loop).toBe(true);
    expect(previewPrefs().loop).toBe(true);
  });

  it("hides the overlays while playing with «Наложения» off, and only then", () => {
    const m = mount("fx");
    m.play(true);
    expect(m.overlay()).not.toBeNull();
    m.show("overlays");
    expect(m.overlay()).toBeNull();
    m.play(false);
    expect(m.overlay()).not.toBeNull();
  });

  it("holds the picture while playing with «Видео» off", () => {
    const m = mount("fx");
    const drawnAt = () => view.host.querySelector<HTMLElement>(".qn-editor-viewer [data-frame-empty]");
    // Past the one clip's end the frame is empty: a drawn frame follows the playhead there, a held one stays.
    m.play(true);
    act(() => publishTime(3));
    expect(drawnAt()).not.toBeNull();
    m.play(false);
    m.show("video");
    m.play(true);
    act(() => publishTime(3));
    expect(drawnAt()).toBeNull();
  });
});
