// A consent summary for tests: an accepted agreement and nothing else, with what a case changes.
import type { LegalAcceptance, LegalSummary } from "../../core/native/legal";

export function summary(over: Partial<LegalSummary> = {}): LegalSummary {
  return {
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
}

export const acceptance = (version = "1.1", at = "2026-03-01T10:00:00+00:00"): LegalAcceptance => ({
  version,
  ui_text_sha256: "0".repeat(64),
  lang: "ru",
  at,
});
