// Typed calls of the desktop services: window shots, microphone recordings
// to WAV, the installed fonts and the screen colour picker.
import { invoke } from "../bridge";

export interface ShotImage {
  width: number;
  height: number;
  /** The PNG file in Base64. */
  b64: string;
  how: "window" | "viewport" | "area";
}

export interface RecFinish {
  path: string;
  bytes: number;
  /** Seconds. */
  duration: number;
}

export interface FontVariant {
  label: string;
  css: string;
  weight: number;
  italic: boolean;
}

export interface FontFamily {
  name: string;
  variants: FontVariant[];
}

/** The payload of "qn-screen-color" while the picker runs. */
export interface ScreenColor {
  x: number;
  y: number;
  hex: string;
}

export const SCREEN_COLOR_EVENT = "qn-screen-color";

export const desktopApi = {
  appWindowShot: () => invoke<ShotImage>("app_window_shot"),
  blenderWindowShot: () => invoke<ShotImage>("blender_window_shot"),
  recStart: (id: string, sampleRate: number, channels: number) => invoke<string>("rec_start", { id, sampleRate, channels }),
  /** The recording's byte count after this chunk. */
  recChunk: (id: string, base64Data: string) => invoke<number>("rec_chunk", { id, base64Data }),
  recFinish: (id: string) => invoke<RecFinish>("rec_finish", { id }),
  recCancel: (id: string) => invoke<void>("rec_cancel", { id }),
  /** The number of recordings still open. */
  recSweep: () => invoke<number>("rec_sweep"),
  listSystemFonts: () => invoke<FontFamily[]>("list_system_fonts"),
  /** "#rrggbb", or null when the user cancelled. */
  screenPick: () => invoke<string | null>("screen_pick"),
  screenPickAvailable: () => invoke<boolean>("screen_pick_available"),
  /** A recorder is about to open the microphone (true), or has opened it or given up (false). */
  micAsk: (on: boolean) => invoke<void>("mic_ask", { on }),
};
