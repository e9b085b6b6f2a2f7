// The compact layout's short form for a new task.
import { useEffect, useRef, useState } from "react";
import { todayKey } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { subProjects, topProjects } from "../../core/model/projectTree";
import { quickTaskFields, type When } from "./compactModel";

const HOURS = [0.5, 1, 2, 3, 4, 6, 8];
const WHEN: [When, string][] = [
  ["today", "date.today"],
  ["tomorrow", "date.tomorrow"],
  ["someday", "cmd.view_inbox.label"],
];

export interface QuickTaskSheetProps {
  projects: readonly Rec[];
  filterProject: string | null;
  onAdd(fields: Rec): void;
  onClose(): void;
}

export function QuickTaskSheet({ projects, filterProject, onAdd, onClose }: QuickTaskSheetProps) {
  const [title, setTitle] = useState("");
  const [when, setWhen] = useState<When>("today");
  const [hours, setHours] = useState(1);
  const [projectId, setProjectId] = useState<string | null>(filterProject);
  const [important, setImportant] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const id = window.setTimeout(() => area.current?.focus(), 120);
    return () => window.clearTimeout(id);
  }, []);
  const fields = quickTaskFields({ title, when, hours, projectId, important }, todayKey());
  return (
    <div className="qc-sheet-back" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qc-sheet" data-quick-sheet>
        <div className="qc-sheet__head">
          <b>{t("task.new")}</b>
          <button type="button" className="qc-icon" onClick={onClose} aria-label={t("win.close")}>
            ✕
          </button>
        </div>
        <textarea ref={area} value={title} placeholder={t("task.new.ph")} onChange={(e) => setTitle(e.target.value)} data-quick-title />
        <div className="qc-label">{t("task.when")}</div>
        <div className="qc-chips">
          {WHEN.map(([id, key]) => (
            <button key={id} type="button" className={when === id ? "qc-chip qc-chip--on" : "qc-chip"} onClick={() => setWhen(id)} data-quick-when={id}>
              {t(key)}
            </button>
          ))}
        </div>
        <div className="qc-label">{t("task.hours")}</div>
        <div className="qc-chips">
          {HOURS.map((h) => (
            <button key={h} type="button" className={hours === h ? "qc-chip qc-chip--on" : "qc-chip"} onClick={() => setHours(h)}>
              {h}
              {t("unit.hour_short")}
            </button>
          ))}
        </div>
        {projects.length > 0 && (
          <>
            <div className="qc-label">{t("view.project")}</div>
            <select className="qc-select" value={projectId ?? ""} onChange={(e) => setProjectId(e.target.value || null)} data-quick-project>
              <option value="">{t("common.no_project")}</option>
              {topProjects(projects).map((p) => (
                <optgroup key={String(p.id)} label={String(p.name ?? "")}>
                  <option value={String(p.id)}>{t("task.common_suffix", { v0: String(p.name ?? "") })}</option>
                  {subProjects(projects, String(p.id)).map((s) => (
                    <option key={String(s.id)} value={String(s.id)}>
                      {String(s.name ?? "")}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </>
        )}
        <label className="qc-check">
          <input type="checkbox" checked={important} onChange={(e) => setImportant(e.target.checked)} />
          {t("task.important")}
        </label>
        <button
          type="button"
          className="qm-btn qm-btn--accent qc-add"
          disabled={fields === null}
          onClick={() => {
            if (!fields) return;
            onAdd(fields);
            onClose();
          }}
          data-quick-add
        >
          {t("common.add")}
        </button>
      </div>
    </div>
  );
}
