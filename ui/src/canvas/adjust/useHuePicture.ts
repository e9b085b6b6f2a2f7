// The picture an item shows with its hue curves applied to its own pixels,
// made once per picture and curves and kept as an object address.
import { useEffect, useState } from "react";
import type { CanvasItem } from "../model/types";
import { applyHueLut, hueLut } from "./hueApply";
import { hueInForce } from "./record";

const made = new Map<string, Promise<string>>();
const KEEP = 24;

async function corrected(url: string, adjust: unknown): Promise<string> {
  const img = new Image();
  img.crossOrigin = "anonymous";
  img.src = url;
  await img.decode();
  const c = document.createElement("canvas");
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const ctx = c.getContext("2d", { willReadFrequently: true })!;
  ctx.drawImage(img, 0, 0);
  const data = ctx.getImageData(0, 0, c.width, c.height);
  const lut = hueLut(adjust);
  if (lut) applyHueLut(data.data, lut);
  ctx.putImageData(data, 0, 0);
  const blob = await new Promise<Blob>((ok, no) => c.toBlob((b) => (b ? ok(b) : no(new Error("PNG"))), "image/png"));
  return URL.createObjectURL(blob);
}

/** The address to draw: the hue-corrected picture once made, the picture itself before or without. */
export function useHuePicture(item: CanvasItem, url: string | null): string | null {
  const on = !!url && hueInForce(item.adjust);
  const key = on ? `${url}|${JSON.stringify((item.adjust as { hue?: unknown }).hue)}` : "";
  const [out, setOut] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (!on) return;
    let live = true;
    let job = made.get(key);
    if (!job) {
      job = corrected(url!, item.adjust);
      made.set(key, job);
      while (made.size > KEEP) {
        const [old, p] = made.entries().next().value!;
        made.delete(old);
        void p.then((u) => URL.revokeObjectURL(u), () => undefined);
      }
    }
    job.then(
      (u) => live && setOut({ key, url: u }),
      () => live && setOut(null),
    );
    return () => {
      live = false;
    };
    // The key stands for the picture and its curves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return on && out?.key === key ? out.url : url;
}
