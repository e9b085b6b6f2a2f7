// The status lines of the backup page, as plain text and a danger flag.
import type { Rec } from "../../core/model/types";
import type { BackupOutcome } from "../../core/units/files";
import { t } from "../../core/texts";

export interface StatusLine {
  text: string;
  danger: boolean;
}

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

const localTime = (iso: string): string => {
  const d = new Date(iso);
  return Number.isFinite(d.getTime()) ? d.toLocaleString() : iso;
};

/** The external backup's line; `count` is null when the folder could not be listed. */
export function extBackupLine(settings: Rec, count: number | null): StatusLine {
  const folder = text(settings.extBackupPath);
  if (folder === "") return { text: t("set.eb.no_folder"), danger: true };
  const at = text(settings.extBackupAt);
  return {
    text: t("set.eb.status", {
      v0: folder,
      v1: at !== "" ? t("set.eb.last", { v0: localTime(at) }) : t("set.eb.never"),
      v2: count === null ? "" : t("set.eb.total", { v0: count }),
    }),
    danger: false,
  };
}

export function unitBackupLine(settings: Rec): StatusLine {
  const folder = text(settings.unitBackupPath);
  const on = settings.unitBackupOn === true;
  if (folder === "") return { text: t("set.ub.no_folder"), danger: on };
  return { text: t("set.ub.status", { v0: folder, v1: on ? "" : t("set.ub.off_note") }), danger: false };
}

export function lastCopyLine(outcome: BackupOutcome | null): StatusLine | null {
  if (!outcome) return null;
  if (outcome.error) return { text: t("set.ub.last_failed", { v0: outcome.error }), danger: true };
  if (outcome.skipped) return { text: t("set.ub.last_skipped"), danger: false };
  return { text: t("set.ub.last", { v0: outcome.path ?? "" }), danger: false };
}
