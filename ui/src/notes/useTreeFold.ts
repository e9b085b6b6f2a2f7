// The fold key of a tree panel: "[" folds unless it is being typed.
import { useEffect, useState } from "react";
import { hotkeyMatches, isEditableTarget } from "../frame";

export function useTreeFold(initial = true): [boolean, (open: boolean) => void] {
  const [open, setOpen] = useState(initial);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!hotkeyMatches(e, "notes.treeFold")) return;
      if (!e.ctrlKey && !e.metaKey && isEditableTarget(e.target)) return;
      e.preventDefault();
      setOpen((v) => !v);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return [open, setOpen];
}
