// The frame's answers to the native events that hand it work: the tray's
// quick add and project files passed to the running program. Ending the
// program ("tray-exit-requested", "session-ending") belongs to the guard.
import { listen as bridgeListen, type EventHandler, type Unlisten } from "../../core/bridge";
import { messageOf } from "../../core/native/errors";
import { shellApi } from "../../core/native/shell";
import { translate } from "../../core/texts";

export interface ReactionDeps {
  listen?: <T>(name: string, handler: EventHandler<T>) => Promise<Unlisten>;
  pending?: () => Promise<unknown>;
  /** Opens one project or work file; a rejection becomes the failure note. */
  openPath: (path: string) => Promise<void>;
  openQuickAdd: () => void;
  note: (text: string) => void;
}

/** The pending list as the native side hands it: a list, or a lone path. */
export function pendingPaths(value: unknown): string[] {
  const list = Array.isArray(value) ? value : typeof value === "string" ? [value] : [];
  return list.filter((p): p is string => typeof p === "string" && p.trim() !== "");
}

export const openFailedText = (e: unknown): string => translate("err.open_failed", { v0: messageOf(e).slice(0, 90) });

/** Opens every path in turn; one failure does not stop the rest. */
export async function openPaths(paths: readonly string[], deps: Pick<ReactionDeps, "openPath" | "note">): Promise<void> {
  for (const path of paths) {
    try {
      await deps.openPath(path);
    } catch (e) {
      deps.note(openFailedText(e));
    }
  }
}

/** Takes the pending project files now and on every hand-over; returns the remover. */
export function installReactions(deps: ReactionDeps): () => void {
  const listen = deps.listen ?? bridgeListen;
  const pending = deps.pending ?? (() => shellApi.qnprojectPending());
  let gone = false;
  const offs: Unlisten[] = [];
  // Hand-overs arriving close together are taken one after another.
  let chain = Promise.resolve();
  const takePending = () => {
    chain = chain.then(async () => {
      let value: unknown;
      try {
        value = await pending();
      } catch {
        return;
      }
      if (!gone) await openPaths(pendingPaths(value), deps);
    });
  };
  const on = (name: string, run: () => void) =>
    listen(name, () => !gone && run()).then(
      (off) => (gone ? off() : offs.push(off)),
      () => undefined,
    );
  void on("tray-quick-add", () => deps.openQuickAdd());
  void on("qnproject-open", takePending);
  takePending();
  return () => {
    gone = true;
    for (const off of offs.splice(0)) off();
  };
}
