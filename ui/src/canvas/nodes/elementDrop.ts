// What a drop onto an elements node brings: pictures of the media library,
// picture files or a project file, and the page's means of taking them in.
import { kindOf } from "../../core/media/kinds";
import { libraryRowOf } from "../../core/media/mediaApi";
import { text } from "../model/readers";
import { planDrop, MEDIA_MULTI_TYPE, MEDIA_TYPE, DISK_PATH_TYPE, type DropData } from "../picture/dropPlan";
import { drawScale, pageReader } from "../runs/references";
import type { AddPorts, AddSource } from "./elementAdd";

export interface ElementImports {
  library?: ((files: readonly File[]) => Promise<string[]>) | undefined;
  path?: ((path: string) => Promise<string>) | undefined;
}

/** Whether a drag may end on the panel, by its types alone. */
export const acceptsElementDrop = (types: readonly string[]): boolean => [MEDIA_TYPE, MEDIA_MULTI_TYPE, DISK_PATH_TYPE, "Files"].some((t) => types.includes(t));

/** The source a drop brings, or null when it brings nothing an element could come from. */
export function dropSource(d: DropData): AddSource | null {
  const plan = planDrop(d, false);
  if (plan.kind === "library") return { kind: "media", ids: plan.ids };
  if (plan.kind === "path") return { kind: "path", path: plan.path };
  if (plan.kind === "files") return { kind: "files", files: plan.files };
  return null;
}

const isPictureRow = (id: string): boolean => {
  const row = libraryRowOf(id);
  return kindOf(text(row?.name), text(row?.mime) || text(row?.type)) === "image";
};

/** The page's library, file checks and board drawing. */
export const pagePorts = (imports: ElementImports): AddPorts => ({
  library: imports.library,
  path: imports.path,
  isPicture: isPictureRow,
  isPictureFile: (name, type) => kindOf(name, type) === "image",
  draw: (item, items) => pageReader.draw(item, items, drawScale(item)),
});
