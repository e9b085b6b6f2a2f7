// Releases asked of the maker's service, as the change log shows them.
import { updatesApi, type ReleaseNote } from "../../core/native/updates";
import { versionCompare } from "./versions";

export interface ServiceRelease {
  version: string;
  /** The UTC day "YYYY-MM-DD"; empty when the service gave no time. */
  date: string;
  text: string;
  textEn: string;
}

function utcDay(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds === 0) return "";
  const d = new Date(seconds * 1000);
  return Number.isNaN(d.getTime()) ? "" : d.toISOString().slice(0, 10);
}

export function serviceRelease(note: ReleaseNote): ServiceRelease | null {
  const version = note.version.trim();
  if (!version) return null;
  return { version, date: utcDay(note.released_at), text: note.notes.trim(), textEn: note.notes_en.trim() };
}

/** Releases up to `to`, newest first. A failed call rejects with the service's code. */
export async function fetchReleases(from: string, to: string, ask = updatesApi.releaseNotes): Promise<ServiceRelease[]> {
  const notes = await ask(from, to);
  const list = (Array.isArray(notes) ? notes : []).map(serviceRelease).filter((r): r is ServiceRelease => r !== null);
  const capped = to.trim() ? list.filter((r) => versionCompare(r.version, to) <= 0) : list;
  return capped.sort((a, b) => versionCompare(b.version, a.version));
}
