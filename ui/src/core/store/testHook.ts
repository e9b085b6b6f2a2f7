// Gives end-to-end tests a handle on the store, the files and project
// wrappers and the background copy, only in automation mode.
import { isAutomation } from "../bridge";
import { placeFile } from "../native/copy";
import { projectsApi } from "../native/projects";
import { filesApi } from "../native/storage";
import { appStore } from "./appStore";

export function exposeStoreForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.store = appStore;
  hook.files = filesApi;
  hook.projects = projectsApi;
  hook.placeFile = placeFile;
}
