// Pieces the three object windows share: the project choice and the rows of
// links in the graph.
import type { ReactNode } from "react";
import { taskColors } from "../../core/colors";
import { statusInfo } from "../../core/model/statuses";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { subProjects, topProjects } from "../../files/projectTree";

export interface LinkItem {
  kind: "task" | "note";
  id: string;
  title: string;
  status: string;
  tabs: unknown[];
}

const nameOf = (p: Rec | undefined) => String(p?.name ?? "");
const colourOf = (p: Rec | undefined) => (typeof p?.color === "string" ? p.color : taskColors[0]!);

/** "Direction · Project", or the one name, of the chosen project. */
export function projectCrumbs(projects: readonly Rec[], id: unknown): { dir: string | null; name: string; color: string } | null {
  const project = typeof id === "string" ? projects.find((p) => p.id === id) : undefined;
  if (!project) return null;
  const parent = typeof project.parentId === "string" ? projects.find((p) => p.id === project.parentId) : undefined;
  return { dir: parent ? nameOf(parent) : null, name: nameOf(project), color: colourOf(project) };
}

export function ProjectSelect({ projects, value, onChange, none }: { projects: readonly Rec[]; value: unknown; onChange(id: string | null): void; none: string }) {
  const crumbs = projectCrumbs(projects, value);
  const live = (p: Rec) => p.archived !== true || p.id === value;
  return (
    <span className="qm-projsel" style={crumbs ? { color: crumbs.color } : undefined} data-project-select={typeof value === "string" ? value : ""}>
      <span className="qm-projsel__shown">{crumbs ? (crumbs.dir ? `${crumbs.dir} · ${crumbs.name}` : crumbs.name) : none}</span>
      <select className="qm-projsel__list" value={typeof value === "string" ? value : ""} onChange={(e) => onChange(e.target.value || null)}>
        <option value="">—</option>
        {topProjects(projects)
          .filter(live)
          .map((dir) => (
            <optgroup key={String(dir.id)} label={nameOf(dir)}>
              <option value={String(dir.id)}>{t("task.common_suffix", { v0: nameOf(dir) })}</option>
              {subProjects(projects, String(dir.id))
                .filter(live)
                .map((p) => (
                  <option key={String(p.id)} value={String(p.id)}>
                    {nameOf(p)}
                  </option>
                ))}
            </optgroup>
          ))}
      </select>
    </span>
  );
}

export function LinkRow({ item, lit, onClick }: { item: LinkItem; lit: boolean; onClick(): void }) {
  const done = item.status === "done";
  const colour = item.kind === "note" ? "var(--qn-info, #6fa8c9)" : statusInfo(item.status).color;
  return (
    <button type="button" className={lit ? "qm-link qm-link--on" : "qm-link"} data-link-id={item.id} data-link-kind={item.kind} onClick={onClick}>
      {done ? <span className="qm-link__tick">✓</span> : <span className="qm-link__dot" style={{ background: colour }} />}
      <span className="qm-link__title">{item.title}</span>
    </button>
  );
}

export function PropRow({ label, children, name }: { label: string; children: ReactNode; name: string }) {
  return (
    <div className="qm-prop" data-prop={name}>
      <span className="qm-prop__label">{label}</span>
      <div className="qm-prop__value">{children}</div>
    </div>
  );
}

export function BackButton({ onBack }: { onBack(): void }) {
  return (
    <button type="button" className="qm-btn qm-btn--ghost" data-window-back title={t("graph.back.tip")} onClick={onBack}>
      {t("common.back")}
    </button>
  );
}

export function FullToggle({ full, setFull, on, off }: { full: boolean; setFull(on: boolean): void; on: string; off: string }) {
  return (
    <button type="button" className="qm-btn qm-btn--ghost" data-window-full-toggle onClick={() => setFull(!full)}>
      {full ? off : on}
    </button>
  );
}

export function CloseButton({ onClose }: { onClose(): void }) {
  return (
    <button type="button" className="qm-icon-btn" data-window-close title={t("common.close")} onClick={onClose}>
      ✕
    </button>
  );
}

/** The title: every keystroke is a change; Escape is left to the window, which only blurs the field. */
export function TitleField({ value, placeholder, onChange }: { value: unknown; placeholder: string; onChange(title: string): void }) {
  return (
    <input
      className="qm-win__title"
      data-window-title
      placeholder={placeholder}
      value={String(value ?? "")}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => e.key !== "Escape" && e.stopPropagation()}
    />
  );
}
