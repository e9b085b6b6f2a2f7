// What the flattening needs of the world outside: writing pictures into the
// export folder, finding media files and drawing titles, shapes, masks and
// stills. The checks hand in their own; the editor uses the native commands.
import { linkExportImage, saveExportImage, imageColorProfile } from "../../core/native/pictures";
import { mediaDataUrl, mediaPathOf } from "../../core/media/mediaApi";
import { exportsApi } from "../../core/native/exports";
import type { ClipObject, TimelineClip } from "../clip";
import { featheredMasks, generatorImage, maskRasterOf } from "../effects";
import { canvasUrl, context2d, makeCanvas } from "../effects/raster";

export interface ExportIo {
  /** Writes a data URL under the name into the export folder; answers the full path. */
  save(name: string, dataUrl: string): Promise<string>;
  /** Gives the export-folder file `from` a second name `to`; answers its full path. */
  link(from: string, to: string): Promise<string>;
  colorProfile(path: string): Promise<boolean>;
  mediaPath(mediaId: string): Promise<string>;
  /** A still redrawn in sRGB, as a data URL; null when it cannot be. */
  srgbStill(mediaId: string): Promise<string | null>;
  /** A title, counter, time code, shape or solid drawn at W×H with a margin and supersampling. */
  generator(gen: ClipObject, W: number, H: number, margin: number, ss: number): string | null;
  /** The layer's switched-on masks drawn as alpha over W×H, or null when there is nothing to draw. */
  masks(layer: Pick<TimelineClip, "masks">, W: number, H: number): string | null;
}

async function redrawSrgb(mediaId: string): Promise<string | null> {
  const url = await mediaDataUrl(mediaId);
  const img = new Image();
  img.src = url;
  await img.decode();
  // Drawing into a canvas converts an embedded profile into the canvas's sRGB.
  const canvas = makeCanvas(img.naturalWidth, img.naturalHeight);
  const ctx = context2d(canvas);
  if (!ctx) return null;
  ctx.drawImage(img, 0, 0);
  return canvasUrl(canvas);
}

export const nativeExportIo: ExportIo = {
  save: (name, dataUrl) => saveExportImage(name, dataUrl),
  link: (from, to) => linkExportImage(from, to),
  colorProfile: (path) => imageColorProfile(path),
  mediaPath: async (mediaId) => {
    const path = await mediaPathOf(mediaId);
    // The library still names a file the user removed; the encoder would fail on it.
    const weighed = await exportsApi.filesWeigh([path]);
    if (weighed.sizes[0] === null || weighed.sizes[0] === undefined) throw new Error(`missing: ${path}`);
    return path;
  },
  srgbStill: (mediaId) => redrawSrgb(mediaId).catch(() => null),
  generator: (gen, W, H, margin, ss) => generatorImage(gen, W, H, margin, ss),
  masks: (layer, W, H) => maskRasterOf(featheredMasks(layer), W, H)?.url ?? null,
};

/** The folder of a written file: up to its last "/" or "\". */
export const folderOf = (path: string): string => path.slice(0, Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")));

/** The separator the folder path uses. */
export const separatorOf = (path: string): string => (path.lastIndexOf("\\") > path.lastIndexOf("/") ? "\\" : "/");
