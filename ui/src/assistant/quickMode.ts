// The user's AI mode of quick requests and its fixed cycle.
import type { Rec } from "../core/model/types";

const MODES = ["auto", "cloud", "local"] as const;
export type QuickMode = (typeof MODES)[number];

export const quickModeOf = (settings: Rec | null | undefined): QuickMode => {
  const v = settings?.aiQuickMode;
  return v === "cloud" || v === "local" ? v : "auto";
};
export const nextQuickMode = (mode: QuickMode): QuickMode => MODES[(MODES.indexOf(mode) + 1) % MODES.length]!;
