// The composition entries of the tab menu, the "+" menu and the empty
// editor: copy, duplicate and paste through the composition buffer.
import { appStore } from "../../core/store/appStore";
import { translate } from "../../core/texts";
import { toast } from "../../frame";
import type { Rec } from "../../core/model/types";
import type { EditorPage } from "../editorPages";
import { editText } from "../../montage/texts";
import { compBuffer, copyComposition, duplicateComposition, pasteComposition, setCompBuffer, type PasteResult } from "./compBuffer";
import type { MenuEntry } from "./ContextMenu";
import { askFiles } from "./FilesFromOther";
import { bringFiles, outsideFiles, rememberFileChoice, rowForProject } from "./otherFiles";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.tabs.${key}` as never, params);

/** The object an editor page belongs to, from the page key "objectId:pageId". */
export function pageObject(page: EditorPage): Rec | undefined {
  const id = page.key.slice(0, page.key.lastIndexOf(":"));
  const doc = appStore.getState().data as unknown as Record<string, unknown> | null;
  for (const list of ["units", "spaces", "tasks", "notes"]) {
    const found = (doc?.[list] as Rec[] | undefined)?.find((r) => r.id === id);
    if (found) return found;
  }
  return undefined;
}

export const projectIdOf = (object: Rec | undefined): string | null =>
  typeof object?.projectId === "string" && object.projectId ? object.projectId : typeof object?.id === "string" ? object.id : null;

const objectName = (object: Rec | undefined): string => String(object?.title ?? object?.name ?? "");

/** The paste entry's label: the buffered root's name and, from another object, where it comes from. */
export function pasteLabel(page: EditorPage): string {
  const buf = compBuffer();
  const root = buf?.comps.find((c) => c.id === buf.rootId);
  if (!buf || !root) return tx("paste");
  const other = buf.projectId !== projectIdOf(pageObject(page)) && buf.srcName ? tx("paste_from", { v0: buf.srcName }) : "";
  return tx("paste_named", { v0: root.name, v1: other });
}

function finishPaste(page: EditorPage, out: PasteResult): boolean {
  if (!out.rootId || !page.session.commitProject(out.project)) return false;
  page.selection = [];
  page.time = 0;
  if (out.skipped) toast(editText("paste_skipped", out.skipped));
  return true;
}

/** Files of pasted material from another object, brought in through "Файлы из другой задачи"; null when cancelled. */
export async function bringOutsideFiles(object: Rec | undefined, fromProject: string | null, fromName: string, mediaIds: readonly string[]): Promise<Map<string, string> | null> {
  if (!object || fromProject === projectIdOf(object) || !mediaIds.length) return new Map();
  const files = await outsideFiles(object, mediaIds);
  if (!files.length) return new Map();
  const ask = await askFiles(files, fromName, objectName(object));
  if (!ask) return null;
  rememberFileChoice(ask.common);
  return bringFiles(object, files, (f) => ask.choices.get(f.mediaId) ?? ask.common);
}

export async function pasteCompInto(page: EditorPage): Promise<boolean> {
  const buf = compBuffer();
  const object = pageObject(page);
  const projectId = projectIdOf(object);
  if (!buf) return false;
  const ids = buf.sources.map((s) => s.mediaId).filter((m): m is string => !!m);
  const imported = await bringOutsideFiles(object, buf.projectId, buf.srcName, ids);
  if (!imported) return false;
  const rowFor = (mediaId: string) => imported.get(mediaId) ?? rowForProject(object, mediaId);
  return finishPaste(page, pasteComposition(page.session.project(), buf, rowFor, buf.projectId === projectId));
}

/** "Копировать композицию": the buffer gets it with its nested compositions and sources. */
export function copyCompOf(page: EditorPage, id: string): boolean {
  const object = pageObject(page);
  const buf = copyComposition(page.session.project(), id, { projectId: projectIdOf(object), name: objectName(object) });
  if (buf) setCompBuffer(buf);
  return buf !== null;
}

export function compBufferEntries(page: EditorPage, id: string | null): MenuEntry[] {
  const paste: MenuEntry = { label: pasteLabel(page), attr: "paste", disabled: !compBuffer(), onClick: () => void pasteCompInto(page) };
  if (!id) return [paste];
  return [
    { label: tx("copy"), attr: "copy", onClick: () => void copyCompOf(page, id) },
    { label: tx("duplicate"), attr: "duplicate", onClick: () => void finishPaste(page, duplicateComposition(page.session.project(), id)) },
    paste,
  ];
}
