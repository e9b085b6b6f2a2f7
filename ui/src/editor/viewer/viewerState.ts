// Per editor page: the viewer options, and the play state the transport keys drive.
import { useEffect, useReducer } from "react";
import { publishedTime, useShownTime } from "../../media/viewer/timeStore";
import { setTime, type EditorPage } from "../editorPages";
import { type ViewerOptions, DEFAULT_VIEWER_OPTIONS, viewerOptionsOf } from "../../media/viewer/options";
import { frameRendererState } from "../../media/viewer/frameRenderer";
import type { PlayState } from "../../media/viewer/transport";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import type { DrawTool } from "./drawTools";

export type ViewTool = "select" | "hand" | "zoom" | "rotate" | "anchor";

export interface ViewerPageState {
  options: ViewerOptions;
  play: PlayState;
  cinema: boolean;
  /** The large viewer: the viewer's dock group takes the whole dock. */
  big: boolean;
  /** Whether sources with a proxy play from it. */
  proxies: boolean;
  /** The drawing tool the viewer's gestures use; null for the transform handles. */
  draw: DrawTool | null;
  /** What the left button does without a drawing tool: the handles, or the hand, zoom, rotate and anchor tools. */
  tool: ViewTool;
  listeners: Set<() => void>;
}

const states = new Map<string, ViewerPageState>();

/** Each page's reader of the colour its viewer shows at a point. */
export const colourProbes = new Map<string, { current: ((x: number, y: number) => [number, number, number, number] | null) | null }>();

/** The colour of the composition the page's viewer shows at a point in composition pixels, or null. */
export const viewerColourAt = (key: string, x: number, y: number): [number, number, number, number] | null => colourProbes.get(key)?.current?.(x, y) ?? null;

/** The viewer options kept with the editor's view settings. */
const storedOptions = (): ViewerOptions => viewerOptionsOf(getUiPrefs().editView ?? DEFAULT_VIEWER_OPTIONS);

export function viewerStateOf(key: string): ViewerPageState {
  let s = states.get(key);
  if (!s) states.set(key, (s = { options: storedOptions(), play: { playing: false, rate: 1 }, cinema: false, big: false, proxies: true, draw: null, tool: "select", listeners: new Set() }));
  return s;
}

export function updateViewer(key: string, patch: Partial<Omit<ViewerPageState, "listeners">>): void {
  const s = viewerStateOf(key);
  Object.assign(s, patch);
  if (patch.options) patchUiPrefs({ editView: { ...patch.options } });
  for (const l of [...s.listeners]) l();
}

/** What end-to-end tests read and set of a page's viewer. */
export function viewerTestHook(key: string) {
  return {
    rendererState: frameRendererState,
    options: () => ({ ...viewerStateOf(key).options }),
    setOptions: (patch: Partial<ViewerOptions>) => updateViewer(key, { options: viewerOptionsOf({ ...viewerStateOf(key).options, ...patch }) }),
    play: () => ({ ...viewerStateOf(key).play }),
    tool: () => viewerStateOf(key).draw,
    viewTool: () => viewerStateOf(key).tool,
    colourAt: (x: number, y: number) => viewerColourAt(key, x, y),
  };
}

/** The page's viewer state, re-rendering the caller when it changes. */
export function useViewerState(key: string): ViewerPageState {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const s = viewerStateOf(key);
    s.listeners.add(bump);
    return () => void s.listeners.delete(bump);
  }, [key]);
  return viewerStateOf(key);
}

/** The time the page shows: the published one while its viewer plays. */
export function usePlayingTime(page: { key: string; time: number }): number {
  return useShownTime(useViewerState(page.key).play.playing, page.time);
}

/** A new play state; stopping leaves the playhead where playback was. */
export function setPlayState(page: EditorPage, next: PlayState): void {
  const s = viewerStateOf(page.key);
  if (!next.playing && s.play.playing) setTime(page, publishedTime());
  updateViewer(page.key, { play: next });
}

/** Stops the page's playback if it runs; answers the time it stopped at. */
export function stopPlaying(page: EditorPage): number {
  const s = viewerStateOf(page.key);
  if (s.play.playing) setPlayState(page, { ...s.play, playing: false });
  return page.time;
}

/** Chooses a drawing tool for the page's viewer (null: back to the handles). */
export const setDrawTool = (key: string, tool: DrawTool | null): void => updateViewer(key, tool ? { draw: tool, tool: "select" } : { draw: null });

/** Chooses one of the viewer's own tools; a drawing tool in use is put down. */
export const setViewTool = (key: string, tool: ViewTool): void => updateViewer(key, { draw: null, tool });
