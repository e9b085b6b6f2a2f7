// The call intake: a transcript, a letter or meeting notes go to the model,
// and its digest, new tasks and changes are shown to be picked and applied.
import { useRef, useState } from "react";
import { quickReady, quickRequest, NoModelNotice } from "../../assistant";
import { dayMonthText, todayKey } from "../../core/days";
import { statusInfo } from "../../core/model/statuses";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { AiDialog } from "./AiDialog";
import {
  INTAKE_MAX_TOKENS,
  intakeNote,
  intakeOpenTasks,
  intakeUserText,
  readProposal,
  type IntakeResult,
  type Proposal,
  type ProposedTask,
  type ProposedUpdate,
} from "./intakeModel";
import { ProjectChoice } from "./ProjectChoice";

export interface CallIntakeProps {
  data: KestrixDocument;
  defaultProject: string | null;
  onClose(): void;
  /** `sentIds`: the open tasks the model was shown; updates of any other task are not applied. */
  onApply(result: IntakeResult, projectId: string | null, sentIds: string[]): void;
}

type Status = "idle" | "loading" | "done";

function taskLine(x: ProposedTask): string {
  let line = `${x.estimate ?? 1}${t("unit.hour_short")}`;
  line += x.date ? ` · ${dayMonthText(x.date)}` : t("task.no_date_suffix");
  if (x.deadline) line += t("task.deadline_at", { v0: dayMonthText(x.deadline) });
  if (x.important) line += t("task.important_suffix");
  if (x.urgent) line += t("task.urgent_suffix");
  return line;
}

function updateLine(data: KestrixDocument, u: ProposedUpdate): string {
  const task = data.tasks.find((x) => x.id === u.id);
  let line = `${task ? String(task.title ?? "") : u.id} → `;
  if (u.date) line += dayMonthText(u.date);
  if (u.deadline) line += t("task.deadline_suffix", { v0: dayMonthText(u.deadline) });
  if (u.status) line += ` ${statusInfo(u.status).label}`;
  return line;
}

export function CallIntake({ data, defaultProject, onClose, onApply }: CallIntakeProps) {
  const [text, setText] = useState("");
  const [project, setProject] = useState<string | null>(defaultProject);
  const [status, setStatus] = useState<Status>("idle");
  const [proposal, setProposal] = useState<Proposal | null>(null);
  const [error, setError] = useState("");
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const [saveNote, setSaveNote] = useState(true);
  const sent = useRef<string[]>([]);
  const ready = quickReady().ready;

  const run = async () => {
    if (status === "loading" || text.trim() === "") return;
    setStatus("loading");
    setError("");
    const today = todayKey();
    sent.current = intakeOpenTasks(data, project).map((x) => String(x.id));
    try {
      const answer = await quickRequest({ data, system: t("ai.prompt.intake"), text: intakeUserText(data, project, text, today), maxTokens: INTAKE_MAX_TOKENS });
      const read = readProposal(answer);
      setProposal(read);
      setPicked(new Set(read.tasks.map((_, i) => i)));
      setStatus("done");
    } catch {
      setError(t("ai.intake.failed"));
      setStatus("idle");
    }
  };

  const apply = () => {
    if (!proposal) return;
    const note = saveNote ? intakeNote(proposal, project, todayKey()) : null;
    onApply({ note, tasks: proposal.tasks.filter((_, i) => picked.has(i)), updates: proposal.updates }, project, sent.current);
  };

  const flip = (i: number) => {
    const next = new Set(picked);
    if (!next.delete(i)) next.add(i);
    setPicked(next);
  };

  return (
    <AiDialog
      name="intake"
      title={t("ai.intake.title")}
      onClose={onClose}
      head={<ProjectChoice projects={data.projects} value={project} none={t("common.no_project")} directionLabel={(name) => t("ai.intake.whole_dir", { v0: name })} onChange={setProject} />}
    >
      {status !== "done" || !proposal ? (
        <>
          <textarea className="qm-aidlg__field" rows={12} value={text} placeholder={t("ai.intake.ph")} data-intake-text onChange={(e) => setText(e.target.value)} />
          <p className="qm-aidlg__note">{t("ai.intake.note")}</p>
          {error && (
            <p className="qm-aidlg__error" data-intake-error>
              {error}
            </p>
          )}
          <div className="qm-aidlg__buttons">
            {ready ? (
              <button type="button" className="qm-btn qm-btn--accent" data-intake-run disabled={status === "loading" || text.trim() === ""} onClick={() => void run()}>
                {status === "loading" ? t("ai.intake.working") : t("ai.intake.run")}
              </button>
            ) : (
              <NoModelNotice />
            )}
          </div>
        </>
      ) : (
        <div className="qm-aidlg__section" data-intake-proposal>
          {proposal.summary && <div className="qm-aidlg__summary">{proposal.summary}</div>}
          {proposal.risks && <p className="qm-aidlg__note">{proposal.risks}</p>}
          <label className="qm-aidlg__row">
            <input type="checkbox" checked={saveNote} data-intake-save-note onChange={(e) => setSaveNote(e.target.checked)} /> {t("ai.intake.save_note")}
          </label>
          {proposal.tasks.length > 0 && (
            <>
              <h3>{t("ai.intake.new_tasks")}</h3>
              {proposal.tasks.map((x, i) => (
                <div key={i} className={picked.has(i) ? "qm-aidlg__pick" : "qm-aidlg__pick qm-aidlg__pick--off"} data-intake-task={i} aria-pressed={picked.has(i)} onClick={() => flip(i)}>
                  <input type="checkbox" checked={picked.has(i)} readOnly tabIndex={-1} />
                  <span>
                    {x.title || t("kind.task_title")}
                    <small>{taskLine(x)}</small>
                    {x.note && <small>{x.note}</small>}
                  </span>
                </div>
              ))}
            </>
          )}
          {proposal.updates.length > 0 && (
            <>
              <h3>{t("ai.intake.updates")}</h3>
              {proposal.updates.map((u, i) => (
                <div key={i} className="qm-aidlg__note" data-intake-update={u.id}>
                  {updateLine(data, u)}
                </div>
              ))}
            </>
          )}
          <div className="qm-aidlg__buttons">
            <button type="button" className="qm-btn" data-intake-redo onClick={() => (setProposal(null), setStatus("idle"))}>
              {t("common.redo")}
            </button>
            <button type="button" className="qm-btn qm-btn--accent" data-intake-apply onClick={apply}>
              {t("common.apply")}
              {picked.size > 0 ? t("common.n_tasks", { v0: picked.size }) : ""}
            </button>
          </div>
        </div>
      )}
    </AiDialog>
  );
}
