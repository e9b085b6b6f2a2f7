// The settings window arrives in a chunk of its own the first time it opens;
// a chunk that fails to load closes the window, and the next opening asks again.
// The support page comes with it, so that page never opens empty.
import { loadOnce, lazyPart } from "../core/loadOnce";
import { loadSupportSection } from "../support";
import type { SettingsWindowProps } from "./SettingsWindow";

const loadSettingsWindow = loadOnce(() => Promise.all([import("./SettingsWindow"), loadSupportSection()]).then(([m]) => m.SettingsWindow));

export const SettingsWindow = lazyPart<SettingsWindowProps>(loadSettingsWindow, "the settings window", (props) => props.onClose());
