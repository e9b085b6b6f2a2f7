// The document areas as the root mounts them. Each arrives on first use (the
// notes area with its editor library too), and once the program has settled
// they are fetched quietly so the first switch is instant.
import { loadNotesArea } from "../../notes";
import { lazyArea, type LazyAreaComponent } from "../root/LazyArea";
import type { AreaEmptyProps } from "./AreaEmpty";

export type { AreaEmptyProps } from "./AreaEmpty";
import type { ReviewHomeProps } from "./reviewHome";

export const NotesArea: LazyAreaComponent<AreaEmptyProps> = lazyArea("notes", loadNotesArea);
export const CanvasArea: LazyAreaComponent<AreaEmptyProps> = lazyArea("canvas", () => import("./canvas"));
export const ReviewArea: LazyAreaComponent<AreaEmptyProps> = lazyArea("review", () => import("./review").then(async (m) => (await m.loadViews(), m)));
export const ReviewHomeArea: LazyAreaComponent<ReviewHomeProps> = lazyArea("review-home", () => import("./reviewHome").then(async (m) => (await m.loadViews(), m)));
export const EditArea: LazyAreaComponent<AreaEmptyProps> = lazyArea("edit", () => import("./edit"));
export const ThreeArea: LazyAreaComponent<AreaEmptyProps> = lazyArea("three", () => import("./three").then(async (m) => (await m.loadViews(), m)));

/** The areas fetched ahead of time, most wanted first. 3D stays on demand. */
export const WARM_ORDER: readonly Pick<LazyAreaComponent<unknown>, "warm" | "areaName">[] = [NotesArea, EditArea, CanvasArea, ReviewArea];

/** Runs a job later; answers a function that calls it off. */
export type Schedule = (job: () => void) => () => void;

const IDLE_TIMEOUT_MS = 3000;
const NO_IDLE_DELAY_MS = 1200;

/** When the page is idle (at most 3 s on), or 1.2 s on where idle callbacks do not exist. */
export function whenIdle(job: () => void, host: Window = window): () => void {
  if (typeof host.requestIdleCallback === "function") {
    const id = host.requestIdleCallback(() => job(), { timeout: IDLE_TIMEOUT_MS });
    return () => host.cancelIdleCallback?.(id);
  }
  const id = host.setTimeout(job, NO_IDLE_DELAY_MS);
  return () => host.clearTimeout(id);
}

let warmStarted = false;

/**
 * Fetches the lazy areas once per run. A remount of the root asks again and
 * is ignored; calling it off before it ran lets the next call schedule anew.
 */
export function warmAreas(schedule: Schedule = whenIdle, areas = WARM_ORDER): () => void {
  if (warmStarted) return () => undefined;
  warmStarted = true;
  let ran = false;
  const cancel = schedule(() => {
    ran = true;
    for (const area of areas) {
      try {
        // A failed fetch is forgotten by the area itself; nothing to do here.
        void area.warm().catch(() => undefined);
      } catch {
        // One area that cannot even start must not keep the others cold.
      }
    }
  });
  return () => {
    if (ran) return;
    cancel();
    warmStarted = false;
  };
}

/** Lets tests run the once-per-run warm-up again. */
export function resetWarmAreasForTests(): void {
  warmStarted = false;
}
