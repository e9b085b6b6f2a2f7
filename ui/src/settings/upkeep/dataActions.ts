// The settings window's data actions, carried out by the manage root:
// restoring a daily snapshot, importing a data file, wiping, and moving the
// storage folder. Each ends in its message; a failure leaves the document.
import { dayMonthText } from "../../core/days";
import { defaultDocument, isNewerDocument } from "../../core/model/defaults";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";
import type { BackupEntry } from "../../core/native/storage";
import { t } from "../../core/texts";
import { moveEmbeddedPictures, type SavePicture } from "./embeddedPictures";
import type { BackupResult } from "./externalBackup";

export type FolderChoice = "open" | "replace" | null;

export interface DataActionDeps {
  doc(): KestrixDocument | null;
  persist(doc: KestrixDocument): void;
  /** Pushes an undo entry holding the current document. */
  undoable(label: string): void;
  message(text: string): void;
  closeSettings(): void;
  clearFilter(): void;
  backups(): readonly BackupEntry[];
  readBackup(filename: string): Promise<string>;
  savePicture: SavePicture;
  backupNow(): Promise<BackupResult>;
  confirmWipeWithoutCopy(): Promise<boolean>;
  storage: {
    pick(title: string): Promise<string | null>;
    current(): Promise<string | null>;
    flush(): Promise<void>;
    init(path: string): Promise<void>;
    readMain(): Promise<string | null>;
    load(): Promise<void>;
    backupOnce(tag: string): Promise<boolean>;
    askOpenOrReplace(): Promise<FolderChoice>;
  };
}

function parsed(text: string): unknown {
  return JSON.parse(text) as unknown;
}

export function createDataActions(deps: DataActionDeps) {
  return {
    async restoreSnapshot(date: string): Promise<void> {
      const entry = deps.backups().find((b) => b.date === date);
      if (!entry) return;
      let value: unknown;
      try {
        value = parsed(await deps.readBackup(entry.filename));
      } catch {
        deps.message(t("restore.failed"));
        return;
      }
      if (isNewerDocument(value)) {
        deps.message(t("restore.newer"));
        return;
      }
      deps.undoable(t("danger.restore"));
      deps.persist(normalizeDocument(value));
      deps.closeSettings();
      deps.message(t("restore.done", { v0: dayMonthText(date.slice(0, 10)) }));
    },

    async importText(text: string): Promise<void> {
      try {
        const value = parsed(text);
        if (isNewerDocument(value)) {
          deps.message(t("store.import_newer"));
          return;
        }
        const doc = normalizeDocument(value);
        deps.message(t("store.importing"));
        const moved = await moveEmbeddedPictures(doc, deps.savePicture);
        deps.undoable(t("danger.import"));
        deps.persist(moved);
        deps.message(t("store.imported"));
      } catch {
        deps.message(t("store.read_failed"));
      }
    },

    async wipe(): Promise<void> {
      const current = deps.doc();
      if (!current) return;
      const copy = await deps.backupNow();
      // With a folder set, a copy that did not land asks before anything goes.
      if (copy && "error" in copy && !(await deps.confirmWipeWithoutCopy())) return;
      deps.undoable(t("danger.wipe_app"));
      deps.persist(defaultDocument());
      deps.closeSettings();
      deps.clearFilter();
      deps.message(copy && "name" in copy ? t("wipe.done_with_copy", { v0: copy.name }) : t("wipe.done"));
    },

    async changeStorageRoot(): Promise<string | null> {
      const s = deps.storage;
      let previous: string | null = null;
      let changed = false;
      try {
        const path = await s.pick(t("store.pick_folder"));
        if (!path) return null;
        previous = await s.current();
        await s.flush();
        await s.init(path);
        changed = true;
        const text = await s.readMain();
        let found: unknown = null;
        try {
          found = text !== null ? parsed(text) : null;
        } catch {
          found = null;
        }
        if (found !== null && isNewerDocument(found)) await s.load();
        else if (found !== null) {
          const choice = await s.askOpenOrReplace();
          if (choice === "open") await s.load();
          else if (choice === "replace") {
            // The found file may be the user's other copy: it is kept before the next save writes over it.
            if (!(await s.backupOnce(`replaced-${new Date().toISOString().replace(/[:.]/g, "-")}`))) throw new Error("copy failed");
            const doc = deps.doc();
            if (doc) deps.persist(doc);
          } else {
            await s.init(previous ?? path);
            return null;
          }
        } else {
          const doc = deps.doc();
          if (doc) deps.persist(doc);
        }
        deps.message(t("store.folder_changed"));
        return path;
      } catch {
        if (changed && previous) await s.init(previous).catch(() => undefined);
        deps.message(t("store.folder_failed"));
        return null;
      }
    },
  };
}

export type DataActions = ReturnType<typeof createDataActions>;
