// Reference pictures shrunk off the page thread on an offscreen canvas.
import { shrinkWith, type ShrinkOptions } from "../refShrink";

const post = (m: unknown) => self.postMessage(m);

async function toDataUrl(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let bin = "";
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${blob.type};base64,${btoa(bin)}`;
}

self.onmessage = async (e: MessageEvent<{ id: number; src: string; opts: ShrinkOptions }>) => {
  const { id, src, opts } = e.data;
  try {
    const bitmap = await createImageBitmap(await (await fetch(src)).blob());
    const long = Math.max(bitmap.width, bitmap.height);
    const out = await shrinkWith(
      long,
      async (side, quality) => {
        const k = side / long;
        const canvas = new OffscreenCanvas(Math.max(1, Math.round(bitmap.width * k)), Math.max(1, Math.round(bitmap.height * k)));
        const g = canvas.getContext("2d");
        if (!g) return null;
        g.fillStyle = "#fff";
        g.fillRect(0, 0, canvas.width, canvas.height);
        g.imageSmoothingQuality = "high";
        g.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
        return toDataUrl(await canvas.convertToBlob({ type: "image/jpeg", quality }));
      },
      opts,
    );
    bitmap.close();
    post({ id, out: out ?? src });
  } catch (err) {
    post({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
