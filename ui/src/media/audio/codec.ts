// What the WebCodecs audio decoder is asked for, from an MP4 sample entry.

/** The decoder's codec for an MP4 codec text, or null when unsupported. */
export function audioCodecOf(raw: string): string | null {
  const c = raw.trim();
  if (c === "mp4a.6b" || c === "mp4a.69" || c === "mp3") return "mp3";
  if (/^mp4a\.40\.\d+$/.test(c)) return c;
  if (c === "mp4a.67" || c === "mp4a.66") return "mp4a.40.2";
  return null;
}

interface DescriptorLike {
  findDescriptor?(tag: number): DescriptorLike | null | undefined;
  data?: Uint8Array;
}

/** The decoder-specific info of an esds box's descriptor (tag 4, then 5), or null. */
export function esdsDescription(esd: DescriptorLike | null | undefined): Uint8Array | null {
  const dsi = esd?.findDescriptor?.(4)?.findDescriptor?.(5);
  return dsi?.data && dsi.data.byteLength > 0 ? dsi.data.slice() : null;
}
