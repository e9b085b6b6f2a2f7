// The interface's copy of the consent state: the last summary a legal
// command answered, the calls that read and change it, the documents'
// addresses, and the queue of consent dialogs other parts wait on.
import { legalApi, modelCatalogApi, onLegalSent, type LicensedModel, type LegalSummary } from "../../core/native/legal";
import { currentLanguage, t } from "../../core/texts";
import { supportContacts } from "../../support";

export type { LegalSummary, LicensedModel };

/** The documents in the order the interface lists them. */
export const LEGAL_DOCS = [
  "license",
  "offer",
  "privacy",
  "consent_telemetry",
  "consent_mailing",
  "third_party",
  "transitional",
] as const;
export type LegalDoc = (typeof LEGAL_DOCS)[number];

type StateListener = (state: LegalSummary | null) => void;

let cache: LegalSummary | null = null;
// Calls are numbered as they are sent; an answer older than the one shown is dropped.
let sent = 0;
let shown = 0;
const stateListeners = new Set<StateListener>();

const isSummary = (v: unknown): v is LegalSummary =>
  typeof v === "object" && v !== null && typeof (v as LegalSummary).accepted === "object";

function keep(ticket: number, answer: unknown): LegalSummary | null {
  if (!isSummary(answer)) return cache;
  if (ticket < shown) return cache;
  shown = ticket;
  cache = answer;
  for (const listener of [...stateListeners]) listener(cache);
  return cache;
}

// A changing call: its answer replaces the cache; a failure is the caller's.
async function changing(call: () => Promise<LegalSummary>): Promise<LegalSummary> {
  const ticket = ++sent;
  const answer = await call();
  return keep(ticket, answer) ?? answer;
}

const lang = (): string => currentLanguage();

export const legalCached = (): LegalSummary | null => cache;

/** The state as the native side has it; null (the cache unchanged) when it cannot be read. */
export async function legalState(): Promise<LegalSummary | null> {
  const ticket = ++sent;
  try {
    return keep(ticket, await legalApi.state());
  } catch {
    return null;
  }
}

// Whether the maker's site answered the last fetch of the editions: its
// documents can open in the browser only while it does.
let siteReach: "unknown" | "up" | "down" = "unknown";
let versionsRun: Promise<unknown> | null = null;

/** The editions the service publishes; on failure the cached state. */
export function legalVersions(): Promise<LegalSummary | null> {
  const ticket = ++sent;
  const run = legalApi.versions().then(
    (answer) => {
      siteReach = "up";
      return keep(ticket, answer);
    },
    () => {
      siteReach = "down";
      return cache;
    },
  );
  versionsRun = run;
  void run.finally(() => {
    if (versionsRun === run) versionsRun = null;
  });
  return run;
}

/** Whether the site did not answer the fetch of the editions, once a fetch under way has ended. */
export async function legalSiteDown(): Promise<boolean> {
  if (versionsRun) await versionsRun;
  return siteReach === "down";
}

/** Pushes consent actions queued earlier; the records left, 0 on failure. */
export async function legalFlush(): Promise<number> {
  try {
    const left = await legalApi.flush();
    return typeof left === "number" ? left : 0;
  } catch {
    return 0;
  }
}

export function legalAccept(doc: string, text: string, email?: string | null): Promise<LegalSummary> {
  const address = (email ?? "").trim();
  return changing(() => legalApi.accept(doc, text, lang(), address === "" ? null : address));
}

export const legalRevoke = (doc: string): Promise<LegalSummary> => changing(() => legalApi.revoke(doc, lang()));

export const setCrashAnon = (on: boolean): Promise<LegalSummary> => changing(() => legalApi.setCrashAnon(on));

export const legalReaskDone = (docs: readonly string[]): Promise<LegalSummary> =>
  changing(() => legalApi.reaskDone(docs, lang()));

/** "1.10" is at least "1.2"; a text that is not dotted numbers is at least only itself and the empty text. */
export function versionAtLeast(a: string, b: string): boolean {
  const x = a.trim();
  const y = b.trim();
  if (y === "" || x === y) return true;
  const U64 = 18446744073709551615n;
  const parts = (v: string) => v.split(/[.-]/).map((p) => (/^\d+$/.test(p) && BigInt(p) <= U64 ? BigInt(p) : null));
  const [p, q] = [parts(x), parts(y)];
  if (p.includes(null) || q.includes(null)) return false;
  for (let i = 0; i < Math.min(p.length, q.length); i++) if (p[i] !== q[i]) return p[i]! > q[i]!;
  return p.length >= q.length;
}

/** The edition a new acceptance of the document records: the published one, the program's own without it. */
export function legalEdition(state: LegalSummary | null, doc: string): string {
  const embedded = state?.embedded || "1.1";
  const published = state?.versions?.[doc];
  if (typeof published !== "string" || published.trim() === "") return embedded;
  if ((doc === "offer" || doc === "license") && !versionAtLeast(published, embedded)) return embedded;
  return published;
}

