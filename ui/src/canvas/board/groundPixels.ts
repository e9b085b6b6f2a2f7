// Reads the pixels of the picture under a new text, so the text can take
// black or white by the picture's own average colour.
import { keepReadable, readableLayer, readLayerFile } from "../paint/layers";
import { averageColour, type PictureGround } from "./newText";

/** Sample size: enough for a fair average, small enough to read at once. */
const SAMPLE = 32;

/** The alpha-weighted average colour of the part of the picture the text covers, or null when it cannot be read. */
export async function pictureGroundColour(g: PictureGround): Promise<string | null> {
  try {
    let pixels = readableLayer(g.src);
    if (!pixels) {
      pixels = await readLayerFile(g.src);
      keepReadable(g.src, pixels);
    }
    const sx = pixels.width / g.box.w;
    const sy = pixels.height / g.box.h;
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = SAMPLE;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(pixels, (g.covered.x - g.box.x) * sx, (g.covered.y - g.box.y) * sy, g.covered.w * sx, g.covered.h * sy, 0, 0, SAMPLE, SAMPLE);
    return averageColour(ctx.getImageData(0, 0, SAMPLE, SAMPLE).data);
  } catch {
    return null;
  }
}
