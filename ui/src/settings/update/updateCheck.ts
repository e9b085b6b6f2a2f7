// The update card's rules that do not draw: the check against both
// manifests, the version order, the words for an updater's failure, the
// installation through the self-updater, and the manual check's registry.
import { errorText, messageOf } from "../../core/native/errors";
import type { UpdateInfo, UpdateOffer, UpdaterEvent, UpdaterUpdate } from "../../core/native/updates";
import { t } from "../../core/texts";

export interface UpdateCardInfo {
  latest_version: string;
  download_url: string | null;
  notes: string;
  current_version: string;
  update_available: boolean;
  installable: boolean;
}

export interface CheckApi {
  offer(current: string): Promise<UpdateOffer | null>;
  check(current: string): Promise<UpdateInfo | null>;
}

// No self-updater manifest published for this system is no failure: the
// program's own manifest may still name the update.
const NO_MANIFEST = "http:404";

export async function fetchUpdateInfo(current: string, api: CheckApi): Promise<UpdateCardInfo> {
  let offer: UpdateOffer | null;
  try {
    offer = await api.offer(current);
  } catch (e) {
    if (messageOf(e) !== NO_MANIFEST) throw e;
    offer = null;
  }
  if (offer) {
    return { latest_version: offer.version, download_url: offer.url || null, notes: offer.notes || "", current_version: current, update_available: true, installable: true };
  }
  const info = await api.check(current).catch(() => null);
  return {
    latest_version: info?.version || current,
    download_url: info?.url || null,
    notes: info?.notes || "",
    current_version: current,
    update_available: info !== null && info !== undefined,
    installable: false,
  };
}

function versionParts(v: string): number[] {
  const pieces = v.trim().replace(/^v/, "").split(/[.+-]/);
  return [0, 1, 2].map((i) => {
    const n = Number.parseInt(pieces[i] ?? "", 10);
    return Number.isFinite(n) ? n : 0;
  });
}

/** True only when a is the greater version, by its first three numbers. */
export function updateIsNewer(a: string, b: string): boolean {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < 3; i += 1) if (x[i] !== y[i]) return x[i]! > y[i]!;
  return false;
}

/** An error the card words itself; shown as it is. */
export class CardError extends Error {}

export type UpdatePhase = "check" | "install";

const SIGNATURE_WORDS = ["signature", "minisign", "untrusted comment", "verif"];

const WORD_CODES: readonly [string, readonly string[]][] = [
  ["net:cert", ["certificate", "cert ", "untrusted", "not trusted", "hostname mismatch"]],
  ["net:dns", ["dns", "failed to lookup", "no such host", "11001"]],
  ["net:timeout", ["timed out", "timeout"]],
  ["net:tls", ["handshake", "tls", "ssl"]],
  ["net:connect", ["connection refused", "connection reset", "unreachable", "10061", "10060", "connect"]],
  // The native side's HTTP client is libcurl; its texts name it.
  ["net:other", ["network", "request", "socket", "os error", "curl"]],
];

const codeText = (code: string, phase: UpdatePhase) => (phase === "install" ? t("upd.err.storage", { v0: errorText(code) }) : errorText(code));

export function updateErrorText(error: unknown, phase: UpdatePhase): string {
  if (error instanceof CardError) return error.message;
  const text = messageOf(error);
  if (/^(net|http):/.test(text)) return codeText(text, phase);
  const lower = text.toLowerCase();
  if (SIGNATURE_WORDS.some((w) => lower.includes(w))) return t("upd.err.signature");
  const row = WORD_CODES.find(([, words]) => words.some((w) => lower.includes(w)));
  if (row) return codeText(row[0], phase);
  return t(phase === "install" ? "upd.err.install" : "upd.err.check", { v0: text });
}

export interface Updater {
  check(): Promise<UpdaterUpdate | null>;
  downloadAndInstall(onEvent?: (event: UpdaterEvent) => void): Promise<void>;
}

const loadUpdater = async (): Promise<Updater> => (await import("../../core/native/updates")).updaterApi;

/** False when the updater has nothing to install; a failure rejects with its worded text. */
export async function installUpdate(onProgress: (ratio: number) => void, load: () => Promise<Updater> = loadUpdater): Promise<boolean> {
  let updater: Updater;
  try {
    updater = await load();
  } catch (e) {
    throw new CardError(t("upd.err.module", { v0: messageOf(e) || t("upd.err.no_reason") }));
  }
  let found: UpdaterUpdate | null;
  try {
    found = await updater.check();
  } catch (e) {
    throw new CardError(updateErrorText(e, "check"));
  }
  if (!found) return false;
  let total = 0;
  let received = 0;
  try {
    await updater.downloadAndInstall((event) => {
      if (event.event === "Started") total = event.data.contentLength > 0 ? event.data.contentLength : 0;
      else if (event.event === "Progress") received += event.data.chunkLength;
      onProgress(total > 0 ? Math.min(1, received / total) : 0);
    });
  } catch (e) {
    throw new CardError(updateErrorText(e, "install"));
  }
  return true;
}

type Checker = () => void;
const checkers = new Set<Checker>();

/** A mounted card registers its manual check; answers the unregister. */
export function registerUpdateCheck(check: Checker): () => void {
  checkers.add(check);
  return () => checkers.delete(check);
}

/** Runs the manual check of every mounted card; false when none is mounted. */
export function requestUpdateCheck(): boolean {
  if (checkers.size === 0) return false;
  for (const check of [...checkers]) check();
  return true;
}
