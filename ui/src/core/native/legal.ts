// Typed calls of the consent state: what the user accepted, the published
// editions, the consents, the crash-report choice and the acknowledged model
// licences. Every call but the flush answers the whole summary.
import { invoke, listen, type Unlisten } from "../bridge";

export interface LegalAcceptance {
  version: string;
  ui_text_sha256: string;
  lang: string;
  at: string;
}

export interface LegalSummary {
  accepted: Record<string, LegalAcceptance>;
  models: Record<string, string>;
  versions: Record<string, string | null>;
  urls: Record<string, string>;
  embedded: string;
  pending: number;
  needs_license: boolean;
  needs_offer: boolean;
  license_before: boolean;
  needs_transitional: boolean;
  stale: string[];
  reask: string[];
  crash_anon?: boolean | null;
}

export const legalApi = {
  state: () => invoke<LegalSummary>("legal_state"),
  versions: () => invoke<LegalSummary>("legal_versions"),
  flush: () => invoke<number>("legal_flush"),
  accept: (doc: string, text: string, lang: string, email: string | null) =>
    invoke<LegalSummary>("legal_accept", { doc, text, lang, email }),
  revoke: (doc: string, lang: string) => invoke<LegalSummary>("legal_revoke", { doc, lang }),
  reaskDone: (docs: readonly string[], lang: string) => invoke<LegalSummary>("legal_reask_done", { docs: [...docs], lang }),
  setCrashAnon: (on: boolean) => invoke<LegalSummary>("legal_set_crash_anon", { on }),
  ackModels: (ids: readonly string[]) => invoke<LegalSummary>("legal_ack_models", { ids: [...ids] }),
};

/** Queued acceptances reached the maker's service. */
export function onLegalSent(handler: (docs: unknown) => void): Promise<Unlisten> {
  return listen<{ docs?: unknown }>("legal-sent", (e) => handler(e.payload?.docs));
}

/** A catalogue model as the licence dialog shows it. */
export interface LicensedModel {
  id: string;
  label: string;
  purpose?: string;
  holder?: string;
  spdx?: string;
  license_url?: string;
  commercial?: string;
  manual_url?: string;
  assets?: { name: string }[];
}

export const modelCatalogApi = {
  entries: () => invoke<LicensedModel[]>("models_status"),
};
