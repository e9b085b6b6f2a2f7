// The manage area's AI dialogs as the root shows them, and the one write
// each applies: the call intake, the planner's plan and the saved report.
import { bigToast, toast } from "../../frame";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { newNote } from "../../core/model/newNote";
import type { AppStore } from "../../core/store";
import { t } from "../../core/texts";
import type { AiTool } from "../commands";
import type { CapacityOf } from "../../core/model/schedule";
import { AiPlanner } from "./AiPlanner";
import { CallIntake } from "./CallIntake";
import { applyIntake } from "./intakeModel";
import { applyPlan } from "./plannerModel";
import { ReportDialog } from "./ReportDialog";

export interface AiToolsProps {
  tool: AiTool;
  data: KestrixDocument;
  store: AppStore;
  project: string | null;
  capacityOf: CapacityOf;
  onClose(): void;
  onReward(): void;
}

/** A note of the report: one text tab "Отчёт" holding the HTML. */
export function reportNote(title: string, html: string, projectId: string | null): Rec {
  return newNote(title, projectId, [{ id: uid(), name: t("report.tab"), content: html }]);
}

function skippedNotice(ids: readonly string[]): void {
  if (ids.length > 0) toast(t("planner.skipped", { v0: ids.join(", ") }));
}

export function AiTools({ tool, data, store, project, capacityOf, onClose, onReward }: AiToolsProps) {
  const write = (label: string, step: (doc: KestrixDocument) => KestrixDocument) => {
    const current = store.getState().data;
    if (!current) return;
    store.getState().pushUndo(label, current);
    store.getState().persist(step(current));
  };
  if (tool === "intake")
    return (
      <CallIntake
        data={data}
        defaultProject={project}
        onClose={onClose}
        onApply={(result, projectId, sentIds) => {
          let skipped: string[] = [];
          write(t("undo.intake"), (doc) => {
            const out = applyIntake(doc, result, projectId, sentIds);
            skipped = out.skipped;
            return out.data;
          });
          onClose();
          onReward();
          bigToast(t("intake.done"));
          skippedNotice(skipped);
        }}
      />
    );
  if (tool === "planner")
    return (
      <AiPlanner
        data={data}
        filterProject={project}
        capacityOf={capacityOf}
        onClose={onClose}
        onApply={(updates, creates, sentIds) => {
          let skipped: string[] = [];
          write(t("undo.planner"), (doc) => {
            const out = applyPlan(doc, { updates, creates }, sentIds);
            skipped = out.skipped;
            return out.data;
          });
          onClose();
          toast(t("planner.applied"));
          skippedNotice(skipped);
        }}
      />
    );
  return (
    <ReportDialog
      data={data}
      defaultProject={project}
      capacityOf={capacityOf}
      onClose={onClose}
      onSaveNote={(title, html, projectId) => {
        const current = store.getState().data;
        if (current) store.getState().persist({ ...current, notes: [...current.notes, reportNote(title, html, projectId)] });
        onClose();
        toast(t("report.saved"));
      }}
    />
  );
}
