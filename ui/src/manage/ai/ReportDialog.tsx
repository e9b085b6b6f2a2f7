// The report dialog: a client's progress report or the user's week review,
// written by the model from the tasks of the chosen project.
import { useState } from "react";
import { NoModelNotice, quickReady, quickRequest } from "../../assistant";
import { todayKey } from "../../core/days";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { copyText } from "../money/printCopy";
import type { CapacityOf } from "../../core/model/schedule";
import { AiDialog } from "./AiDialog";
import { answerLinesHtml } from "./answerHtml";
import { ProjectChoice } from "./ProjectChoice";
import { reportNoteTitle, reportRecord, reportSystem, reportUserText, type ReportMode, type ReportTone } from "./reportModel";

export interface ReportDialogProps {
  data: KestrixDocument;
  defaultProject: string | null;
  capacityOf: CapacityOf;
  onClose(): void;
  onSaveNote(title: string, html: string, projectId: string | null): void;
}

const PERIODS: readonly [number, string][] = [
  [7, "period.week"],
  [14, "period.2weeks"],
  [30, "period.month"],
];
const TONES: readonly [ReportTone, string][] = [
  ["neutral", "report.tone.neutral_btn"],
  ["formal", "report.tone.business_btn"],
  ["warm", "report.tone.friendly_btn"],
];
export const REPORT_MAX_TOKENS = 2000;

export function ReportDialog({ data, defaultProject, capacityOf, onClose, onSaveNote }: ReportDialogProps) {
  const [mode, setMode] = useState<ReportMode>("client");
  const [project, setProject] = useState<string | null>(defaultProject);
  const [period, setPeriod] = useState(7);
  const [tone, setTone] = useState<ReportTone>("neutral");
  const [hours, setHours] = useState(false);
  const [status, setStatus] = useState<"idle" | "loading" | "done">("idle");
  const [answer, setAnswer] = useState("");
  const [error, setError] = useState("");
  const [manual, setManual] = useState(false);
  const ready = quickReady().ready;
  const client = mode === "client";

  const switchMode = (next: ReportMode) => {
    setMode(next);
    if (status === "done") {
      setAnswer("");
      setStatus("idle");
    }
  };

  const run = async () => {
    if (status === "loading") return;
    setStatus("loading");
    setError("");
    setManual(false);
    const today = todayKey();
    try {
      const record = reportRecord(data, { mode, projectId: project, period, capacityOf, today });
      const text = await quickRequest({ data, system: reportSystem(mode, tone, hours), text: reportUserText(record), maxTokens: REPORT_MAX_TOKENS });
      setAnswer(text);
      setStatus("done");
    } catch {
      setError(t("report.failed"));
      setStatus("idle");
    }
  };

  const head = (
    <span className="qm-aidlg__seg">
      <button type="button" aria-pressed={client} data-report-mode="client" onClick={() => switchMode("client")}>
        {t("report.for_client")}
      </button>
      <button type="button" aria-pressed={!client} data-report-mode="self" onClick={() => switchMode("self")}>
        {t("report.week")}
      </button>
    </span>
  );

  return (
    <AiDialog name="report" title={t("cmd.open_report.label")} onClose={onClose} head={head} wide>
      <div className="qm-aidlg__cols">
        <div className="qm-aidlg__section">
          <h3>{t("view.project")}</h3>
          <ProjectChoice projects={data.projects} value={project} none={t("proj.all_cap")} directionLabel={(name) => `${name} ${t("report.whole_direction")}`} onChange={setProject} />
          <h3>{t("report.period")}</h3>
          <span className="qm-aidlg__seg">
            {PERIODS.map(([days, key]) => (
              <button key={days} type="button" aria-pressed={period === days} data-report-period={days} onClick={() => setPeriod(days)}>
                {t(key)}
              </button>
            ))}
          </span>
          {client && (
            <>
              <h3>{t("report.tone")}</h3>
              <span className="qm-aidlg__seg">
                {TONES.map(([id, key]) => (
                  <button key={id} type="button" aria-pressed={tone === id} data-report-tone={id} onClick={() => setTone(id)}>
                    {t(key)}
                  </button>
                ))}
              </span>
              <label className="qm-aidlg__row">
                <input type="checkbox" checked={hours} onChange={(e) => setHours(e.target.checked)} /> {t("report.show_hours")}
              </label>
            </>
          )}
          {error && (
            <p className="qm-aidlg__error" data-report-error>
              {error}
            </p>
          )}
          {ready ? (
            <button type="button" className="qm-btn qm-btn--accent" data-report-run disabled={status === "loading"} onClick={() => void run()}>
              {status === "loading" ? t("report.working") : t(client ? "report.make_client" : "report.make_week")}
            </button>
          ) : (
            <NoModelNotice />
          )}
          <p className="qm-aidlg__note">{t(client ? "report.client.note" : "report.week.note")}</p>
        </div>
        <div className="qm-aidlg__section" data-report-preview={status}>
          {status === "done" ? (
            <>
              <div className="qm-aidlg__preview">{answer}</div>
              {manual && <textarea className="qm-aidlg__field" readOnly rows={6} value={answer} data-report-manual-copy />}
              <div className="qm-aidlg__buttons">
                <button type="button" className="qm-btn" data-report-copy onClick={() => setManual(!copyText(answer))}>
                  {t("common.copy")}
                </button>
                <button type="button" className="qm-btn" data-report-save onClick={() => onSaveNote(reportNoteTitle(mode, todayKey()), answerLinesHtml(answer), project)}>
                  {t("common.save_to_notes")}
                </button>
                <button type="button" className="qm-btn" data-report-redo onClick={() => (setAnswer(""), setStatus("idle"))}>
                  {t("common.redo")}
                </button>
              </div>
            </>
          ) : (
            <p className="qm-aidlg__note">{status === "loading" ? t("report.working") : t("report.preview_empty")}</p>
          )}
        </div>
      </div>
    </AiDialog>
  );
}
