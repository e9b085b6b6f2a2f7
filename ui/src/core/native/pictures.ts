// Typed calls for pictures: a picture fetched from a web address, pictures
// the page renders into the export folder, and whether a still carries a
// colour profile that must be converted to sRGB before an export uses it.
import { invoke } from "../bridge";

export interface WebImage {
  /** The bytes in base64. */
  data: string;
  mime: string;
}

/** Fails with "web:scheme", "web:net:…", "http:<status>", "web:too_big" or "web:not_image". */
export const webImageFetch = (url: string) => invoke<WebImage>("web_image_fetch", { url });

/** `base64Data` may be a data URL; answers the full path of the written file. */
export const saveExportImage = (name: string, base64Data: string) =>
  invoke<string>("save_export_image", { name, base64Data });

/** Gives the picture `from` of the export folder the second name `to`; answers its full path. */
export const linkExportImage = (from: string, to: string) => invoke<string>("link_export_image", { from, to });

/** Whether a PNG, JPEG or WebP carries an embedded colour profile; false on any failure. */
export async function imageColorProfile(path: string): Promise<boolean> {
  try {
    return (await invoke<boolean>("image_color_profile", { path })) === true;
  } catch {
    return false;
  }
}

export const picturesApi = { webImageFetch, saveExportImage, linkExportImage, imageColorProfile };
