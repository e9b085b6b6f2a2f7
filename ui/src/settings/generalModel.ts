// The rules behind the general sections, apart from their drawing.
import type { KestrixDocument, Rec } from "../core/model/types";
import { enabledAreas } from "../frame";

export type AppMode = "manage" | "design";
const OTHER_AREAS = ["notes", "canvas", "edit", "three", "review"] as const;

export const appModeOf = (settings: Rec | undefined): AppMode => (settings?.appMode === "design" ? "design" : "manage");

/** Sets the mode in one step: design with every area off turns the five on; the active area stays one that is on. */
export function withMode(doc: KestrixDocument, mode: AppMode): KestrixDocument {
  const settings: Rec = { ...(doc.settings as unknown as Rec), appMode: mode };
  const on = { ...((settings.workspacesEnabled ?? {}) as Rec) };
  if (mode === "design" && !OTHER_AREAS.some((a) => on[a] === true)) {
    for (const a of OTHER_AREAS) on[a] = true;
    settings.workspacesEnabled = on;
  }
  const areas = enabledAreas(settings);
  const workspaces = doc.workspaces as unknown as Rec;
  const active = areas.includes(workspaces.active as never) ? workspaces.active : areas[0];
  return { ...doc, settings: settings as unknown as KestrixDocument["settings"], workspaces: { ...doc.workspaces, active } as KestrixDocument["workspaces"] };
}

export type ThemeChoice = "dark" | "light" | "auto";
const THEMES: readonly string[] = ["dark", "light", "auto"];

export const themeOf = (settings: Rec | undefined): ThemeChoice =>
  THEMES.includes(settings?.theme as string) ? (settings?.theme as ThemeChoice) : "dark";

/** An area's own theme; "" (as the application) for anything else. */
export function areaThemeOf(settings: Rec | undefined, area: string): ThemeChoice | "" {
  const value = ((settings?.themeByArea ?? {}) as Rec)[area];
  return THEMES.includes(value as string) ? (value as ThemeChoice) : "";
}

/** Boxes that only an explicit false turns off. */
export const onUnlessFalse = (settings: Rec | undefined, key: string): boolean => settings?.[key] !== false;
