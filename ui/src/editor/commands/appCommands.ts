// The composition-mode commands that reach past the editor: the
// application's project creation, opening and management windows, which the
// root opens, and the project settings of the work the page belongs to.
import type { AeCommand } from "../../frame";
import { appStore } from "../../core/store";
import type { EditorPage } from "../editorPages";

/** The root's event for its project windows: {kind "new" | "open" | "manage"}. */
export const PROJECT_DOOR_EVENT = "qn:project-door";
/** Asks the editor header to show the project settings: {pageKey}. */
export const PROJECT_SETTINGS_EVENT = "qn-editor-project-settings";

// The page key is "objectId:pageId": the project settings are the object's.
export const objectOfPage = (pageKey: string): string => pageKey.slice(0, Math.max(0, pageKey.lastIndexOf(":")));

const door = (kind: "new" | "open" | "manage") =>
  window.dispatchEvent(new CustomEvent(PROJECT_DOOR_EVENT, { detail: kind === "new" ? { kind, bindTo: null } : { kind } }));

export function appCommands(page: EditorPage): Record<string, AeCommand> {
  return {
    "ae.newProject": { run: () => door("new") },
    "ae.openProject": { run: () => door("open") },
    // Management documents open only while the application runs in its management mode.
    "ae.openManage": { run: () => door("manage"), enabled: () => appStore.getState().data?.settings.appMode === "manage" },
    "ae.projectSettings": {
      run: () => window.dispatchEvent(new CustomEvent(PROJECT_SETTINGS_EVENT, { detail: { pageKey: page.key } })),
      enabled: () => objectOfPage(page.key) !== "",
    },
  };
}
