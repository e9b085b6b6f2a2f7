// Which of the two docks the editor shows: the timeline's mode decides.
import { useEffect, useState } from "react";
import { getUiPrefs } from "../../core/settings/ui";
import type { DockMode } from "./catalogue";

const storedMode = (): DockMode => (getUiPrefs().editTlMode === "fx" ? "fx" : "cut");

export function useDockMode(): DockMode {
  const [mode, setMode] = useState<DockMode>(storedMode);
  useEffect(() => {
    const follow = () => setMode(storedMode());
    window.addEventListener("qn-panel-prefs", follow);
    return () => window.removeEventListener("qn-panel-prefs", follow);
  }, []);
  return mode;
}
