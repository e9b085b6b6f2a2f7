// The element of an editor page, for the command registry to tell a page
// that is shown from one mounted out of sight.
import type { AeOwner } from "../../frame/hotkeys/aeRegistry";

export function pageOwner(key: string): AeOwner {
  return () => {
    for (const el of document.querySelectorAll("[data-editor]")) if (el.getAttribute("data-editor") === key) return el;
    return null;
  };
}
