// Where a file's frames come from: the file itself, a proxy for scrubbing
// while exact frames still come from the file, or a view proxy when the
// decoders cannot read it at all.
import type { VideoIndex } from "./demux";

export type WcRoute = "original" | "proxy" | "proxy-scrub";
export type WcWhy = "" | "container" | "codec" | "gop" | "size";
export type ProxyKind = "view" | "scrub";

/** Key frames further apart than this make scrubbing wait too long. */
export const GOP_MAX_SEC = 2.5;
/** Larger pictures scrub on a proxy. */
export const SCRUB_MAX_PIXELS = 1920 * 1088;

export function routeOf(demuxed: boolean, supported: boolean, ix: Pick<VideoIndex, "gopMaxSec" | "w" | "h"> | null): { route: WcRoute; why: WcWhy } {
  if (!demuxed || !ix) return { route: "proxy", why: "container" };
  if (!supported) return { route: "proxy", why: "codec" };
  if (ix.gopMaxSec > GOP_MAX_SEC) return { route: "proxy-scrub", why: "gop" };
  if (ix.w * ix.h > SCRUB_MAX_PIXELS) return { route: "proxy-scrub", why: "size" };
  return { route: "original", why: "" };
}

export const proxyKindOf = (route: WcRoute): ProxyKind | null => (route === "proxy" ? "view" : route === "proxy-scrub" ? "scrub" : null);
