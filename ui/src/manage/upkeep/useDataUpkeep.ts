// The data upkeep the manage root runs and offers: the external backup
// clock, the first-run backup question, and archiving.
import { useCallback, useEffect, useMemo } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { storageApi } from "../../core/native/storage";
import type { AppStore } from "../../core/store/appStore";
import { t } from "../../core/texts";
import { confirmDialog, toast } from "../../frame/notices";
import { archiveOldTasks, clearArchive, filterAfterArchive, setProjectArchived } from "./archive";
import { createBackupClock, externalBackup, type BackupResult } from "./externalBackup";

const withSettings = (doc: KestrixDocument, patch: Rec): KestrixDocument => ({ ...doc, settings: { ...doc.settings, ...patch } });

export function useDataUpkeep(store: AppStore, undoable: (label: string) => void) {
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

  return useMemo(
    () => ({
      /** Forced, for the settings' "now" button; the time is kept on success. */
      async backupNow(): Promise<BackupResult> {
        const current = doc();
        if (!current) return null;
        const result = await externalBackup(current, true, writer);
        if (result && "name" in result) saveAt(result.at);
        return result;
      },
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
    }),
    [doc, store, writer, saveAt, undoable],
  );
}

export type DataUpkeep = ReturnType<typeof useDataUpkeep>;
