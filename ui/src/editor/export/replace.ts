// An export lands in the storage's export folder under its name; one that
// would replace an earlier file asks first, from the dialog and the queue alike.
import { storageApi } from "../../core/native/storage";
import { translate } from "../../core/texts";
import { cleanFileName } from "../../files";
import { confirmDialog } from "../../frame";
import { codecDef } from "../../montage/export/codecs";
import { fileName } from "../../montage/export/spec";

const tx = (key: string, params?: Record<string, unknown>) => translate(key as never, params);

/** The file (or a sequence's folder) an export of this name and format writes, or null when the storage is unknown. */
export async function exportTarget(name: string, codec: string): Promise<{ path: string; file: string } | null> {
  const root = await storageApi.getStorageRoot();
  if (!root) return null;
  const file = cleanFileName(fileName(name || "export", codecDef(codec).id));
  return { path: `${root.replace(/\/+$/, "")}/files/_export/${file}`, file };
}

/** True to go on: nothing is there, the user agreed to replace it, or the check itself could not be made. */
export async function mayReplace(name: string, codec: string): Promise<boolean> {
  const target = await exportTarget(name, codec).catch(() => null);
  if (!target) return true;
  const [there] = await storageApi.pathsExist([target.path]).catch(() => [false]);
  if (!there) return true;
  return confirmDialog({ title: tx("deliver.replace_q", { v0: target.file }), message: tx("deliver.replace_note"), confirmLabel: tx("deliver.replace_ok"), tone: "danger" });
}
