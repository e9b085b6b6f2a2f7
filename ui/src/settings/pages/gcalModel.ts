// The rules of the Google Calendar page that do not draw: saving the
// client, the device sign-in's polling, and the words for a sync's outcome.
import type { GcalDeviceAuth } from "../../core/native/gcal";
import { messageOf } from "../../core/native/errors";
import type { SyncCounts } from "../../core/store/gcalSync";
import { t } from "../../core/texts";

export const SYNC_MODES = ["inbound", "outbound", "both", "meetings", "manual"] as const;
export type SyncMode = (typeof SYNC_MODES)[number];

export const syncModeOf = (v: unknown): SyncMode => (SYNC_MODES as readonly unknown[]).includes(v) ? (v as SyncMode) : "manual";

export interface SaveDeps {
  setClientId(id: string): void;
  setSecret(secret: string): Promise<unknown>;
}

/** Null: nothing was done (a blank id). Otherwise the line to show. */
export async function saveCredentials(id: string, secret: string, deps: SaveDeps): Promise<{ text: string; ok: boolean } | null> {
  const clientId = id.trim();
  if (clientId === "") return null;
  deps.setClientId(clientId);
  const kept = secret.trim();
  if (kept !== "") {
    try {
      await deps.setSecret(kept);
    } catch {
      return { text: t("gc.secret_failed"), ok: false };
    }
  }
  return { text: t("gc.saved"), ok: true };
}

/** Seconds between polls: the service's interval, 5 when it named none, never under 3. */
export function pollSeconds(auth: Pick<GcalDeviceAuth, "interval">): number {
  const interval = typeof auth.interval === "number" && Number.isFinite(auth.interval) ? auth.interval : 5;
  return Math.max(3, interval);
}

export type PollEnd = { connected: true } | { connected: false; error: string };

export interface Poller {
  stop(): void;
}

/** Polls until the user granted access or a poll failed; `stop` ends it (the window closed). */
export function startPolling(
  auth: GcalDeviceAuth,
  poll: (deviceCode: string) => Promise<string>,
  onEnd: (end: PollEnd) => void,
): Poller {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const every = pollSeconds(auth) * 1000;
  const deviceCode = String(auth.device_code ?? "");
  const tick = async () => {
    timer = null;
    let answer: string;
    try {
      answer = await poll(deviceCode);
    } catch (e) {
      if (!stopped) {
        stopped = true;
        onEnd({ connected: false, error: messageOf(e) || t("gc.finish_failed") });
      }
      return;
    }
    if (stopped) return;
    if (answer === "connected") {
      stopped = true;
      onEnd({ connected: true });
      return;
    }
    timer = setTimeout(() => void tick(), every);
  };
  timer = setTimeout(() => void tick(), every);
  return {
    stop() {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** The outcome of "Синхронизировать сейчас". */
export function syncOutcome(counts: SyncCounts | null | undefined): string {
  if (!counts) return t("gc.sync_done");
  return t("gc.sync_counts", { v0: counts.imported, v1: counts.updated, v2: counts.unlinked });
}

/** A stored time as the local date and time; "" when there is none. */
export function localWhen(value: unknown): string {
  if (typeof value !== "string" && typeof value !== "number") return "";
  const when = new Date(value);
  return Number.isNaN(when.getTime()) ? "" : when.toLocaleString();
}
