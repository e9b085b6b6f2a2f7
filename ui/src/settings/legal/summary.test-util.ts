// A consent summary for tests: an accepted agreement and nothing else, with what a case changes.
import type { LegalAcceptance, LegalSummary } from "../../core/native/legal";

type Over = { [K in keyof LegalSummary]?: LegalSummary[K] | undefined };

/** A key given as undefined is left out of the summary. */
export function summary(over: Over = {}): LegalSummary {
  const made: Record<string, unknown> = {
    accepted: {},
    models: {},
    versions: {},
    urls: {},
    embedded: "1.1",
    pending: 0,
    needs_license: false,
    needs_offer: false,
    license_before: true,
    needs_transitional: false,
    stale: [],
    reask: [],
    crash_anon: true,
    ...over,
  };
  for (const [key, value] of Object.entries(made)) if (value === undefined) delete made[key];
  return made as unknown as LegalSummary;
}

export const acceptance = (version = "1.1", at = "2026-03-01T10:00:00+00:00"): LegalAcceptance => ({
  version,
  ui_text_sha256: "0".repeat(64),
  lang: "ru",
  at,
});
