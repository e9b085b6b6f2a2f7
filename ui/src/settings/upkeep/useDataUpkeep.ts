// The data upkeep the manage root runs and offers: the external backup
// clock, the first-run backup question, and archiving.
import { useCallback, useEffect, useMemo } from "react";
import { removeFromTrash, restoreFromTrash } from "../../core/model/trash";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { storageApi } from "../../core/native/storage";
import type { AppStore } from "../../core/store/appStore";
import { t } from "../../core/texts";
import { choiceDialog, confirmDialog, toast } from "../../frame";
import { archiveOldTasks, clearArchive, filterAfterArchive, setProjectArchived } from "./archive";
import { createBackupClock, externalBackup, type BackupResult } from "./externalBackup";
import { createDataActions } from "./dataActions";
import { savePictureFromDataUrl } from "../../core/media/refs";

const withSettings = (doc: KestrixDocument, patch: Rec): KestrixDocument => ({ ...doc, settings: { ...doc.settings, ...patch } });

export type RestoreAnswer = { ok: true } | { ok: false; why: string };

export interface UpkeepHost {
  closeSettings(): void;
  clearFilter(): void;
}

export function useDataUpkeep(store: AppStore, undoable: (label: string) => void, host: UpkeepHost) {
  const doc = useCallback(() => store.getState().data, [store]);
  const writer = useMemo(
    () => ({ write: storageApi.writeExternalBackup, now: () => new Date() }),
    [],
  );
  const saveAt = useCallback(
    (at: string) => {
      const current = doc();
      if (current) store.getState().persist(withSettings(current, { extBackupAt: at }));
    },
    [doc, store],
  );
  useEffect(() => {
    const clock = createBackupClock({ ...writer, doc, readOnly: () => store.getState().readOnly, saveAt });
    clock.start();
    return () => clock.dispose();
  }, [writer, doc, store, saveAt]);

  return useMemo(() => {
    /** Forced, for the settings' "now" button; the time is kept on success. */
    const backupNow = async (): Promise<BackupResult> => {
      const current = doc();
      if (!current) return null;
      const result = await externalBackup(current, true, writer);
      if (result && "name" in result) saveAt(result.at);
      return result;
    };
    const data = createDataActions({
      doc,
      persist: (next) => store.getState().persist(next),
      undoable,
      message: (text) => toast(text),
      closeSettings: () => host.closeSettings(),
      clearFilter: () => host.clearFilter(),
      backups: () => store.getState().backups,
      readBackup: (name) => storageApi.readBackup(name),
      savePicture: savePictureFromDataUrl,
      backupNow,
      confirmWipeWithoutCopy: () =>
        confirmDialog({ title: t("wipe.no_copy_q"), confirmLabel: t("wipe.anyway"), cancelLabel: t("common.cancel") }),
      storage: {
        pick: (title) => storageApi.pickDirectory(title),
        current: () => storageApi.getStorageRoot(),
        flush: () => store.getState().flush(),
        init: (path) => storageApi.initStorageRoot(path),
        readMain: () => storageApi.readKestrixJson(),
        load: () => store.getState().load(),
        backupOnce: (tag) => storageApi.hubBackupOnce(tag),
        askOpenOrReplace: async () => {
          // Backing out of the question keeps the folder as it was: only a pressed "replace" replaces.
          const choice = await choiceDialog({
            title: t("store.folder_has_doc_q"),
            message: t("store.folder_has_doc"),
            confirmLabel: t("store.folder_open"),
            otherLabel: t("store.folder_replace"),
            cancelLabel: t("common.cancel"),
            tone: "accent",
          });
          return choice === "confirm" ? "open" : choice === "other" ? "replace" : null;
        },
      },
    });
    return {
      data,
      backupNow,
      backupLater(): void {
        const current = doc();
        if (current) store.getState().persist(withSettings(current, { extBackupAsked: true }));
      },
      async pickBackupFolder(): Promise<void> {
        let path: string | null = null;
        try {
          path = await storageApi.pickDirectory(t("backup.folder_title"));
        } catch {
          // A dialog that cannot open counts as an answer too.
        }
        const current = doc();
        if (current) store.getState().persist(withSettings(current, path ? { extBackupAsked: true, extBackupPath: path } : { extBackupAsked: true }));
      },
      archiveOld(): void {
        const current = doc();
        if (!current) return;
        const out = archiveOldTasks(current, Date.now());
        if (out.count === 0) {
          toast(t("archive.nothing"));
          return;
        }
        undoable(t("danger.archive"));
        store.getState().persist(out.doc);
        toast(t("archive.sent", { v0: out.count }));
      },
      clearArchive(): void {
        const current = doc();
        if (!current) return;
        undoable(t("danger.clear_archive"));
        store.getState().persist(clearArchive(current));
        toast(t("archive.cleared"));
      },
      /** Asks first; answers the project filter to keep. */
      async toggleProjectArchive(project: Rec, filter: string | null): Promise<string | null> {
        const current = doc();
        if (!current) return filter;
        const id = String(project.id);
        const name = String(project.name ?? "");
        const restoring = project.archived === true;
        const children = current.projects.filter((p) => p.parentId === id).length;
        const ok = await confirmDialog(
          restoring
            ? { title: t("archive.restore_q", { v0: name }), message: t("archive.restore.body"), confirmLabel: t("archive.restore"), cancelLabel: t("common.cancel"), tone: "accent" }
            : {
                title: t("archive.send_q", { v0: name }),
                message: t("archive.send.body", { v0: children > 0 ? t("archive.with_children", { v0: children }) : "" }),
                confirmLabel: t("pmenu.archive"),
                cancelLabel: t("common.cancel"),
                tone: "accent",
              },
        );
        const latest = doc();
        if (!ok || !latest) return filter;
        undoable(t(restoring ? "danger.unarchive" : "danger.archive_project"));
        store.getState().persist(setProjectArchived(latest, id, !restoring));
        toast(t(restoring ? "archive.back" : "archive.in", { v0: name }));
        return restoring ? filter : filterAfterArchive(latest, id, filter);
      },
      /** Puts a trash entry back; the answer's `why` is what the settings window shows. */
      restoreTrash(id: string): RestoreAnswer {
        const current = doc();
        if (!current) return { ok: false, why: t("trash.not_found") };
        const r = restoreFromTrash(current, id);
        if (!r.ok) return { ok: false, why: r.why ?? t("trash.not_found") };
        store.getState().persist(r.data);
        return { ok: true };
      },
      purgeTrash(id: string): void {
        const current = doc();
        if (current) store.getState().persist(removeFromTrash(current, id));
      },
    };
  }, [doc, store, writer, saveAt, undoable, host]);
}

export type DataUpkeep = ReturnType<typeof useDataUpkeep>;
