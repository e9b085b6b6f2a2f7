// Gives end-to-end tests a handle on the store and on the files, project
// and work-file wrappers, only in automation mode.
import { isAutomation } from "../bridge";
import { projectDocsApi, projectsApi } from "../native/projects";
import { filesApi } from "../native/storage";
import { workFileApi } from "../native/workFiles";
import { appStore } from "./appStore";

export function exposeStoreForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.store = appStore;
  hook.files = filesApi;
  hook.projects = projectsApi;
  hook.projectDocs = projectDocsApi;
  hook.workFiles = workFileApi;
}
