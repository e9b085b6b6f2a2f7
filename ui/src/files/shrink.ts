// Attached pictures are kept at a size that shows well and stores small:
// at most 2200 pixels on the longer side, JPEG at quality 0.82.
export const SHRINK_SIDE = 2200;
export const SHRINK_BYTES = 2_000_000;
export const SHRINK_QUALITY = 0.82;

export function needsShrink(width: number, height: number, bytes: number): boolean {
  return Math.max(width, height) > SHRINK_SIDE || bytes >= SHRINK_BYTES;
}

/** The size a picture is scaled to: the longer side at most 2200, never enlarged. */
export function shrunkSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, SHRINK_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The smaller JPEG of the picture, or null when it needs none or cannot be decoded here. */
export async function shrinkPicture(file: Blob): Promise<Blob | null> {
  if (typeof createImageBitmap !== "function" || typeof document === "undefined") return null;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    return null;
  }
  try {
    if (!needsShrink(bitmap.width, bitmap.height, file.size)) return null;
    const size = shrunkSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.drawImage(bitmap, 0, 0, size.width, size.height);
    return await new Promise<Blob | null>((resolve) => canvas.toBlob((b) => resolve(b), "image/jpeg", SHRINK_QUALITY));
  } finally {
    bitmap.close();
  }
}
