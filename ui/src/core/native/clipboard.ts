// Typed calls of the desktop's clipboard pictures: the picture on the
// clipboard as RGBA rows, and a picture file (PNG) put on it.
import { invoke } from "../bridge";

export interface ClipboardRgba {
  width: number;
  height: number;
  /** Rows of RGBA bytes, top row first, in Base64. */
  rgba: string;
}

export const clipboardApi = {
  readImage: () => invoke<ClipboardRgba>("plugin:clipboard-manager|read_image", {}),
  /** `image`: the PNG file's bytes in Base64. */
  writeImage: (image: string) => invoke<void>("plugin:clipboard-manager|write_image", { image }),
};

/** Puts the text on the desktop's clipboard. */
export const writeClipboardText = (text: string) => invoke<void>("plugin:clipboard-manager|write_text", { text });
