// The first-run card that asks where outside copies of the data should go.
import { t } from "../../core/texts";
import "./upkeep.css";

export function BackupQuestion({ onLater, onPick }: { onLater(): void; onPick(): void }) {
  return (
    <div className="qm-backup-q" role="dialog" aria-label={t("backup.where")} data-backup-question>
      <b>{t("backup.where")}</b>
      <p>{t("backup.where.body")}</p>
      <div className="qm-backup-q__row">
        <button type="button" className="qm-btn" onClick={onLater} data-backup-later>
          {t("common.later")}
        </button>
        <button type="button" className="qm-btn qm-btn--accent" onClick={onPick} data-backup-pick>
          {t("common.pick_folder")}
        </button>
      </div>
    </div>
  );
}
