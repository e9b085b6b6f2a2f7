// Gives end-to-end tests a handle on the store and on the files wrappers,
// only in automation mode.
import { isAutomation } from "../bridge";
import { filesApi } from "../native/storage";
import { appStore } from "./appStore";

export function exposeStoreForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.store = appStore;
  hook.files = filesApi;
}
