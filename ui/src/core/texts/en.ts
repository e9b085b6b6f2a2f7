import type { TextKey } from "./ru";

export const en: Record<TextKey, string> = {
  "app.name": "QN Veduzade",
  "start.version": "Version",
  "start.version_unknown": "unknown",
  "start.status_checking": "Checking the connection to the program…",
  "start.status_connected": "Connected to the program",
  "start.status_offline": "Not connected to the program",
};
