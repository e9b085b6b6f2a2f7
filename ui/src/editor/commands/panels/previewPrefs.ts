// The preview panel's switches, kept in the panel preferences; an absent
// value means on.
import { getUiPrefs, patchUiPrefs } from "../../../core/settings/ui";

export type PreviewSwitch = "loop" | "video" | "audio" | "overlays";
export const PREVIEW_SWITCHES: readonly PreviewSwitch[] = ["loop", "video", "audio", "overlays"];

export type PreviewPrefs = Record<PreviewSwitch, boolean>;

export function previewPrefs(): PreviewPrefs {
  const raw = (getUiPrefs().editAePreview ?? {}) as Partial<Record<PreviewSwitch, unknown>>;
  return Object.fromEntries(PREVIEW_SWITCHES.map((k) => [k, raw[k] !== false])) as PreviewPrefs;
}

export const togglePreview = (k: PreviewSwitch): void => patchUiPrefs({ editAePreview: { ...previewPrefs(), [k]: !previewPrefs()[k] } });
