// The program's own tools (tasks, notes, pictures, the canvas, chats, the
// interface, Blender) come in a chunk of their own, registered before the
// panel's first turn can list them rather than with the start script.
import { loadOnce } from "../core/loadOnce";
import type { Lookups } from "./tools/index";

const toolsChunk = loadOnce(() => import("./tools/index"));

let enabled = false;
let lookups: Lookups | null = null;
let off: (() => void) | null = null;

/** Allows the tools with these lookups; they register on the first `appToolsReady`. */
export function enableAppTools(given: Lookups | null): () => void {
  enabled = true;
  lookups = given;
  return () => {
    enabled = false;
    off?.();
    off = null;
  };
}

/** Resolves once the tools are registered (at once when they are, or are not allowed). */
export async function appToolsReady(): Promise<void> {
  if (!enabled || off) return;
  const chunk = await toolsChunk();
  if (enabled && !off) off = chunk.registerAppTools(lookups);
}
