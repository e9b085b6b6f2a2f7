// Whether an account key is stored, for every place that needs one: the
// review card, the paid AI cards, voice mode and the support composer ask
// it before anything is sent, and the account section tells it after a
// save or a sign-out. The key itself is never here.
import { useEffect, useSyncExternalStore } from "react";
import { accountApi } from "./native/account";
import { openSettingsSection } from "./objects";

export type KeyPresence = "unknown" | "present" | "absent";

/** The settings item of the account key. */
export const ACCOUNT_PLACE = "account";

let presence: KeyPresence = "unknown";
let asking: Promise<KeyPresence> | null = null;
let answeredAt = -Infinity;
// A place that appears asks again unless an answer is this fresh: the key
// may have been stored or removed outside the page meanwhile.
const FRESH_MS = 1000;
const listeners = new Set<() => void>();

export function keyPresence(): KeyPresence {
  return presence;
}

export function setKeyPresence(next: KeyPresence): void {
  answeredAt = Date.now();
  if (next === presence) return;
  presence = next;
  for (const l of [...listeners]) l();
}

export function subscribeKeyPresence(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Asks the native side once at a time; a store that fails counts as unknown. */
export function refreshKeyPresence(): Promise<KeyPresence> {
  asking ??= accountApi
    .present()
    .then(
      (yes): KeyPresence => (yes ? "present" : "absent"),
      (): KeyPresence => "unknown",
    )
    .then((found) => {
      asking = null;
      setKeyPresence(found);
      return found;
    });
  return asking;
}

/** The presence, asked again when the place appears (unless just answered). */
export function useKeyPresence(): KeyPresence {
  const now = useSyncExternalStore(subscribeKeyPresence, keyPresence);
  useEffect(() => {
    if (keyPresence() === "unknown" || Date.now() - answeredAt > FRESH_MS) void refreshKeyPresence();
  }, []);
  return now;
}

/** Error codes that mean no key is stored, whoever answered. */
export function isNoKeyCode(code: unknown): boolean {
  return code === "no_key" || code === "support:no_key";
}

export function openAccountSettings(): void {
  openSettingsSection(ACCOUNT_PLACE);
}
