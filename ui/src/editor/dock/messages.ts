// What the dock says of itself (its live announcements and its close
// buttons' names), from the dictionary: the library's own words are English.
import type { DockviewMessages } from "dockview-core";
import { translate } from "../../core/texts";

type Position = Parameters<DockviewMessages["movePickEdge"]>[0];

const where = (position: Position, target: string): string =>
  position === "center" ? translate("editor.dock.say.into", { v0: target }) : translate(`editor.dock.say.${position}`, { v0: target });

/** Built anew on each call, so that a change of language shows in the next announcement. */
export function dockMessages(): DockviewMessages {
  const say = (key: string) => (title: string) => translate(`editor.dock.say.${key}`, { v0: title });
  return {
    panelOpened: say("opened"),
    panelClosed: say("closed"),
    groupMaximized: say("maximized"),
    groupRestored: say("restored"),
    groupFloated: say("floated"),
    groupDocked: say("docked"),
    groupPoppedOut: say("popped_out"),
    closeTab: (title) => translate("editor.dock.close", { v0: title }),
    closeTabPlain: () => translate("editor.dock.say.close_plain"),
    movePickTarget: (source, target, current, total) => translate("editor.dock.say.pick_target", { v0: source, v1: target, v2: current, v3: total }),
    movePickEdge: (position, target) => translate("editor.dock.say.pick_edge", { v0: where(position, target) }),
    moveCommitted: (source, target, position) => translate("editor.dock.say.moved", { v0: source, v1: where(position, target) }),
    moveCancelled: () => translate("editor.dock.say.move_cancelled"),
    moveNotAllowed: () => translate("editor.dock.say.move_refused"),
    moveFloated: say("floated"),
  };
}
