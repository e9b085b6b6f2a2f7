// Whether a file named as video or sound holds what its name claims: ffprobe
// reads it before the import keeps a row or copies a byte. An unreadable file
// is refused; a video container with sound alone is taken as sound.
import { mediaApi, type ProbeInfo } from "../core/native/media";
import { messageOf } from "../core/native/errors";
import { t } from "../core/texts";
import { extOf, kindOf } from "../core/media/kinds";

export type MediaCheck =
  /** Readable, or not a media name, or ffprobe could not judge (missing, timed out): kept as it is. */
  | { ok: true; type?: string }
  /** Refused: the user's sentence. */
  | { ok: false; message: string };

// ffprobe's own refusals of the file begin so; a missing tool or a time-out
// says nothing of the file.
const PROBE_SAID = "probe: ";

const AUDIO_OF_CONTAINER: Record<string, string> = {
  mp4: "audio/mp4",
  m4v: "audio/mp4",
  mov: "audio/mp4",
  webm: "audio/webm",
  mkv: "audio/x-matroska",
  mpg: "audio/mpeg",
  mpeg: "audio/mpeg",
};

/** The MIME type of sound in the container the name gives. */
export const audioTypeOf = (name: string): string => AUDIO_OF_CONTAINER[extOf(name)] ?? `audio/${extOf(name) || "mp4"}`;

export async function checkMedia(
  path: string,
  name: string,
  probe: (path: string) => Promise<ProbeInfo | null> = mediaApi.probe,
): Promise<MediaCheck> {
  const kind = kindOf(name);
  if (kind !== "video" && kind !== "audio") return { ok: true };
  let info: ProbeInfo | null;
  try {
    info = await probe(path);
  } catch (e) {
    return messageOf(e).startsWith(PROBE_SAID) ? { ok: false, message: t("import.not_media", { v0: name }) } : { ok: true };
  }
  if (!info || typeof info !== "object") return { ok: true };
  if (!info.has_video && !info.has_audio) return { ok: false, message: t("import.not_media", { v0: name }) };
  if (kind === "video" && !info.has_video) return { ok: true, type: audioTypeOf(name) };
  return { ok: true };
}
