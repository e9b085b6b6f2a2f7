// A recording's sound measured and joined whatever its container: MP4 when
// it starts with an "ftyp" box, else WebM.
import type { Joined } from "./bytes";
import { joinMp4, measureMp4 } from "./mp4";
import { joinWebm, measureWebm } from "./webm";

export type SoundKind = "mp4" | "webm";

export function soundKind(bytes: Uint8Array): SoundKind {
  return bytes.length >= 8 && String.fromCharCode(...bytes.subarray(4, 8)) === "ftyp" ? "mp4" : "webm";
}

/** The length in seconds; a zero length is "rec:empty". */
export function measureSound(bytes: Uint8Array): Joined<number> {
  const got = soundKind(bytes) === "mp4" ? measureMp4(bytes) : measureWebm(bytes);
  if (got.ok && !(got.value > 0)) return { ok: false, code: "rec:empty" };
  return got;
}

export function joinSound(earlier: Uint8Array, later: Uint8Array): Joined<Uint8Array> {
  const kind = soundKind(earlier);
  if (soundKind(later) !== kind) return { ok: false, code: "rec:mismatch" };
  return kind === "mp4" ? joinMp4(earlier, later) : joinWebm(earlier, later);
}
