// A board picture offered to the system clipboard as a picture.
import type { CanvasItem } from "../model/types";
import { isManagedRef, resolveLocalMedia } from "../../core/media/refs";
import { copyPicture } from "../../core/media/clipboardPicture";

export async function copyItemPicture(item: CanvasItem): Promise<void> {
  const src = typeof item.src === "string" ? item.src : "";
  if (!src) return;
  const url = isManagedRef(src) ? await resolveLocalMedia(src) : src;
  const blob = await (await fetch(url)).blob();
  await copyPicture(blob);
}
