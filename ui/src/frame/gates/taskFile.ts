// The task-file picker: one native dialog for work files, project files and
// collected archives; the chosen file is opened like any handed-over path.
import { fileDialogApi, type FileFilter } from "../../core/native/projects";
import { t, translate } from "../../core/texts";

export const TASK_FILE_EXTENSIONS: readonly string[] = ["qnd", "qnproject", "zip"];

export interface TaskFileDeps {
  pick?: (filters: FileFilter[]) => Promise<string | null>;
  openPath: (path: string) => Promise<void>;
}

export function taskFileFilter(): FileFilter {
  return { name: translate("gate.task_named", { v0: t("app.name") }), extensions: [...TASK_FILE_EXTENSIONS] };
}

/** Asks for one file and opens it; a dismissed or failed dialog does nothing. */
export async function openTaskFile(deps: TaskFileDeps): Promise<void> {
  const pick = deps.pick ?? ((filters: FileFilter[]) => fileDialogApi.pickOpenFile(filters));
  let path: unknown;
  try {
    path = await pick([taskFileFilter()]);
  } catch {
    return;
  }
  if (typeof path !== "string" || path.trim() === "") return;
  await deps.openPath(path);
}
