// What a drop onto the board brings, decided in a fixed order: a board
// reference, several library items, one library item or project file,
// files, and last an image address carried by the drag.

export const BOARD_REF_TYPE = "application/x-qnm-board-ref";
export const MEDIA_TYPE = "application/x-qnm-media";
export const MEDIA_MULTI_TYPE = "application/x-qnm-media-multi";
export const DISK_PATH_TYPE = "application/x-qnm-disk-path";

/** The spacing, right and down, between things placed by one drop. */
export const DROP_STEP = 24;

export interface DropData {
  types: readonly string[];
  get(type: string): string;
  files: readonly File[];
}

export type DropPlan =
  | { kind: "board"; ref: string }
  | { kind: "library"; ids: string[] }
  | { kind: "path"; path: string }
  | { kind: "files"; files: File[] }
  | { kind: "url"; url: string }
  | { kind: "none" };

/** The image address of a drag from a web page: its URI list, else the first picture of its HTML. */
export function draggedImageUrl(d: DropData): string | null {
  const list = d.types.includes("text/uri-list") ? d.get("text/uri-list") : "";
  for (const line of list.split(/\r?\n/)) {
    const t = line.trim();
    if (t !== "" && !t.startsWith("#") && /^https?:/i.test(t)) return t;
  }
  const html = d.types.includes("text/html") ? d.get("text/html") : "";
  const img = /<img\b[^>]*?\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(html);
  const src = img ? (img[1] ?? img[2] ?? img[3] ?? "") : "";
  return src !== "" ? src.replace(/&amp;/g, "&") : null;
}

export function planDrop(d: DropData, allowBoards: boolean): DropPlan {
  if (allowBoards && d.types.includes(BOARD_REF_TYPE)) {
    const ref = d.get(BOARD_REF_TYPE).trim();
    if (ref !== "") return { kind: "board", ref };
  }
  const many = d.types.includes(MEDIA_MULTI_TYPE) ? d.get(MEDIA_MULTI_TYPE).split(/\s+/).filter((s) => s !== "") : [];
  if (many.length > 1) return { kind: "library", ids: many };
  const one = d.types.includes(MEDIA_TYPE) ? d.get(MEDIA_TYPE).trim() : "";
  if (one !== "") return { kind: "library", ids: [one] };
  const path = d.types.includes(DISK_PATH_TYPE) ? d.get(DISK_PATH_TYPE).trim() : "";
  if (path !== "") return { kind: "path", path };
  if (d.files.length > 0) return { kind: "files", files: [...d.files] };
  const url = draggedImageUrl(d);
  return url ? { kind: "url", url } : { kind: "none" };
}

/** Where the n-th thing of a drop goes: the drop point, then 24 units further right and down each. */
export const dropPoint = (at: { x: number; y: number }, n: number): { x: number; y: number } => ({ x: at.x + n * DROP_STEP, y: at.y + n * DROP_STEP });

const v4 = (host: string): number[] | null => {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  return parts.every((n) => n <= 255) ? parts : null;
};

function privateV4([a, b]: number[]): boolean {
  return a === 127 || a === 10 || a === 0 || (a === 172 && b! >= 16 && b! <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
}

function privateV6(host: string): boolean {
  const h = host.toLowerCase();
  if (h === "::1" || h === "::") return true;
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(h);
  if (mapped) {
    const p = v4(mapped[1]!);
    return p === null || privateV4(p);
  }
  const mappedHex = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(h);
  if (mappedHex) {
    const hi = Number.parseInt(mappedHex[1]!, 16);
    const lo = Number.parseInt(mappedHex[2]!, 16);
    return privateV4([hi >> 8, hi & 255, lo >> 8, lo & 255]);
  }
  const first = Number.parseInt(h.split(":")[0] || "0", 16);
  return (first & 0xffc0) === 0xfe80 || (first & 0xfe00) === 0xfc00;
}

/**
 * Whether an address from a drag may be fetched: http or https with a host
 * that is not a loopback, private or link-local address, judged on the
 * literal host. A web page's drag is outside input and must not reach the
 * program's own loopback server or the local network.
 */
export function fetchableImageUrl(raw: string): boolean {
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  let host = url.hostname.toLowerCase();
  if (host === "") return false;
  if (host.startsWith("[") && host.endsWith("]")) return !privateV6(host.slice(1, -1));
  host = host.replace(/\.$/, "");
  if (host === "localhost" || host.endsWith(".localhost")) return false;
  const p = v4(host);
  return p === null || !privateV4(p);
}
