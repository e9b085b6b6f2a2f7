// The bit depth a codec string announces, to know when a file needs more
// than 8 bits per sample (and so a float texture and maybe a software decoder).
export function bitDepthOf(codec: string): number {
  const f = codec.split(".");
  const depth = (text: string | undefined) => {
    const n = Number.parseInt(text ?? "", 10);
    return Number.isFinite(n) && n > 0 ? n : 8;
  };
  switch (f[0]) {
    case "vp09":
    case "av01":
      return depth(f[3]);
    case "avc1":
    case "avc3":
      return Number.parseInt((f[1] ?? "").slice(0, 2), 16) >= 110 ? 10 : 8;
    case "hvc1":
    case "hev1":
      return f[1] === "2" ? 10 : 8;
    default:
      return 8;
  }
}
