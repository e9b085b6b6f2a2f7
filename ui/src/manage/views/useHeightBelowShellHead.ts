// Where the window's header ends, so a view can fill the height below it;
// measured again when the window or the header changes size.
import { useEffect, useState } from "react";

const NO_HEAD_PX = 94;

export function shellHeadBottom(): number {
  for (const head of document.querySelectorAll<HTMLElement>("[data-shell-head]")) {
    const box = head.getBoundingClientRect();
    if (!head.hidden && box.height > 0) return box.bottom;
  }
  return NO_HEAD_PX;
}

/** The height a view has below the header. */
export function useHeightBelowShellHead(): number {
  const measure = () => Math.max(0, window.innerHeight - shellHeadBottom());
  const [height, setHeight] = useState(measure);
  useEffect(() => {
    const update = () => setHeight(measure());
    const watcher = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    for (const head of document.querySelectorAll("[data-shell-head]")) watcher?.observe(head);
    window.addEventListener("resize", update);
    update();
    return () => {
      watcher?.disconnect();
      window.removeEventListener("resize", update);
    };
  }, []);
  return height;
}
