// The composition-mode commands are registered while the editor shows a
// composition in composition mode, and every one leaves with it. They stay
// while the timeline panel is closed; the timeline lends its key host while
// it shows.
import { useEffect, type RefObject } from "react";
import { registerAeCommands } from "../../frame";
import type { EditorPage } from "../editorPages";
import type { KeyHost } from "../timeline/keyActions";
import { aeCommands } from "./aeCommands";
import { pageOwner } from "./pageOwner";

const hosts = new Map<string, RefObject<KeyHost>>();

// Without the timeline only its mode is known: these commands live in composition mode.
const closedHost: KeyHost = { mode: "fx", tool: "select", fit() {}, zoomKey() {}, setMode() {}, setTool() {}, openSearch() {} };

/** The page's timeline offers its key host to the commands while it is mounted. */
export function useTimelineHost(key: string, host: RefObject<KeyHost>): void {
  useEffect(() => {
    hosts.set(key, host);
    return () => void (hosts.get(key) === host && hosts.delete(key));
  }, [key, host]);
}

export const timelineHostOf = (key: string): KeyHost => hosts.get(key)?.current ?? closedHost;

export function useAeCommands(page: EditorPage, active: boolean): void {
  useEffect(() => {
    if (!active) return;
    return registerAeCommands(
      aeCommands(page, () => timelineHostOf(page.key)),
      pageOwner(page.key),
    );
  }, [page, active]);
}
