// The page's one review client, wired to the store, the notices and the
// window, with the triggers that ask for activation.
import { isAutomation } from "../../core/bridge";
import { fbApi } from "../../core/native";
import { notify } from "../../core/notices/notice";
import { appStore } from "../../core/store";
import { playNoticeChime, sendNotification, shownArea } from "../../frame";
import { createReviewClient } from "./client";

const windowHidden = (): boolean =>
  typeof document !== "undefined" && (document.visibilityState === "hidden" || !document.hasFocus());

function raise(name: string, detail: unknown): void {
  try {
    window.dispatchEvent(new CustomEvent(name, { detail }));
  } catch {
    // Nobody to tell.
  }
}

export const reviewClient = createReviewClient({
  api: fbApi,
  doc: () => appStore.getState().data,
  persist: (doc) => appStore.getState().persist(doc),
  toast: (text, action) => notify(text, "ok", { ...action, fade: true }),
  chime: playNoticeChime,
  systemNotify: (tag, title, body) => void sendNotification(tag, title, body),
  windowHidden,
  dispatch: raise,
});

let installed: (() => void) | null = null;

const FB_SETTINGS = ["fbEmail", "fbShareEmail", "fbOff", "fbNotify"] as const;
function settingsKey(): string {
  const settings = (appStore.getState().data?.settings ?? {}) as Record<string, unknown>;
  return JSON.stringify(FB_SETTINGS.map((k) => settings[k] ?? null));
}

/** Activation runs when the review area becomes the shown area and when the feedback settings open. */
export function installReviewClient(): () => void {
  if (installed) return installed;
  let shown = shownArea(appStore.getState().data);
  let fbSettings = settingsKey();
  const stopStore = appStore.subscribe((state) => {
    const key = settingsKey();
    if (key !== fbSettings) {
      fbSettings = key;
      reviewClient.settingsChanged();
    }
    const next = shownArea(state.data);
    if (next === shown) return;
    shown = next;
    if (next === "review" && state.data) void reviewClient.activate();
  });
  const onSettings = (e: Event): void => {
    if ((e as CustomEvent<{ cat?: unknown }>).detail?.cat === "feedback") void reviewClient.activate();
  };
  window.addEventListener("qn-open-settings", onSettings);
  if (isAutomation() && window.__qnTest) {
    const hook = window.__qnTest as unknown as Record<string, unknown>;
    hook.fbSnapshot = () => reviewClient.snapshot();
    hook.fbClient = reviewClient;
  }
  installed = () => {
    stopStore();
    window.removeEventListener("qn-open-settings", onSettings);
    installed = null;
  };
  return installed;
}
