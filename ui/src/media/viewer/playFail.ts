// Play failures of media elements: classed once per source, logged, and told to the user when asked.
import { logAction } from "../../core/actionlog";
import { toast } from "../../core/notices/toast";
import { t } from "../../core/texts";

export type PlayFail = "E_NOTSUPPORTED" | "E_NOTALLOWED" | "E_NOTFOUND" | "E_PLAY";

export function playFailClass(e: unknown): PlayFail | null {
  const name = (e as { name?: unknown } | null)?.name;
  if (name === "AbortError") return null;
  if (name === "NotSupportedError") return "E_NOTSUPPORTED";
  if (name === "NotAllowedError") return "E_NOTALLOWED";
  if (name === "NotFoundError") return "E_NOTFOUND";
  return "E_PLAY";
}

const told = new Set<string>();

/** Marks the element and writes the action log once per source; answers whether it was new. */
export function reportPlayFail(media: HTMLMediaElement, code: PlayFail | null, tell = false, area = "edit"): boolean {
  if (!code) return false;
  media.dataset.playFail = code;
  const key = `${media.currentSrc || media.dataset.clipVideo || ""}|${code}`;
  if (told.has(key)) return false;
  told.add(key);
  logAction(area, "warn", "media.play_fail", { code });
  if (tell && code === "E_NOTSUPPORTED") toast(t("media.play_unsupported"));
  return true;
}

/** Starts an element's playback for an area, failures told with the shared texts; answers whether it plays. */
export async function playMedia(media: HTMLMediaElement, area: string): Promise<boolean> {
  try {
    await media.play();
    return true;
  } catch (e) {
    reportPlayFail(media, playFailClass(e), true, area);
    return false;
  }
}
