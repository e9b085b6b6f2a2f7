// Which case a pasted text is, in the fixed order of the paste: the
// design-tool snapshot, SVG text, a video link, a picture address. Anything
// else leaves the clipboard picture and then the board's own items.
export const FIGMA_FORMAT = "qnm-figma-capture";
const SVG_WINDOW = 2000;
const IMAGE_EXT = /\.(jpe?g|png|webp|gif|avif|bmp|svg|heic)$/i;
// The picture host of one public picture board, whose addresses carry no extension.
const PICTURE_HOSTS = new Set(["i.pinimg.com"]);

export type PasteKind =
  | { kind: "figma"; snapshot: { format: string; nodes: unknown[]; [key: string]: unknown } }
  | { kind: "svg"; text: string }
  | { kind: "video"; vid: string; url: string }
  | { kind: "image"; url: string }
  | { kind: "other" };

/** The video id of a YouTube watch, embed, shorts or short-link address; null otherwise. */
export function youtubeId(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const host = url.hostname.toLowerCase().replace(/^(www\.|m\.)/, "");
  let id: string | null = null;
  if (host === "youtu.be") id = url.pathname.slice(1).split("/")[0] ?? null;
  else if (host === "youtube.com" || host === "youtube-nocookie.com") {
    if (url.pathname === "/watch") id = url.searchParams.get("v");
    else id = /^\/(?:embed|shorts)\/([^/?#]+)/.exec(url.pathname)?.[1] ?? null;
  }
  return id && /^[A-Za-z0-9_-]{6,}$/.test(id) ? id : null;
}

function imageAddress(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  return IMAGE_EXT.test(url.pathname) || PICTURE_HOSTS.has(url.hostname.toLowerCase());
}

function snapshotOf(text: string): PasteKind | null {
  if (!text.startsWith("{")) return null;
  try {
    const v: unknown = JSON.parse(text);
    if (v && typeof v === "object" && !Array.isArray(v)) {
      const o = v as Record<string, unknown>;
      if (o.format === FIGMA_FORMAT && Array.isArray(o.nodes)) return { kind: "figma", snapshot: o as { format: string; nodes: unknown[] } };
    }
  } catch {
    // Not JSON: the other cases decide.
  }
  return null;
}

/** The case of the pasted text (trimmed first). */
export function pasteKind(raw: string): PasteKind {
  const text = raw.trim();
  const snapshot = snapshotOf(text);
  if (snapshot) return snapshot;
  if (text.startsWith("<") && /<(?:[A-Za-z_][\w.-]*:)?svg[\s>/]/i.test(text.slice(0, SVG_WINDOW))) return { kind: "svg", text };
  if (!/\s/.test(text)) {
    const vid = youtubeId(text);
    if (vid) return { kind: "video", vid, url: text };
    if (imageAddress(text)) return { kind: "image", url: text };
  }
  return { kind: "other" };
}
