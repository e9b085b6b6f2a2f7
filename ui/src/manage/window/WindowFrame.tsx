// The backdrop and box shared by the task and note windows: a press on the
// backdrop closes (not in full screen), Escape first leaves an input, then
// full screen, then closes.
import { useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { isEditableTarget } from "../../frame";

export const NARROW_PX = 760;

export function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_PX);
  useEffect(() => {
    const on = () => setNarrow(window.innerWidth < NARROW_PX);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return narrow;
}

export interface WindowFrameProps {
  kind: "task" | "note" | "timeline";
  objectId: string;
  full: boolean;
  setFull(on: boolean): void;
  onClose(): void;
  /** The task window keeps its backdrop when narrow: the panel fills the screen there. */
  backdropCloses: boolean;
  /** The lighter windows leave an Escape that something else already took. */
  skipHandledEscape?: boolean;
  children: ReactNode;
}

export function WindowFrame({ kind, objectId, full, setFull, onClose, backdropCloses, skipHandledEscape = false, children }: WindowFrameProps) {
  // Attached with the window itself: an Escape pressed as soon as the window
  // shows, before a passive effect would run on a busy machine, still closes it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (skipHandledEscape && e.defaultPrevented) return;
      // An open popover or menu takes this Escape for itself.
      if (document.querySelector("[data-popover], [data-area-menu]")) return;
      e.preventDefault();
      e.stopPropagation();
      const target = e.target;
      if (isEditableTarget(target)) {
        (target as HTMLElement).blur();
        return;
      }
      if (full) setFull(false);
      else onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [full, setFull, onClose, skipHandledEscape]);
  return (
    <div
      className={full ? "qm-win-back qm-win-back--full" : "qm-win-back"}
      data-window-backdrop
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !full && backdropCloses) onClose();
      }}
    >
      <div className={full ? "qm-win qm-win--full" : "qm-win"} role="dialog" aria-modal="true" data-object-window={kind} data-object-id={objectId} data-window-full={full}>
        {children}
      </div>
    </div>
  );
}
