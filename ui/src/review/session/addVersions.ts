// Files brought into a session as versions: picked ones by reference to
// the file, dropped ones copied first (into the task's project, else into
// the storage's media folder). Each is read for its size and length; all
// taken files land in one change of the session.
import { logAction } from "../../core/actionlog";
import { saveMediaFromPath, toLibraryRef } from "../../core/media/refs";
import type { Rec } from "../../core/model/types";
import { fileDialogApi } from "../../core/native/projects";
import { toast } from "../../core/notices/toast";
import { t, translate } from "../../core/texts";
import { importToProject } from "../../files";
import { addVersion, type NewVersion } from "../model/ops";
import type { ReviewSession } from "../model/session";
import { baseName, PICK_EXTENSIONS, readVersion, sortFiles } from "./versionFiles";

export interface AddDeps {
  still: boolean;
  /** The task whose project takes dropped files; null copies them into the media folder. */
  unit: Rec | null;
  say(text: string): void;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
}

async function copied(path: string, unit: Rec | null): Promise<string> {
  if (unit) {
    const [row] = await importToProject(unit, { paths: [path], withKnown: true });
    if (row && typeof row.id === "string") return toLibraryRef(row.id);
  }
  return saveMediaFromPath(path);
}

function failed(name: string, deps: AddDeps): void {
  deps.say(translate("review.write_failed", { v0: name }));
  toast(translate("review.add_failed_toast", { v0: name }));
  logAction("review", "error", "review.add_fail", { name });
}

/** The versions of the files, in their order; the refusals and failures told. */
export async function versionsOf(paths: readonly string[], via: "pick" | "drop", deps: AddDeps): Promise<NewVersion[]> {
  const sorted = sortFiles(paths, deps.still);
  if (sorted.refusals.length) deps.say(sorted.refusals.join(" "));
  if (sorted.taken.length === 0) return [];
  deps.say(t("review.reading"));
  const out: NewVersion[] = [];
  for (const file of sorted.taken) {
    let src = file.path;
    if (via === "drop") {
      try {
        src = await copied(file.path, deps.unit);
      } catch {
        failed(baseName(file.path), deps);
        continue;
      }
    }
    out.push(await readVersion(src, file.path, file.kind));
  }
  if (!sorted.refusals.length && out.length === sorted.taken.length) deps.say("");
  return out;
}

export const addAll = (s: ReviewSession, list: readonly NewVersion[]): ReviewSession => list.reduce(addVersion, s);

/** "+ Версия": the picker for videos and pictures, then the files added. */
export async function pickVersions(deps: AddDeps): Promise<void> {
  const paths = await fileDialogApi.pickOpenFiles([{ name: t("review.pick_filter"), extensions: [...PICK_EXTENSIONS] }]).catch(() => null);
  if (!paths || paths.length === 0) return;
  const list = await versionsOf(paths, "pick", deps);
  if (list.length) deps.patch((s) => addAll(s, list));
}

export async function dropVersions(paths: readonly string[], deps: AddDeps): Promise<void> {
  const list = await versionsOf(paths, "drop", deps);
  if (list.length) deps.patch((s) => addAll(s, list));
}
