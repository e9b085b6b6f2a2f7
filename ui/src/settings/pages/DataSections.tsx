// The data and trash pages of the settings: the manage area's upkeep offered
// as plain actions, each with its exact effect and message.
import { createContext, useContext, useRef, useState } from "react";
import type { KestrixDocument } from "../../core/model/types";
import type { BackupEntry } from "../../core/native/storage";
import { t } from "../../core/texts";
import { confirmDialog } from "../../frame/notices";
import { archiveCount, oldDoneTasks } from "../../manage/upkeep/archive";
import type { DataUpkeep } from "../../manage/upkeep/useDataUpkeep";
import { Section, type SectionProps } from "./GeneralSections";

export interface DataPageHost {
  doc: KestrixDocument;
  backups: readonly BackupEntry[];
  upkeep: DataUpkeep;
  onStorageRoot?(path: string): void;
}

export const DataPageContext = createContext<DataPageHost | null>(null);

export function DataSection(_: SectionProps) {
  const host = useContext(DataPageContext);
  const file = useRef<HTMLInputElement>(null);
  const [note, setNote] = useState("");
  if (!host) return null;
  const { doc, backups, upkeep } = host;
  const backupNow = async () => {
    const result = await upkeep.backupNow();
    setNote(!result ? t("upkeep.backup_none") : "name" in result ? t("upkeep.backup_written", { v0: result.name }) : t("upkeep.backup_failed", { v0: result.error }));
  };
  const wipe = async () => {
    if (await confirmDialog({ title: t("upkeep.wipe_q"), message: t("upkeep.wipe_body"), confirmLabel: t("wipe.anyway"), cancelLabel: t("common.cancel") })) await upkeep.data.wipe();
  };
  return (
    <>
      <Section id="data" title={t("upkeep.title")} hint={t("upkeep.archive_n", { v0: archiveCount(doc), v1: oldDoneTasks(doc, Date.now()).length })}>
        <div className="qs-row-btns">
          <button type="button" className="qs-btn" onClick={upkeep.archiveOld} data-upkeep="archive">
            {t("upkeep.archive_old")}
          </button>
          <button type="button" className="qs-btn" onClick={upkeep.clearArchive} data-upkeep="clear-archive">
            {t("upkeep.clear_archive")}
          </button>
          <button type="button" className="qs-btn" onClick={() => void backupNow()} data-upkeep="backup-now">
            {t("upkeep.backup_now")}
          </button>
          <button type="button" className="qs-btn" onClick={() => file.current?.click()} data-upkeep="import">
            {t("upkeep.import")}
          </button>
          <button type="button" className="qs-btn qs-btn--danger" onClick={() => void wipe()} data-upkeep="wipe">
            {t("upkeep.wipe")}
          </button>
        </div>
        <input
          ref={file}
          type="file"
          accept=".json"
          hidden
          onChange={(e) => {
            const chosen = e.target.files?.[0];
            // Reset, so the same file can be chosen again.
            e.target.value = "";
            if (chosen) void chosen.text().then((text) => upkeep.data.importText(text), () => upkeep.data.importText(""));
          }}
          data-upkeep-file
        />
        {note && <p className="qs-section__hint" data-upkeep-note>{note}</p>}
      </Section>
      <Section id="storage-root" title={t("upkeep.root")}>
        <button type="button" className="qs-btn" onClick={() => void upkeep.data.changeStorageRoot().then((p) => p && host.onStorageRoot?.(p))} data-upkeep="root">
          {t("upkeep.root_change")}
        </button>
      </Section>
      <Section id="snapshots" title={t("upkeep.snapshots")}>
        {backups.map((b) => (
          <div key={b.filename} className="qs-line" data-snapshot={b.date}>
            <span>{t("upkeep.snapshot_row", { v0: b.date, v1: b.tasks })}</span>
            <button type="button" className="qs-btn" onClick={() => void upkeep.data.restoreSnapshot(b.date)}>
              {t("upkeep.restore")}
            </button>
          </div>
        ))}
      </Section>
    </>
  );
}

export function TrashSection(_: SectionProps) {
  const host = useContext(DataPageContext);
  const [why, setWhy] = useState<string | null>(null);
  if (!host) return null;
  return (
    <Section id="trash" title={t("upkeep.trash")}>
      {why && <p className="qs-section__hint" data-trash-why>{why}</p>}
      {host.doc.trash.length === 0 && <p className="qs-section__hint">{t("common.empty")}</p>}
      {host.doc.trash.map((e) => (
        <div key={e.id} className="qs-line" data-trash-entry={e.id}>
          <span>
            {e.name || t("common.untitled")}
            {e.ownerTitle ? ` · ${e.ownerTitle}` : ""}
          </span>
          <button type="button" className="qs-btn" data-trash-restore={e.id} onClick={() => setWhy(host.upkeep.restoreTrash(e.id).why)}>
            {t("upkeep.restore")}
          </button>
          <button type="button" className="qs-btn" onClick={() => host.upkeep.purgeTrash(e.id)}>
            {t("upkeep.purge")}
          </button>
        </div>
      ))}
    </Section>
  );
}
