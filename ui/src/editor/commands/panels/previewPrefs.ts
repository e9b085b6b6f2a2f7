// The preview panel's switches, kept in the panel preferences; an absent
// value means on. In composition mode the viewer's playback takes them.
import { useEffect, useState } from "react";
import { getUiPrefs, patchUiPrefs } from "../../../core/settings/ui";
import type { ViewerOptions } from "../../../media/viewer/options";

export type PreviewSwitch = "loop" | "video" | "audio" | "overlays";
export const PREVIEW_SWITCHES: readonly PreviewSwitch[] = ["loop", "video", "audio", "overlays"];

export type PreviewPrefs = Record<PreviewSwitch, boolean>;

export function previewPrefs(): PreviewPrefs {
  const raw = (getUiPrefs().editAePreview ?? {}) as Partial<Record<PreviewSwitch, unknown>>;
  return Object.fromEntries(PREVIEW_SWITCHES.map((k) => [k, raw[k] !== false])) as PreviewPrefs;
}

export const togglePreview = (k: PreviewSwitch): void => patchUiPrefs({ editAePreview: { ...previewPrefs(), [k]: !previewPrefs()[k] } });

/** The switches, re-rendering the caller when the panel preferences change. */
export function usePreviewPrefs(): PreviewPrefs {
  const [prefs, setPrefs] = useState(previewPrefs);
  useEffect(() => {
    const follow = () => setPrefs((old) => {
      const now = previewPrefs();
      return PREVIEW_SWITCHES.every((k) => old[k] === now[k]) ? old : now;
    });
    window.addEventListener("qn-panel-prefs", follow);
    return () => window.removeEventListener("qn-panel-prefs", follow);
  }, []);
  return prefs;
}

/** What playback does: in composition mode the panel's switches; in cut mode the viewer's own loop, with picture, sound and overlays. */
export const playbackOf = (fx: boolean, viewerLoop: boolean, prefs: PreviewPrefs = previewPrefs()): PreviewPrefs =>
  fx ? prefs : { loop: viewerLoop, video: true, audio: true, overlays: true };

/** Whether the page's playback is silenced right now (composition mode with "Аудио" off). */
export const playbackMuted = (): boolean => !playbackOf(getUiPrefs().editTlMode === "fx", false).audio;

/**
 * A change the viewer's controls made to the options it was shown with: in
 * composition mode its loop is the panel's "Повтор", so a changed loop turns
 * that switch and the stored options keep their own loop.
 */
export function viewerOptionsChange(fx: boolean, stored: ViewerOptions, shown: ViewerOptions, next: ViewerOptions): { options: ViewerOptions; toggleLoop: boolean } {
  if (!fx) return { options: next, toggleLoop: false };
  return { options: { ...next, loop: stored.loop }, toggleLoop: next.loop !== shown.loop };
}
