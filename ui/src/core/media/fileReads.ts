// Reads of a whole file that the library, the players and the importers share.
import { projfsApi } from "../native/projfs";
import { shellApi } from "../native/shell";
import { assetUrl } from "./assetUrl";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** Size from a change stamp: the number before the first "-"; 0 on any failure. */
export async function fileSize(path: string): Promise<number> {
  const stamp = await projfsApi.stamp(path).catch(() => null);
  const n = Number(text(stamp).split("-")[0]);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

async function fetchWhole(path: string): Promise<Response> {
  await shellApi.allowAssetPath(path).catch(() => undefined);
  const res = await fetch(assetUrl(path));
  if (!res.ok) throw new Error(`${res.status} ${res.statusText}`.trim());
  return res;
}

/** A whole file read through the asset protocol as an object URL. */
export async function fileObjectUrl(path: string, type = ""): Promise<string> {
  const blob = await (await fetchWhole(path)).blob();
  return URL.createObjectURL(type !== "" ? new Blob([blob], { type }) : blob);
}

/** A whole file read through the asset protocol as text. */
export const fileText = async (path: string): Promise<string> => (await fetchWhole(path)).text();
