// When the what's-new dialog shows and what it shows: decided once per start
// after the document has loaded and the first-run wizard is done.
import type { KestrixDocument } from "../../core/model/types";
import { builtInReleases } from "./changelog";
import { fetchReleases } from "./fetchReleases";
import type { ShownRelease } from "./ReleaseList";
import { releasesBetween, versionCompare } from "./versions";

export type WhatsNewMode = "none" | "server" | "current" | "mark";

const DATA_LISTS = ["projects", "tasks", "notes", "pages", "units", "reviews"] as const;

export function whatsNewMode(doc: KestrixDocument, version: string): WhatsNewMode {
  if (!version) return "none";
  const seen = typeof doc.settings.seenVersion === "string" ? doc.settings.seenVersion.trim() : "";
  if (seen) return versionCompare(seen, version) >= 0 ? "none" : "server";
  const hasData = DATA_LISTS.some((key) => Array.isArray(doc[key]) && (doc[key] as unknown[]).length > 0);
  return hasData ? "current" : "mark";
}

export interface WhatsNewPlan {
  /** The releases to show; none: no dialog. */
  show: ShownRelease[] | null;
  /** Store the program's version as seen now. */
  mark: boolean;
}

export interface WhatsNewDeps {
  fetch?: typeof fetchReleases;
  builtIn?: readonly ShownRelease[];
}

// A failed question is asked again only at the next start; one per seen version.
const asked = new Set<string>();

/** What to do for a document; failures of the service show nothing and mark nothing. */
export async function planWhatsNew(doc: KestrixDocument, version: string, deps: WhatsNewDeps = {}): Promise<WhatsNewPlan> {
  const builtIn = (deps.builtIn ?? builtInReleases()) as readonly ShownRelease[];
  const mode = whatsNewMode(doc, version);
  if (mode === "mark") return { show: null, mark: true };
  if (mode === "current") {
    const own = releasesBetween(null, version, builtIn);
    return { show: own.length > 0 ? own : null, mark: false };
  }
  if (mode === "none") return { show: null, mark: false };
  const seen = String(doc.settings.seenVersion).trim();
  if (asked.has(seen)) return { show: null, mark: false };
  asked.add(seen);
  let answer: ShownRelease[];
  try {
    answer = await (deps.fetch ?? fetchReleases)(seen, version);
  } catch {
    return { show: null, mark: false };
  }
  if (answer.length > 0) return { show: answer, mark: false };
  const between = releasesBetween(seen, version, builtIn);
  return between.length > 0 ? { show: between, mark: false } : { show: null, mark: true };
}

/** Forgets the versions asked about; tests only. */
export function resetWhatsNewForTests(): void {
  asked.clear();
}

export function withSeenVersion(doc: KestrixDocument, version: string): KestrixDocument {
  return { ...doc, settings: { ...doc.settings, seenVersion: version } };
}
