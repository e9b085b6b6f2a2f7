// Gives end-to-end tests a handle on the store and the storage wrappers,
// only in automation mode.
import { isAutomation } from "../bridge";
import { storageApi } from "../native/storage";
import { appStore } from "./appStore";

export function exposeStoreForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  Object.assign(window.__qnTest as unknown as Record<string, unknown>, { store: appStore, storage: storageApi });
}
