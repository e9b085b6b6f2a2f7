// The settings window arrives in a chunk of its own the first time it opens;
// a chunk that fails to load closes the window, and the next opening asks again.
import { loadOnce, useLoadOnce } from "../core/loadOnce";
import type { SettingsWindowProps } from "./SettingsWindow";

const loadSettingsWindow = loadOnce(() => import("./SettingsWindow"));

export function SettingsWindow(props: SettingsWindowProps) {
  const chunk = useLoadOnce(loadSettingsWindow, (e) => {
    console.warn("the settings window did not load", e);
    props.onClose();
  });
  return chunk ? <chunk.SettingsWindow {...props} /> : null;
}