/**
 * The text of a box that accepts a document, naming the edition whenever it
 * is not the one the program carries: the digest recorded with an acceptance
 * is of this text, so a new edition is never accepted with the text of the old.
 */
export function withEdition(text: string, state: LegalSummary | null, doc: string): string {
  const edition = legalEdition(state, doc);
  return edition === (state?.embedded || "1.1") ? text : `${text} (${t("legal.edition", { v0: edition })})`;
}

/** Accepted, and not at an edition the service has since replaced. */
export function legalAccepted(doc: string): boolean {
  if (!cache || !Object.hasOwn(cache.accepted ?? {}, doc)) return false;
  return !(cache.stale ?? []).includes(doc);
}

/** Anonymous crash reports are on unless the user turned them off. */
export const crashAnonOn = (): boolean => cache?.crash_anon !== false;

/** Where a document's text is read: the published address, or the service's page of documents. */
export function legalDocUrl(doc: string, site: string = supportContacts().site): string {
  const urls = cache?.urls ?? {};
  const own = Object.hasOwn(urls, doc) ? urls[doc] : undefined;
  const entry = own ?? (doc === "consent_telemetry" && Object.hasOwn(urls, "consent_pd") ? urls.consent_pd : undefined);
  const base = site.replace(/\/+$/, "");
  if (typeof entry === "string" && entry.startsWith("https://")) return entry;
  if (typeof entry === "string" && entry.startsWith("/")) return `${base}${entry}`;
  return `${base}/legal/`;
}

export function onLegalState(listener: StateListener): () => void {
  stateListeners.add(listener);
  return () => stateListeners.delete(listener);
}

let sentHeard = false;

/** Once: acceptances delivered by the native side refresh the cache. */
export function listenLegalSent(): void {
  if (sentHeard) return;
  sentHeard = true;
  onLegalSent(() => void legalState()).catch(() => {
    sentHeard = false;
  });
}

// ---- The consent dialogs' queue ------------------------------------------

export type ConsentRequest = { kind: "offer" } | { kind: "models"; models: LicensedModel[] };
type QueueListener = (first: ConsentRequest | null) => void;

interface Waiting {
  request: ConsentRequest;
  settle: (yes: boolean) => void;
}

const waiting: Waiting[] = [];
const queueListeners = new Set<QueueListener>();

function publishFirst(): void {
  const first = waiting[0]?.request ?? null;
  for (const listener of [...queueListeners]) listener(first);
}

/** Waits in line for its dialog; true when the user agreed. */
export function askConsent(request: ConsentRequest): Promise<boolean> {
  return new Promise((resolve) => {
    waiting.push({ request, settle: resolve });
    if (waiting.length === 1) publishFirst();
  });
}

/** Settles the dialog shown and shows the next. */
export function answerConsent(yes: boolean): void {
  const first = waiting.shift();
  if (!first) return;
  first.settle(yes);
  publishFirst();
}

export function onConsentQueue(listener: QueueListener): () => void {
  queueListeners.add(listener);
  listener(waiting[0]?.request ?? null);
  return () => queueListeners.delete(listener);
}

// ---- Gates for the rest of the interface -----------------------------------

/** The refusal of a paid request whose offer the user declined. */
export class OfferDeclined extends Error {
  readonly code = 451;
  constructor() {
    super("legal:offer");
    this.name = "OfferDeclined";
  }
}

let offerAsked: Promise<boolean> | null = null;

/** Before a paid cloud request: resolves once the offer is accepted; rejects with "legal:offer" when declined. */
export async function ensureOfferAccepted(): Promise<true> {
  const state = cache ?? (await legalState());
  if (!state || !state.needs_offer) return true;
  offerAsked ??= askConsent({ kind: "offer" }).finally(() => {
    offerAsked = null;
  });
  if (await offerAsked) return true;
  throw new OfferDeclined();
}

/** Before model downloads: true to go on, false when the user declined their licences. */
export async function ensureModelLicences(ids: readonly string[]): Promise<boolean> {
  const wanted = [...new Set(ids.filter((id) => typeof id === "string" && id !== ""))];
  if (wanted.length === 0) return true;
  const state = cache ?? (await legalState());
  if (!state) return true;
  const models = state.models ?? {};
  const unread = wanted.filter((id) => !Object.hasOwn(models, id));
  if (unread.length === 0) return true;
  const catalogue = await modelCatalogApi.entries().then(
    (list) => (Array.isArray(list) ? list : []),
    () => [] as LicensedModel[],
  );
  const entries = unread.flatMap((id) => catalogue.filter((e) => e?.id === id).slice(0, 1));
  if (entries.length === 0) return true;
  if (!(await askConsent({ kind: "models", models: entries }))) return false;
  await changing(() => legalApi.ackModels(entries.map((e) => e.id))).catch(() => undefined);
  return true;
}

/** Forgets the cache and the queue between tests. */
export function resetLegalStateForTests(): void {
  cache = null;
  sent = 0;
  shown = 0;
  stateListeners.clear();
  waiting.splice(0);
  queueListeners.clear();
  offerAsked = null;
  sentHeard = false;
  siteReach = "unknown";
  versionsRun = null;
}
