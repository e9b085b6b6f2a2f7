// One setting of the main document, read or stored from outside the settings window.
import type { Rec } from "../core/model/types";
import { appStore } from "../core/store";

export const settingsNow = (): Rec => (appStore.getState().data?.settings ?? {}) as Rec;

export function setSetting(key: string, value: unknown): void {
  const doc = appStore.getState().data;
  if (doc) appStore.getState().persist({ ...doc, settings: { ...doc.settings, [key]: value } });
}
