// The review hue lookup table off the page thread.
import { hueTable } from "../../montage/effects/hueTable";

self.onmessage = (e: MessageEvent<{ key: string; t: { hue: number[]; sat: number[]; lum: number[] } }>) => {
  const rgba = hueTable(e.data.t);
  if (rgba) (self as unknown as Worker).postMessage({ key: e.data.key, rgba }, [rgba.buffer]);
  else self.postMessage({ key: e.data.key, rgba: null });
};
