// The picture section's header line: the picture's pixel size and the
// upper-case extension of its file.
import { useNaturalSize } from "../draw/useSrc";
import { pictureOf } from "../effects/picture";
import type { CanvasItem } from "../model/types";

/** "PNG", "JPG" (for JPEG too), "WEBP"…: 2 to 5 letters or digits; "" for anything else. */
export function pictureExt(src: unknown): string {
  if (typeof src !== "string") return "";
  if (src.startsWith("data:")) {
    const m = /^data:image\/([a-z0-9]{2,5})[;,]/i.exec(src);
    return m ? (m[1]!.toUpperCase() === "JPEG" ? "JPG" : m[1]!.toUpperCase()) : "";
  }
  const m = /\.([a-z0-9]{2,5})(?:[?#].*)?$/i.exec(src);
  if (!m) return "";
  const ext = m[1]!.toUpperCase();
  return ext === "JPEG" ? "JPG" : ext;
}

export function PictureInfo({ item }: { item: CanvasItem }) {
  const src = pictureOf(item);
  const size = useNaturalSize(src);
  const parts = [size ? `${size.w}×${size.h}` : "", pictureExt(src)].filter(Boolean);
  return parts.length ? (
    <div className="cv-insp__dim" data-picture-info>
      {parts.join(" · ")}
    </div>
  ) : null;
}
