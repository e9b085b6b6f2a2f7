// An OpenEXR file of 32-bit float channels (RGBA, premultiplied as EXR
// keeps it) from the engine's float pixels, rows from the bottom up.
import { DataTexture, FloatType, RGBAFormat } from "three";
import { EXRExporter, ZIP_COMPRESSION } from "three/examples/jsm/exporters/EXRExporter.js";

export async function encodeExr(data: Float32Array, w: number, h: number): Promise<Uint8Array> {
  const tex = new DataTexture(data, w, h, RGBAFormat, FloatType);
  try {
    return await new EXRExporter().parse(tex, { type: FloatType, compression: ZIP_COMPRESSION });
  } finally {
    tex.dispose();
  }
}
