// Which local picture stands for a thread in the list: for an incoming one
// the whole frame or first picture of its newest version once downloaded,
// for an outgoing one the first picture among the sent files.
import type { InboxThread } from "../client/inbox";
import { recOf as rec } from "../model/fields";
import { newestVersion } from "./rows";

const PICTURE = /\.(png|jpe?g|webp|gif|bmp|avif|tiff?)$/i;

function firstPicture(files: unknown): string | null {
  const list = (Array.isArray(files) ? files : []).map(rec).filter((f) => typeof f.path === "string" && f.path !== "");
  const full = list.find((f) => f.role === "frame_full");
  const pick = full ?? list.find((f) => f.role === "image" || PICTURE.test(f.path as string));
  return pick ? (pick.path as string) : null;
}

export function threadThumb(th: InboxThread, registry: Record<string, unknown>, sent: Record<string, unknown>): string | null {
  const v = newestVersion(th);
  if (!v || v.version_id === null) return null;
  if (th.direction === "in") {
    const item = rec(registry[`v:${v.version_id}`]);
    return item.local === "ok" ? firstPicture(item.files) : null;
  }
  return firstPicture(rec(sent[String(v.version_id)]).files);
}
