// What the dock's panels need of the page that shows them.
import { createContext, useContext } from "react";
import type { EditorPage } from "../editorPages";

export interface DockHost {
  page: EditorPage;
  objectId: string;
  pageId: string;
  onSwitchPage: (pageId: string) => void;
}

export const DockContext = createContext<DockHost | null>(null);

export function useDockHost(): DockHost {
  const host = useContext(DockContext);
  if (!host) throw new Error("a dock panel outside its dock");
  return host;
}
