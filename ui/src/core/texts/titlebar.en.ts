import type { titlebarRu } from "./titlebar.ru";

export const titlebarEn: Record<keyof typeof titlebarRu, string> = {
  "win.minimize": "Minimise",
  "win.maximize": "Maximise",
  "win.restore": "Restore",
  "win.brand": "QN Veduzade",
  "win.resize": "Drag to resize the window",
};
