// Pictures from and to the system clipboard: the clipboard's own picture
// (its pixels made a PNG), else the first copied picture file; copying out
// re-encodes as PNG.
import { base64ToBytes, blobToBase64 } from "./base64";
import { clipboardApi } from "../native/clipboard";
import { machineApi } from "../native/shell";
import { t } from "../texts";

const FILE_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
};

function canvasPng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob((b) => resolve(b), "image/png"));
}

async function imageOfClipboard(): Promise<Blob | null> {
  const image = await clipboardApi.readImage().catch(() => null);
  if (!image || image.width <= 0 || image.height <= 0) return null;
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  const pixels = new ImageData(new Uint8ClampedArray(base64ToBytes(image.rgba).buffer), image.width, image.height);
  ctx.putImageData(pixels, 0, 0);
  return canvasPng(canvas);
}

async function imageFileOfClipboard(): Promise<Blob | null> {
  const paths = await machineApi.readClipboardFilePaths().catch(() => [] as string[]);
  const path = paths.find((p) => /\.(png|jpe?g|gif|webp|bmp)$/i.test(p));
  if (!path) return null;
  const data = await machineApi.readClipboardImageFile(path).catch(() => null);
  if (typeof data !== "string") return null;
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return new Blob([base64ToBytes(data)], { type: FILE_TYPES[ext] ?? "image/png" });
}

/** The picture on the clipboard as a file to take in; null when there is none. */
export async function clipboardPicture(): Promise<File | null> {
  const own = await imageOfClipboard();
  if (own) return new File([own], "clipboard.png", { type: "image/png" });
  const file = await imageFileOfClipboard();
  if (!file) return null;
  const ext = Object.entries(FILE_TYPES).find(([, type]) => type === file.type)?.[0] ?? "png";
  return new File([file], `clipboard.${ext}`, { type: file.type });
}

async function pngOf(source: Blob): Promise<Blob> {
  const url = URL.createObjectURL(source);
  try {
    const img = new Image();
    await new Promise<void>((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error("decode"));
      img.src = url;
    });
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("canvas");
    ctx.drawImage(img, 0, 0);
    const png = await canvasPng(canvas);
    if (!png) throw new Error("encode");
    return png;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Puts the picture on the clipboard as PNG; rejects with the user's text. */
export async function copyPicture(source: Blob): Promise<void> {
  let png: Blob;
  try {
    png = await pngOf(source);
  } catch {
    throw new Error(t("clip.reencode_failed"));
  }
  try {
    await clipboardApi.writeImage(await blobToBase64(png));
  } catch {
    throw new Error(t("clip.unavailable"));
  }
}
