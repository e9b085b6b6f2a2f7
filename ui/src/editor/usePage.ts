// Re-renders a component whenever its editor page tells its listeners.
import { useEffect, useReducer } from "react";
import type { EditorPage } from "./editorPages";

export function usePage(page: EditorPage): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    page.listeners.add(bump);
    return () => void page.listeners.delete(bump);
  }, [page]);
}
