// A picture the user added by its web address becomes a stored copy: it is
// downloaded by the native side and handed to the page's upload.
import { base64ToBytes } from "../../core/media/base64";
import { webImageFetch, type WebImage } from "../../core/native/pictures";

const EXTENSIONS: Record<string, string> = { "svg+xml": "svg", jpeg: "jpg" };

/** The file name of a downloaded picture: the address's last path segment without its extension, then the type. */
export function webPictureName(url: string, mime: string): string {
  let segment = "";
  try {
    segment = decodeURIComponent(new URL(url).pathname.split("/").filter(Boolean).at(-1) ?? "");
  } catch {
    segment = "";
  }
  const base = segment.replace(/\.[^.]*$/, "") || "image";
  const sub = mime.split("/")[1]?.split(";")[0]?.trim().toLowerCase() || "png";
  return `${base}.${EXTENSIONS[sub] ?? sub}`;
}

export async function rehostWebPicture(
  url: string,
  upload: (file: File) => Promise<string>,
  fetchImage: (url: string) => Promise<WebImage> = webImageFetch,
): Promise<string> {
  const image = await fetchImage(url);
  const mime = image.mime || "image/png";
  return upload(new File([base64ToBytes(image.data)], webPictureName(url, mime), { type: mime }));
}
