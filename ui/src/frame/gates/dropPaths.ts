// Dropped project files: the page cannot see where a dropped file lives, so
// it asks the host, which answers with "qn-drop-paths" {id, paths}.
import { listen as bridgeListen, postPageMessage, type EventHandler, type Unlisten } from "../../core/bridge";
import { uid } from "../../core/model/uid";

export const DROP_PATHS_WAIT_MS = 1500;

export type PostMessage = (message: { message: string; files: string[] }) => void;

const postToHost: PostMessage = (message) => postPageMessage(message);

export const isProjectName = (name: string): boolean => name.toLowerCase().endsWith(".qnproject");

export interface DropPathsDeps {
  post?: PostMessage;
  listen?: <T>(name: string, handler: EventHandler<T>) => Promise<Unlisten>;
  waitMs?: number;
}

/**
 * The real paths of the dropped files, in their order; null unless every
 * one arrived in time.
 */
export function requestDropPaths(names: readonly string[], deps: DropPathsDeps = {}): Promise<string[] | null> {
  return askHost(names, (paths) => (paths.length === names.length ? paths : null), deps);
}

/**
 * Every real path of the latest drop, for a drop of a file manager's URI
 * list that the view hands over without files or readable data; null when
 * none arrived in time.
 */
export function requestUriDropPaths(deps: DropPathsDeps = {}): Promise<string[] | null> {
  return askHost([], (paths) => (paths.length > 0 ? paths : null), deps);
}

function askHost(names: readonly string[], accept: (paths: string[]) => string[] | null, deps: DropPathsDeps): Promise<string[] | null> {
  const listen = deps.listen ?? bridgeListen;
  const post = deps.post ?? postToHost;
  const id = uid();
  return new Promise((resolve) => {
    let off: Unlisten | null = null;
    let done = false;
    const finish = (value: string[] | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      off?.();
      resolve(value);
    };
    const timer = setTimeout(() => finish(null), deps.waitMs ?? DROP_PATHS_WAIT_MS);
    listen<{ id?: unknown; paths?: unknown }>("qn-drop-paths", (event) => {
      const p = event.payload;
      if (!p || p.id !== id) return;
      const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === "string" && x !== "") : [];
      finish(accept(paths));
    }).then(
      (unlisten) => {
        if (done) unlisten();
        else {
          off = unlisten;
          post({ message: `qn-drop-paths:${id}`, files: [...names] });
        }
      },
      () => finish(null),
    );
  });
}
