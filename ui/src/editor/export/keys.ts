// Mod+M opens the export dialog while an editor page shows.
import { useEffect } from "react";
import { hotkeyMatches, aeOwnerShown, isEditableTarget } from "../../frame";
import { pageOwner } from "../commands/pageOwner";
import type { EditorPage } from "../editorPages";
import { openDeliver } from "./deliver";

export function useExportKey(page: EditorPage): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isEditableTarget(e.target) || !hotkeyMatches(e, "edit.export")) return;
      // A page kept mounted out of sight takes no keys.
      if (!aeOwnerShown(pageOwner(page.key))) return;
      if (openDeliver(page)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [page]);
}
