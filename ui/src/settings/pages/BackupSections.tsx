// The backup pages: daily snapshots, the external backup, the backup folder
// of task saves, the work transfer, the archive and the data actions.
import { useEffect, useRef, useState } from "react";
import { dayMonthText } from "../../core/days";
import { storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import { BACKUP_EVENT, lastBackupOutcome, type BackupOutcome } from "../../core/units/files";
import { BringInSection, ExportSection } from "../../files";
import "../../files/transfer/transfer.css";
import { archiveCount, oldDoneTasks } from "../upkeep/archive";
import { KEEP_DAYS } from "../upkeep/externalBackup";
import { Section, type SectionProps } from "./GeneralSections";
import { useSettingsHost, type SettingsHost } from "./host";
import { useSlice } from "../../core/store/observable";
import { extBackupLine, lastCopyLine, unitBackupLine, type StatusLine } from "./backupModel";
import { folderInside } from "./storageModel";

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

const Line = ({ line, attr }: { line: StatusLine; attr: string }) => (
  <p className={line.danger ? "qs-danger" : "qs-section__hint"} {...{ [attr]: line.danger ? "danger" : "ok" }}>
    {line.text}
  </p>
);

/** Two steps in place: the button, then the question with its answers. */
function AskInPlace({ label, question, yes, danger, onYes, attr }: { label: string; question: string; yes: string; danger?: boolean; onYes(): void; attr: string }) {
  const [asking, setAsking] = useState(false);
  if (!asking)
    return (
      <button type="button" className={danger ? "qs-btn qs-btn--danger" : "qs-btn"} {...{ [attr]: "" }} onClick={() => setAsking(true)}>
        {label}
      </button>
    );
  return (
    <span className="qs-ask">
      <span>{question}</span>
      <button
        type="button"
        className="qs-btn qs-btn--danger"
        {...{ [`${attr}-yes`]: "" }}
        onClick={() => {
          setAsking(false);
          onYes();
        }}
      >
        {yes}
      </button>
      <button type="button" className="qs-btn" onClick={() => setAsking(false)}>
        {t("common.cancel")}
      </button>
    </span>
  );
}

function SnapshotList({ host }: { host: SettingsHost }) {
  // The list arrives after the start, maybe while the window is open.
  const backups = useSlice(host.store, (s) => s.backups);
  const list = [...backups].sort((a, b) => b.date.localeCompare(a.date));
  return (
    <>
      {list.length === 0 && <p className="qs-section__hint">{t("set.sn.none")}</p>}
      {list.map((b) => (
        <div key={b.filename} className="qs-line" data-snapshot={b.date}>
          <span className="qs-grow">
            {dayMonthText(b.date.slice(0, 10))} · {b.tasks} {t("set.sn.tasks")}
          </span>
          <span title={t("set.sn.restore_tip")}>
            <AskInPlace label={t("upkeep.restore")} question={t("set.sn.ask")} yes={t("set.sn.yes")} attr="data-snapshot-restore" onYes={() => void host.upkeep.data.restoreSnapshot(b.date)} />
          </span>
        </div>
      ))}
    </>
  );
}

export function SnapshotsSection(_: SectionProps) {
  const host = useSettingsHost();
  if (!host) return null;
  return (
    <Section id="snapshots" title={t("set.snapshots")} hint={t("set.sn.intro")}>
      <SnapshotList host={host} />
    </Section>
  );
}

/** The number of backups in the folder, asked again when the folder or the last time changes. */
function useBackupCount(folder: string, at: string): number | null {
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    setCount(null);
    if (folder === "") return;
    let live = true;
    storageApi.listExternalBackups(folder).then(
      (list) => live && setCount(Array.isArray(list) ? list.length : null),
      () => live && setCount(null),
    );
    return () => {
      live = false;
    };
  }, [folder, at]);
  return count;
}

/** A folder chosen for copies: refused inside the storage root. */
async function pickOutside(title: string, root: string | null, refuse: (text: string) => void): Promise<string | null> {
  const path = await storageApi.pickDirectory(title).catch(() => null);
  if (!path) return null;
  if (folderInside(path, root)) {
    refuse(t("set.bk.inside"));
    return null;
  }
  refuse("");
  return path;
}

