// The money page: the estimate and the token calculator of one project side
// by side (one below the other in a narrow window).
import { useEffect, useLayoutEffect, useState } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { subProjects, topProjects } from "../../core/model/projectTree";
import { EstimatePanel } from "./EstimatePanel";
import { TokenCalculator } from "./TokenCalculator";
import "./money.css";

const NARROW_PX = 1180;
const previewOpen = () => document.querySelector('iframe[title="smeta"], iframe[title="tok"]') !== null;

export interface MoneyPageProps {
  data: KestrixDocument;
  defaultProject: string | null;
  onClose(): void;
  onProject(id: string, patch: Rec): void;
  onOpenTask(id: string): void;
  onTask(id: string, patch: Rec): void;
}

export function MoneyPage({ data, defaultProject, onClose, onProject, onOpenTask, onTask }: MoneyPageProps) {
  const [pid, setPid] = useState<string | null>(() =>
    defaultProject && data.projects.some((p) => p.id === defaultProject) ? defaultProject : ((topProjects(data.projects)[0]?.id as string | undefined) ?? null),
  );
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_PX);
  useEffect(() => {
    const on = () => setNarrow(window.innerWidth < NARROW_PX);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  // Captured before the panels hear it: with a preview frame up, Escape is theirs.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || document.querySelector("[role=alertdialog]")) return;
      if (previewOpen()) return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  return (
    <div className="qn-modal" data-money-page onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qm-money" role="dialog" aria-modal="true" aria-label={t("money.title")}>
        <header className="qm-money__head">
          <h2>{t("money.title")}</h2>
          <select className="qm-input qm-money__project" value={pid ?? ""} data-money-project onChange={(e) => setPid(e.target.value || null)}>
            {topProjects(data.projects).map((top) => (
              <optgroup key={String(top.id)} label={String(top.name ?? "")}>
                <option value={String(top.id)}>{`${String(top.name ?? "")} ${t("est.everything")}`}</option>
                {subProjects(data.projects, String(top.id)).map((sub) => (
                  <option key={String(sub.id)} value={String(sub.id)}>
                    {String(sub.name ?? "")}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
          <span className="qm-money-grow" />
          <button type="button" className="qm-icon-btn" title={t("win.close")} data-money-close onClick={onClose}>
            ✕
          </button>
        </header>
        <div className={narrow ? "qm-money__body qm-money__body--narrow" : "qm-money__body"} data-money-narrow={narrow ? "" : undefined}>
          <EstimatePanel data={data} pid={pid} onPid={setPid} onProject={onProject} onOpenTask={onOpenTask} onTask={onTask} />
          <TokenCalculator data={data} pid={pid} onPid={setPid} onClose={onClose} onSave={onProject} />
        </div>
      </div>
    </div>
  );
}
