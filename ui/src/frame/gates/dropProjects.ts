// Project files dropped onto the window. The page cannot read where a dropped
// file lives, so the host is asked for the real paths; when it cannot say,
// the user picks the file by hand.
import { t } from "../../core/texts";
import { isProjectName, requestDropPaths } from "./dropPaths";
import { openPaths } from "./reactions";

export interface ProjectDropDeps {
  /** The experimental "portable" engine feature: only then are drops taken over. */
  portableOn: () => boolean;
  /** Opens one path; a rejection becomes the failure note. */
  openPath: (path: string) => Promise<void>;
  /** The task-file picker, for when the paths do not arrive. */
  pickTaskFile: () => Promise<void>;
  note: (text: string) => void;
  requestPaths?: (names: readonly string[]) => Promise<string[] | null>;
  target?: Window;
}

function fileItems(e: DragEvent): boolean {
  const items = e.dataTransfer?.items;
  if (!items) return false;
  return Array.from(items).some((item) => item.kind === "file" && item.type === "");
}

/** Handles one drop already taken over: the project files, then the note about the rest. */
export async function openDroppedProjects(names: readonly string[], others: number, deps: ProjectDropDeps): Promise<void> {
  const paths = await (deps.requestPaths ?? ((n: readonly string[]) => requestDropPaths(n)))(names);
  if (paths && paths.length === names.length) {
    await openPaths(paths, deps);
  } else {
    deps.note(t("gate.project_drop_pick"));
    await deps.pickTaskFile();
  }
  if (others > 0) deps.note(t("gate.project_drop_mixed"));
}

/** Listens in the capture phase, ahead of the areas' drop zones; returns the remover. */
export function installProjectDrop(deps: ProjectDropDeps): () => void {
  const target = deps.target ?? window;
  const onDragOver = (e: DragEvent) => {
    if (!deps.portableOn() || !fileItems(e)) return;
    e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    if (!deps.portableOn()) return;
    const files = Array.from(e.dataTransfer?.files ?? []);
    const projects = files.filter((f) => isProjectName(f.name));
    if (projects.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    void openDroppedProjects(
      projects.map((f) => f.name),
      files.length - projects.length,
      deps,
    ).catch(() => undefined);
  };
  target.addEventListener("dragover", onDragOver, true);
  target.addEventListener("drop", onDrop, true);
  return () => {
    target.removeEventListener("dragover", onDragOver, true);
    target.removeEventListener("drop", onDrop, true);
  };
}
