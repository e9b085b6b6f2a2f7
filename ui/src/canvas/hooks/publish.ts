// The hooks of the board editors that are open, published to the assistant:
// the editor opened last speaks for the canvas, and when it closes the one
// before it takes over again, so closing one of two boards never leaves the
// assistant without the other.
import { publishContext } from "../../assistant";
import type { CanvasHooks } from "./hooks";

const open: { hooks: CanvasHooks }[] = [];
let unpublish: (() => void) | null = null;

function republish(): void {
  unpublish?.();
  unpublish = null;
  const last = open[open.length - 1];
  if (last) unpublish = publishContext({ ...last.hooks });
}

/** Publishes the hooks of an editor that opened; answers their removal. */
export function openHooks(hooks: CanvasHooks): () => void {
  const entry = { hooks };
  open.push(entry);
  republish();
  return () => {
    const at = open.indexOf(entry);
    if (at < 0) return;
    open.splice(at, 1);
    republish();
  };
}

/** The hooks the assistant sees now. */
export const publishedHooks = (): CanvasHooks | null => open[open.length - 1]?.hooks ?? null;
