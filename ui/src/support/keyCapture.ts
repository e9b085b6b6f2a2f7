// While a help surface is shown it owns the keyboard: every press and release
// stops at the window in the capture phase, and Escape closes the top one.
// The one listener is installed at start, before the frame's own key
// listeners, so that none of them runs while a surface is shown.
import { useEffect, useRef } from "react";

type Owner = { escape: () => void };

const owners: Owner[] = [];
let installed = false;

function onKey(e: KeyboardEvent): void {
  const top = owners[owners.length - 1];
  if (!top) return;
  e.stopImmediatePropagation();
  if (e.type === "keydown" && (e.key === "Escape" || e.code === "Escape")) {
    e.preventDefault();
    top.escape();
  }
}

/** Installed once, at start; later calls do nothing. */
export function installHelpKeys(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener("keydown", onKey, true);
  target.addEventListener("keyup", onKey, true);
}

export function useKeyCapture(active: boolean, onEscape: () => void): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    if (!active) return;
    installHelpKeys();
    const owner: Owner = { escape: () => escape.current() };
    owners.push(owner);
    return () => {
      const at = owners.indexOf(owner);
      if (at >= 0) owners.splice(at, 1);
    };
  }, [active]);
}
