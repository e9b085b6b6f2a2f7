// A block's compressed samples as a stream the page's whole-file decoder
// reads: AAC gets an ADTS header per sample (from the track's
// AudioSpecificConfig), MP3 samples are frames already. This web view's
// AudioDecoder decodes, but copying its AudioData out takes the page down,
// so blocks are decoded this way instead.

/** Frames one sample's bytes; the header comes first. */
export type Framer = (data: Uint8Array) => Uint8Array;

const ADTS_HEADER = 7;
const ADTS_MAX = 0x1fff;

/**
 * The ADTS framer of an AAC track's AudioSpecificConfig, or null when the
 * configuration cannot be said in ADTS (object types beyond 4, an explicit
 * rate, channels given by a program config element).
 */
export function adtsFramer(asc: Uint8Array | null): Framer | null {
  if (!asc || asc.byteLength < 2) return null;
  const aot = asc[0]! >> 3;
  const rateIndex = ((asc[0]! & 7) << 1) | (asc[1]! >> 7);
  const channels = (asc[1]! >> 3) & 15;
  if (aot < 1 || aot > 4 || rateIndex > 12 || channels < 1 || channels > 7) return null;
  return (data) => {
    const len = data.byteLength + ADTS_HEADER;
    if (len > ADTS_MAX) throw new Error(`aac sample of ${data.byteLength} bytes is too long for ADTS`);
    const out = new Uint8Array(len);
    out[0] = 0xff;
    out[1] = 0xf1; // MPEG-4, layer 0, no CRC
    out[2] = ((aot - 1) << 6) | (rateIndex << 2) | (channels >> 2);
    out[3] = ((channels & 3) << 6) | (len >> 11);
    out[4] = (len >> 3) & 0xff;
    out[5] = ((len & 7) << 5) | 0x1f; // buffer fullness 0x7ff: variable rate
    out[6] = 0xfc;
    out.set(data, ADTS_HEADER);
    return out;
  };
}

/** The framer for a mapped codec and its description, or null when it has none. */
export function framerOf(codec: string, description: Uint8Array | null): Framer | null {
  if (codec === "mp3") return (data) => data;
  if (codec.startsWith("mp4a.40.")) return adtsFramer(description);
  return null;
}

/** The samples framed one after another in one buffer. */
export function framedStream(frame: Framer, samples: readonly Uint8Array[]): ArrayBuffer {
  const parts = samples.map(frame);
  const out = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out.buffer;
}
