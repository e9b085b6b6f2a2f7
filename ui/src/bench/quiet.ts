// Keeps first-run and release-notes dialogs from covering the scenes, and
// records the page's uncaught errors while a family runs.
import { appVersion } from "../core/app";
import { appStore } from "../core/store";
import { sleep } from "./io";

export async function quietStore(version: () => Promise<string> = appVersion, wait = sleep): Promise<boolean> {
  const state = appStore.getState();
  const doc = state.data;
  if (!doc) return false;
  const current = await version().catch(() => "");
  const s = doc.settings as Record<string, unknown>;
  if (s.wizardDone === true && s.seenVersion === current && s.extBackupAsked === true) return false;
  state.persist({ ...doc, settings: { ...doc.settings, wizardDone: true, seenVersion: current, extBackupAsked: true } });
  await wait(2000);
  return true;
}

function messageOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (value && typeof value === "object" && "message" in value) return String((value as { message: unknown }).message);
  return String(value);
}

/** Starts listening; the answer stops it and hands back the first `max` messages. */
export function listenPageErrors(max: number): () => string[] {
  const seen: string[] = [];
  const onError = (e: ErrorEvent) => seen.push(e.error ? messageOf(e.error) : e.message);
  const onRejection = (e: PromiseRejectionEvent) => seen.push(messageOf(e.reason));
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  return () => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
    return seen.slice(0, max);
  };
}
