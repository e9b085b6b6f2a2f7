// The pointer gesture under way, for the undo history: one from a press to
// its release, cancellation or the window losing focus. A new press, or a
// move with no button held, ends one that was left open.

export interface GestureClock {
  /** The id of the gesture under way, or null. */
  current(): number | null;
  stop(): void;
}

export function watchGestures(target: Window = window): GestureClock {
  let seq = 0;
  let open: number | null = null;
  const start = () => {
    seq += 1;
    open = seq;
  };
  // After the element handlers of the release, which may still change the session.
  const end = () => queueMicrotask(() => (open = null));
  const moved = (e: PointerEvent) => {
    if (e.buttons === 0) open = null;
  };
  target.addEventListener("pointerdown", start, true);
  target.addEventListener("pointerup", end);
  target.addEventListener("pointercancel", end);
  target.addEventListener("blur", end);
  target.addEventListener("pointermove", moved, true);
  return {
    current: () => open,
    stop() {
      target.removeEventListener("pointerdown", start, true);
      target.removeEventListener("pointerup", end);
      target.removeEventListener("pointercancel", end);
      target.removeEventListener("blur", end);
      target.removeEventListener("pointermove", moved, true);
    },
  };
}