export function ExtBackupSection({ settings, onChange }: SectionProps) {
  const host = useSettingsHost();
  const [note, setNote] = useState<{ text: string; danger: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const folder = text(settings.extBackupPath);
  const count = useBackupCount(folder, text(settings.extBackupAt));
  if (!host) return null;
  const refuse = (msg: string) => setNote(msg ? { text: msg, danger: true } : null);
  const pick = async () => {
    const path = await pickOutside(t("set.eb.pick"), host.storageRoot, refuse);
    if (path) onChange({ ...settings, extBackupPath: path, extBackupAsked: true });
  };
  const now = async () => {
    setBusy(true);
    try {
      const r = await host.upkeep.backupNow();
      setNote(!r ? { text: t("set.eb.none"), danger: true } : "name" in r ? { text: t("set.eb.saved", { v0: r.name }), danger: false } : { text: t("set.eb.failed", { v0: r.error }), danger: true });
    } finally {
      setBusy(false);
    }
  };
  const copy = { ...settings };
  delete copy.extBackupPath;
  return (
    <Section id="extBackup" title={t("set.ext_backup")} hint={`${t("set.eb.intro")} ${KEEP_DAYS} ${t("set.eb.days")}`}>
      <div className="qs-pathline">
        <button type="button" className="qs-btn" data-set-ext-pick onClick={() => void pick()}>
          {t(folder ? "set.change_folder" : "set.pick_folder_dots")}
        </button>
        {folder && (
          <button type="button" className="qs-btn" data-set-ext-off onClick={() => onChange(copy)}>
            {t("set.eb.off")}
          </button>
        )}
        <button type="button" className="qs-btn" title={t("set.eb.now_tip")} data-set-ext-now disabled={folder === "" || busy} onClick={() => void now()}>
          {t(busy ? "set.eb.saving" : "set.eb.now")}
        </button>
      </div>
      {note && (
        <p className={note.danger ? "qs-danger" : "qs-section__hint"} data-set-ext-note>
          {note.text}
        </p>
      )}
      <Line line={extBackupLine(settings, count)} attr="data-set-ext-status" />
    </Section>
  );
}

function useLastCopy(): BackupOutcome | null {
  const [last, setLast] = useState<BackupOutcome | null>(() => lastBackupOutcome());
  useEffect(() => {
    const on = (e: Event) => setLast((e as CustomEvent<BackupOutcome>).detail ?? null);
    window.addEventListener(BACKUP_EVENT, on);
    return () => window.removeEventListener(BACKUP_EVENT, on);
  }, []);
  return last;
}

export function UnitBackupSection({ settings, onChange }: SectionProps) {
  const host = useSettingsHost();
  const [note, setNote] = useState<string | null>(null);
  const last = lastCopyLine(useLastCopy());
  if (!host) return null;
  const on = settings.unitBackupOn === true;
  const folder = text(settings.unitBackupPath);
  const pick = async () => {
    const path = await pickOutside(t("set.ub.pick"), host.storageRoot, (m) => setNote(m || null));
    if (path) onChange({ ...settings, unitBackupPath: path, unitBackupOn: true });
  };
  return (
    <Section id="unitBackup" title={t("set.backup_folder")} hint={t("set.ub.intro")}>
      <div className="qs-pathline">
        <button type="button" className="qs-btn" aria-pressed={on} data-set-unit-backup={on ? "on" : "off"} onClick={() => onChange({ ...settings, unitBackupOn: !on })}>
          {t(on ? "set.ub.on" : "set.ub.off")}
        </button>
        <button type="button" className="qs-btn" data-set-unit-pick onClick={() => void pick()}>
          {t(folder ? "set.change_folder" : "set.pick_folder_dots")}
        </button>
        {folder && (
          <button type="button" className="qs-btn" onClick={() => onChange({ ...settings, unitBackupPath: null })}>
            {t("set.ub.remove")}
          </button>
        )}
      </div>
      {note && <p className="qs-danger" data-set-unit-note>{note}</p>}
      <Line line={unitBackupLine(settings)} attr="data-set-unit-status" />
      {last && <Line line={last} attr="data-set-unit-last" />}
    </Section>
  );
}

export function TransferSection(_: SectionProps) {
  const host = useSettingsHost();
  if (!host) return null;
  return (
    <Section id="transfer" title={t("xfer.out_title")}>
      <div className="qn-xfer" data-transfer-panel>
        <ExportSection store={host.store} app={host.app} />
        <BringInSection store={host.store} storageRoot={host.storageRoot ?? ""} onImportData={host.onImportData} />
      </div>
    </Section>
  );
}

export function ArchiveSection(_: SectionProps) {
  const host = useSettingsHost();
  if (!host) return null;
  const old = oldDoneTasks(host.doc, Date.now()).length;
  const inArchive = archiveCount(host.doc);
  return (
    <Section id="archive" title={t("set.archive")} hint={t("set.ar.intro")}>
      <div className="qs-pathline">
        <button type="button" className="qs-btn" data-upkeep="archive" onClick={host.upkeep.archiveOld}>
          {t("set.ar.run")}
          {old > 0 ? ` · ${old}` : ""}
        </button>
        <span className="qs-dim" data-set-archive={inArchive}>
          {t("set.ar.count")} {inArchive}
        </span>
        {inArchive > 0 && (
          <button type="button" className="qs-btn" data-upkeep="clear-archive" onClick={host.upkeep.clearArchive}>
            {t("upkeep.clear_archive")}
          </button>
        )}
      </div>
    </Section>
  );
}

export function DataSection(_: SectionProps) {
  const host = useSettingsHost();
  const file = useRef<HTMLInputElement>(null);
  const [legacy, setLegacy] = useState(false);
  if (!host) return null;
  return (
    <Section id="data" title={t("set.data")}>
      <p className="qs-section__hint">{t("set.da.p1")}</p>
      <p className="qs-section__hint">{t("set.da.p2")}</p>
      <div className="qs-pathline">
        {legacy ? (
          <button type="button" className="qs-btn" data-upkeep="import" onClick={() => file.current?.click()}>
            {t("set.da.import")}
          </button>
        ) : (
          <button type="button" className="qs-link" data-set-legacy onClick={() => setLegacy(true)}>
            {t("set.da.show_legacy")}
          </button>
        )}
        <AskInPlace label={t("set.da.wipe")} question={t("set.da.wipe_q")} yes={t("set.da.wipe_yes")} danger attr="data-upkeep-wipe" onYes={() => void host.upkeep.data.wipe()} />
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
          if (chosen) void chosen.text().then((body) => host.upkeep.data.importText(body), () => host.upkeep.data.importText(""));
        }}
        data-upkeep-file
      />
    </Section>
  );
}
