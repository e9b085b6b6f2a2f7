// What the engine's YUV upload needs to know of a decoded frame for the exact
// conversion: the plane arrangement, the matrix and the range.
import type { ColourBox } from "./demux";

/** Plane arrangement: 0 three 8-bit planes, 1 NV12, 2 three 10-bit planes, 3 P010; null when the engine has none. */
export function formatClassOf(format: string | null | undefined): 0 | 1 | 2 | 3 | null {
  switch (format) {
    case "I420":
    case "I420A":
      return 0;
    case "NV12":
      return 1;
    case "I420P10":
    case "I420AP10":
      return 2;
    case "P010":
      return 3;
    default:
      return null;
  }
}

/** 0 BT.601, 1 BT.709, 2 BT.2020: from the frame's colour space, else from the file's colour box. */
export function matrixOf(frameMatrix: string | null | undefined, colr: ColourBox | null): 0 | 1 | 2 {
  switch (frameMatrix) {
    case "bt709":
      return 1;
    case "bt2020-ncl":
      return 2;
    case "smpte170m":
    case "bt470bg":
      return 0;
  }
  const m = colr?.matrix;
  return m === 9 ? 2 : m === 5 || m === 6 ? 0 : 1;
}

export const isTenBitClass = (cls: number): boolean => cls === 2 || cls === 3;
