// The composition-mode commands are registered while the timeline shows a
// composition in composition mode, and every one leaves with it.
import { useEffect, type RefObject } from "react";
import { registerAeCommands } from "../../frame/hotkeys/aeRegistry";
import type { EditorPage } from "../editorPages";
import type { KeyHost } from "../timeline/keyActions";
import { aeCommands } from "./aeCommands";
import { pageOwner } from "./pageOwner";

export function useAeCommands(page: EditorPage, host: RefObject<KeyHost>, active: boolean): void {
  useEffect(() => {
    if (!active) return;
    return registerAeCommands(aeCommands(page, () => host.current), pageOwner(page.key));
  }, [page, host, active]);
}
