// Writing the share file to a place the user picks and reading one back.
import { confirmDialog } from "../../frame";
import { assetUrl } from "../../core/media/assetUrl";
import { shellApi } from "../../core/native/shell";
import { storageApi } from "../../core/native/storage";
import { currentLanguage, t } from "../../core/texts";
import { buildShareHtml, checkShareHtml, parseShareHtml, textsIn, viewerKeys, type HtmlParts } from "./html";
import { APP_NAME, RETURNED_MAX, SHARE_HEAVY, VIEWER_VERSION } from "./limits";
import { shareFileName } from "./payload";

type Obj = Record<string, unknown>;
const MB = 1024 * 1024;

export class ShareError extends Error {}

/** The finished page text, or the reason it must not be written. */
export function shareHtmlOf(payload: Obj, parts: Omit<HtmlParts, "lang">): { html: string } | { error: string } {
  const lang = currentLanguage();
  const keys = viewerKeys(parts.viewer);
  const texts = textsIn(lang, keys);
  const textsRu = lang === "ru" ? null : textsIn("ru", keys);
  const full = { ...payload, app: `${APP_NAME} ${VIEWER_VERSION}`, qnShare: 1 };
  const html = buildShareHtml(full, { ...parts, lang }, texts, textsRu);
  const error = checkShareHtml(html, keys, { ...(textsRu ?? {}), ...texts });
  return error ? { error } : { html };
}

export interface WriteDeps {
  confirm?: (text: string) => Promise<boolean>;
  pickSave?: (name: string, ext: string) => Promise<string | null>;
  write?: (path: string, text: string) => Promise<void>;
  now?: () => Date;
}

/** Builds, checks and writes the page; null when the user cancels. A failed check throws its text. */
export async function writeShareHtml(
  payload: Obj,
  parts: Omit<HtmlParts, "lang">,
  opts: { onSize?: (bytes: number) => void } = {},
  deps: WriteDeps = {},
): Promise<{ path: string; bytes: number } | null> {
  const built = shareHtmlOf(payload, parts);
  if ("error" in built) throw new ShareError(built.error);
  const bytes = new TextEncoder().encode(built.html).length;
  opts.onSize?.(bytes);
  const askHeavy = deps.confirm ?? ((text: string) => confirmDialog({ title: text }));
  if (bytes > SHARE_HEAVY && !(await askHeavy(t("share.heavy", { v0: (bytes / MB).toFixed(1) })))) return null;
  const pick = deps.pickSave ?? storageApi.pickSaveFile;
  const path = await pick(shareFileName(payload, (deps.now ?? (() => new Date()))()) + ".html", "html");
  if (!path) return null;
  await (deps.write ?? storageApi.writeExportFile)(path, built.html);
  return { path, bytes };
}

/** The payload of a share file on disk, read through its page URL; null when the file holds none. */
export async function readShareFile(path: string, load: typeof fetch = fetch): Promise<Obj | null> {
  let text: string;
  try {
    if (load === fetch) await shellApi.allowAssetPath(path);
    const res = await load(assetUrl(path));
    if (!res.ok) throw new Error(String(res.status));
    const declared = Number(res.headers.get("content-length"));
    if (Number.isFinite(declared) && declared > RETURNED_MAX) throw new ShareError(t("share.err_too_big", { v0: RETURNED_MAX / MB }));
    const blob = await res.blob();
    if (blob.size > RETURNED_MAX) throw new ShareError(t("share.err_too_big", { v0: RETURNED_MAX / MB }));
    text = await blob.text();
  } catch (e) {
    if (e instanceof ShareError) throw e;
    throw new ShareError(t("share.err_read"));
  }
  return parseShareHtml(text);
}
