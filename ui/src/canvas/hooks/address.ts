// Where a picture handed over by the assistant may come from. The address
// is written by a language model, so it is outside input: only the
// program's own media, a raster data address, or a web address that passes
// the same host rule as a dragged one are taken; anything else is refused.
import { isManagedRef } from "../../core/media/refs";
import { fetchableImageUrl } from "../picture/dropPlan";

export type PictureAddress = { kind: "managed"; ref: string } | { kind: "data"; dataUrl: string } | { kind: "web"; url: string };

const DATA = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=\s]+$/i;

/** The address read by the rule; null when it is not taken. */
export function readAddress(raw: unknown): PictureAddress | null {
  if (typeof raw !== "string") return null;
  const src = raw.trim();
  if (src === "") return null;
  if (isManagedRef(src)) return { kind: "managed", ref: src };
  if (DATA.test(src)) return { kind: "data", dataUrl: src };
  if (/^https?:/i.test(src) && fetchableImageUrl(src)) return { kind: "web", url: src };
  return null;
}

export interface AddressDeps {
  /** Stores a data address in the media store; answers its reference. */
  saveData(dataUrl: string): Promise<string>;
  fetchImage(url: string): Promise<{ data: string; mime: string }>;
}

const RASTER = /^image\/(png|jpeg|webp)$/i;

/** The picture as a reference of the program's own media: stored first unless it already is one. */
export async function pictureRef(address: PictureAddress, deps: AddressDeps): Promise<string> {
  if (address.kind === "managed") return address.ref;
  if (address.kind === "data") return deps.saveData(address.dataUrl);
  const image = await deps.fetchImage(address.url);
  // The server names the type; a page or a script behind a picture's address is not stored.
  if (!RASTER.test(image.mime)) throw new Error("web:not_image");
  return deps.saveData(`data:${image.mime.toLowerCase()};base64,${image.data}`);
}
