// The planner: the open tasks, projects and day limits of a window go to
// the model, and the changes it proposes are shown to be applied.
import { useRef, useState } from "react";
import { NoModelNotice, quickReady, quickRequest } from "../../assistant";
import { dayMonthText, todayKey } from "../../core/days";
import { clockText } from "../../core/model/slotEdits";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import type { CapacityOf } from "../../core/model/schedule";
import { AiDialog } from "./AiDialog";
import { paceHours, plannerRequest, plannerUserText, PLANNER_MAX_TOKENS, readPlan, type Plan, type PlanPace, type PlanScope } from "./plannerModel";

export interface AiPlannerProps {
  data: KestrixDocument;
  filterProject: string | null;
  capacityOf: CapacityOf;
  onClose(): void;
  /** `sentIds`: the tasks of the request; updates of any other task are not applied. */
  onApply(updates: Rec[], creates: Rec[], sentIds: string[]): void;
}

const SCOPES: readonly [PlanScope, string][] = [
  ["today", "planner.today"],
  ["week", "date.this_week"],
  ["month", "planner.month"],
  ["all", "planner.all"],
];
const PACES: readonly [PlanPace, string][] = [
  ["normal", "planner.pace.normal"],
  ["dense", "planner.pace.dense"],
  ["fire", "planner.pace.rush"],
];

function updateLine(data: KestrixDocument, u: Rec): string {
  const task = data.tasks.find((x) => x.id === u.id);
  let line = `${task ? String(task.title ?? "") : String(u.id)} → ${typeof u.date === "string" ? dayMonthText(u.date) : "…"}`;
  if (typeof u.endDate === "string") line += `–${dayMonthText(u.endDate)}`;
  if (typeof u.startMin === "number") line += t("time.at", { v0: clockText(u.startMin) });
  return line;
}

export function AiPlanner({ data, capacityOf, onClose, onApply }: AiPlannerProps) {
  const [instruction, setInstruction] = useState("");
  const [scope, setScope] = useState<PlanScope>("week");
  const [pace, setPace] = useState<PlanPace>("normal");
  const [status, setStatus] = useState<"idle" | "loading" | "done">("idle");
  const [plan, setPlan] = useState<Plan | null>(null);
  const [error, setError] = useState("");
  const sent = useRef<string[]>([]);
  const ready = quickReady().ready;

  const run = async () => {
    if (status === "loading") return;
    setStatus("loading");
    setError("");
    const request = plannerRequest(data, scope, pace, capacityOf, todayKey());
    sent.current = (request.tasks as Rec[]).map((x) => String(x.id));
    try {
      const answer = await quickRequest({ data, system: t("ai.prompt.planner"), text: plannerUserText(request, instruction), maxTokens: PLANNER_MAX_TOKENS });
      setPlan(readPlan(answer));
      setStatus("done");
    } catch (e) {
      setError(messageOf(e) || t("ai.planner.failed"));
      setStatus("idle");
    }
  };

  return (
    <AiDialog name="planner" title={t("planner.title")} onClose={onClose} escapeCloses={false}>
      {status !== "done" || !plan ? (
        <>
          <textarea className="qm-aidlg__field" rows={3} value={instruction} placeholder={t("planner.ph")} data-planner-text onChange={(e) => setInstruction(e.target.value)} />
          <div className="qm-aidlg__row">
            <span className="qm-aidlg__note">{t("planner.scope")}</span>
            <span className="qm-aidlg__seg">
              {SCOPES.map(([id, key]) => (
                <button key={id} type="button" aria-pressed={scope === id} data-planner-scope={id} onClick={() => setScope(id)}>
                  {t(key)}
                </button>
              ))}
            </span>
          </div>
          <div className="qm-aidlg__row">
            <span className="qm-aidlg__seg">
              {PACES.map(([id, key]) => (
                <button key={id} type="button" aria-pressed={pace === id} data-planner-pace={id} onClick={() => setPace(id)}>
                  {t(key, { v0: paceHours(data.settings as Rec, id) })}
                </button>
              ))}
            </span>
          </div>
          {error && (
            <p className="qm-aidlg__error" data-planner-error>
              {error}
            </p>
          )}
          <div className="qm-aidlg__buttons">
            {ready ? (
              <button type="button" className="qm-btn qm-btn--accent" data-planner-run disabled={status === "loading"} onClick={() => void run()}>
                {status === "loading" ? t("planner.thinking") : t("planner.run")}
              </button>
            ) : (
              <NoModelNotice />
            )}
          </div>
          <p className="qm-aidlg__note">{t("planner.note")}</p>
        </>
      ) : (
        <div className="qm-aidlg__section" data-planner-plan>
          {plan.note && <div className="qm-aidlg__summary">{plan.note}</div>}
          {plan.updates.map((u, i) => (
            <div key={`u${i}`} className="qm-aidlg__note" data-planner-update={String(u.id)}>
              {updateLine(data, u)}
            </div>
          ))}
          {plan.creates.map((c, i) => (
            <div key={`c${i}`} className="qm-aidlg__note" data-planner-create>
              + {String(c.title ?? t("kind.task_title"))}
              {typeof c.date === "string" ? ` → ${dayMonthText(c.date)}` : ""}
            </div>
          ))}
          {plan.updates.length === 0 && plan.creates.length === 0 && <p className="qm-aidlg__note">{t("planner.no_changes")}</p>}
          <div className="qm-aidlg__buttons">
            <button type="button" className="qm-btn" data-planner-redo onClick={() => (setPlan(null), setStatus("idle"))}>
              {t("common.redo")}
            </button>
            <button type="button" className="qm-btn qm-btn--accent" data-planner-apply onClick={() => onApply(plan.updates, plan.creates, sent.current)}>
              {t("planner.apply")}
            </button>
          </div>
        </div>
      )}
    </AiDialog>
  );
}
