// Gives end-to-end tests a handle on the store, only in automation mode.
import { isAutomation } from "../bridge";
import { appStore } from "./appStore";

export function exposeStoreForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  (window.__qnTest as unknown as Record<string, unknown>).store = appStore;
}
