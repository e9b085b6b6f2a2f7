// The cloud picture model an AI edit goes to, and how many references it takes.
import { pictureFamily, providersFor, type GenProvider } from "../../assistant";

export const FAMILY = "gpt-image";

/** The cloud picture model the edit goes to; null when there is none to offer. */
export function editModel(): GenProvider | null {
  return providersFor("reference").find((p) => p.api === "agg" && p.family === FAMILY) ?? null;
}

/** The family's reference limit less the place the target takes. */
export const editRefLimit = (): number => Math.max(0, (pictureFamily(FAMILY)?.maxRefs ?? 1) - 1);
