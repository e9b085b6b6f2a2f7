// What a drop onto an elements node brings: pictures of the media library,
// or picture files, which are imported into the project's library first,
// since an element is a library row.
import type { ElementAdd } from "../../assistant";
import { kindOf } from "../../core/media/kinds";
import { libraryEntry } from "../../core/media/refs";
import { text } from "../model/readers";
import { planDrop, MEDIA_MULTI_TYPE, MEDIA_TYPE, DISK_PATH_TYPE, type DropData } from "../picture/dropPlan";

export interface ElementImports {
  library?: ((files: readonly File[]) => Promise<string[]>) | undefined;
  path?: ((path: string) => Promise<string>) | undefined;
}

/** Whether a drag may end on the panel, by its types alone. */
export const acceptsElementDrop = (types: readonly string[]): boolean => [MEDIA_TYPE, MEDIA_MULTI_TYPE, DISK_PATH_TYPE, "Files"].some((t) => types.includes(t));

const isPictureRow = (id: string): boolean => {
  const row = libraryEntry(id);
  return kindOf(text(row?.name), text(row?.mime)) === "image";
};

/** The library pictures a drop adds; an empty list when it brings none. Import failures reject. */
export async function readElementDrop(d: DropData, imports: ElementImports): Promise<ElementAdd[]> {
  const plan = planDrop(d, false);
  if (plan.kind === "library") return plan.ids.filter(isPictureRow).map((mediaId) => ({ mediaId }));
  if (plan.kind === "path") {
    if (!imports.path || kindOf(plan.path, "") !== "image") return [];
    const name = plan.path.split(/[\\/]/).pop() ?? plan.path;
    return [{ mediaId: await imports.path(plan.path), fileName: name }];
  }
  if (plan.kind === "files") {
    const files = plan.files.filter((f) => kindOf(f.name, f.type) === "image");
    if (!files.length || !imports.library) return [];
    const ids = await imports.library(files);
    return ids.map((mediaId, i) => ({ mediaId, fileName: files[i]?.name ?? "" }));
  }
  return [];
}
