// Typed calls of the storage, mirror, guard and object-folder commands.
// Failures are not caught: the caller gets the command's error text.
import {
  invoke,
  invokeForText,
  invokeWithText,
  invokeWithTextStream,
  invokeWithTexts,
  type TextPieces,
  type TextStream,
} from "../bridge";

export interface BackupEntry {
  filename: string;
  date: string;
  tasks: number;
}

export interface DeviceLock {
  device: string;
  updatedAt: string;
  pid: number;
}

/**
 * A part made of one the native side holds: `edits` are triples in UTF-16
 * units (at, cut, count): at `at` of the base `cut` units go and the next
 * `count` units of the part's sent text come in.
 */
export interface PartPatch {
  name: string;
  base: string;
  edits: number[];
}

const orNull = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

export const storageApi = {
  pickDirectory: (title?: string) => invoke<string | null>("pick_directory", { title: orNull(title) }),
  getStorageRoot: () => invoke<string | null>("get_storage_root"),
  initStorageRoot: (path: string) => invoke<void>("init_storage_root", { path }),
  readKestrixJson: () => invokeForText<string | null>("read_kestrix_json"),
  /** The document text, or the pieces it is made of. */
  writeKestrixJson: (json: TextPieces) => invokeWithText<void>("write_kestrix_json", "json", json),
  /** The document's text sent while it is still being written. */
  writeKestrixJsonStream: (json: TextStream) => invokeWithTextStream<void>("write_kestrix_json", "json", json),
  /** Answers the native phase times in microseconds. A patched part's text holds what its edits bring in. */
  writeSplit: (index: string, parts: Record<string, string>, keep: string[], patches: PartPatch[] = []) =>
    invokeWithTexts<unknown>("split_write", "parts", parts, patches.length ? { index, keep, patches } : { index, keep }),
  readSplit: (names: string[]) => invokeForText<Record<string, string>>("split_read", { names }),
  quarantineKestrixJson: (stamp: string) => invoke<string | null>("quarantine_kestrix_json", { stamp }),
  listBackups: () => invoke<BackupEntry[]>("list_backups"),
  writeDailySnapshot: (json: TextPieces) => invokeWithText<unknown>("write_daily_snapshot", "json", json),
  readBackup: (filename: string) => invokeForText<string>("read_backup", { filename }),
  /** Copies kestrix.json to .qn/backup/kestrix-TAG.json once per tag. */
  hubBackupOnce: (tag: string) => invoke<boolean>("hub_backup_once", { tag }),
  pickSaveFile: (defaultName?: string, ext?: string) =>
    invoke<string | null>("pick_save_file", { defaultName: orNull(defaultName), ext: orNull(ext) }),
  writeExportFile: (path: string, content: string) => invoke<void>("write_export_file", { path, content }),
  writeExportBytes: (path: string, base64Data: string) => invoke<void>("write_export_bytes", { path, base64Data }),
  pathsExist: (paths: string[]) => invoke<boolean[]>("paths_exist", { paths }),
  /** A copy of the whole document in <path>/QNZoverira-backups; answers its file name. */
  writeExternalBackup: (path: string, json: TextPieces, keepDays: number) =>
    invokeWithText<string>("write_external_backup", "json", json, { path, keepDays }),
  listExternalBackups: (path: string) => invoke<string[]>("list_external_backups", { path }),
};

export const mirrorApi = {
  getLocalSavedAt: () => invoke<string | null>("get_local_saved_at"),
  getMirrorSavedAt: (folder: string) => invoke<string | null>("get_mirror_saved_at", { folder }),
  push: (folder: string) => invoke<void>("push_mirror", { folder }),
  pull: (folder: string) => invoke<void>("pull_mirror", { folder }),
};

export const guardApi = {
  getDeviceLock: () => invoke<DeviceLock | null>("get_device_lock"),
  touchDeviceLock: () => invoke<void>("touch_device_lock"),
  checkForeignLock: () => invoke<DeviceLock | null>("check_foreign_lock"),
  checkExternalChange: () => invoke<boolean>("check_external_change"),
  ackExternalChange: () => invoke<void>("ack_external_change"),
};

/** One attachment of an object: its display name, size and stored blob ("" for a file without a key). */
export interface AttachmentEntry {
  name: string;
  size: number;
  hash: string;
}

/** Object id -> folder path. */
export type FileIndex = Record<string, string>;

export const filesApi = {
  rebuildFileIndex: () => invoke<FileIndex>("rebuild_file_index"),
  getFolderPath: (objectId: string) => invoke<string | null>("get_folder_path", { objectId }),
  ensureFolder: (objectId: string, name: string, parentId?: string | null) =>
    invoke<string>("ensure_folder", { objectId, name, parentId: parentId ?? null }),
  renameFolder: (objectId: string, newName: string) => invoke<string>("rename_folder", { objectId, newName }),
  reparentFolder: (objectId: string, newParentId?: string | null) =>
    invoke<string>("reparent_folder", { objectId, newParentId: newParentId ?? null }),
  pointFolderTo: (objectId: string, chosenPath: string) => invoke<string>("point_folder_to", { objectId, chosenPath }),
  listAttachments: (objectId: string) => invoke<AttachmentEntry[]>("list_attachments", { objectId }),
  /** The content in base64. */
  saveAttachment: (objectId: string, filename: string, base64Data: string) =>
    invoke<AttachmentEntry>("save_attachment", { objectId, filename, base64Data }),
  importFolder: (objectId: string, dir: string, take = false) =>
    invoke<AttachmentEntry[]>("import_folder", { objectId, dir, take }),
  importAttachment: (objectId: string, filename: string, sourcePath: string, take = false) =>
    invoke<AttachmentEntry>("import_attachment", { objectId, filename, sourcePath, take }),
  /** The file's bytes in base64. */
  readAttachment: (objectId: string, filename: string) => invoke<string>("read_attachment", { objectId, filename }),
  /** Answers the name after the rename. */
  renameAttachment: (objectId: string, from: string, to: string) =>
    invoke<string>("rename_attachment", { objectId, from, to }),
  /** Answers the name in the target object. */
  moveAttachment: (fromObject: string, toObject: string, filename: string) =>
    invoke<string>("move_attachment", { fromObject, toObject, filename }),
  deleteAttachment: (objectId: string, filename: string) => invoke<void>("delete_attachment", { objectId, filename }),
  /** Answers how many expired trash entries were deleted. */
  sweepTrash: (retentionDays: number) => invoke<number>("sweep_attachment_trash", { retentionDays }),
  purgeDownloaderLeftovers: () => invoke<unknown>("purge_downloader_leftovers"),
  /** Free bytes on the disk that holds the path. */
};

/** The system's warning dialog with two buttons; true when the user chose `ok`. */
export const askConfirm = (title: string, message: string, ok: string, cancel: string) =>
  invoke<boolean>("ask_confirm", { title, message, ok, cancel });
