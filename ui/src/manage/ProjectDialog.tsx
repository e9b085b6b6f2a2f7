// The dialogs of directions and projects: creating or editing one, and
// asking what goes with a deleted one. They collect the answer; the area
// performs the change.
import { useEffect, useRef, useState } from "react";
import { taskColors } from "../core/colors";
import type { Rec } from "../core/model/types";
import { plural, t } from "../core/texts";
import { Modal, DatePicker } from "../frame";

export interface InsideProject {
  id: string;
  name: string;
  dot: string;
  open: number;
}

export interface ProjectDialogProps {
  initial: Rec | null;
  parentName: string | null;
  usedColors: readonly string[];
  inside: readonly InsideProject[] | null;
  onCreate(name: string, color: string, deadline: string): void;
  onClose(): void;
  /** Opens the project in the manage area, when the card was opened from elsewhere. */
  onOpen?: (() => void) | undefined;
}

/** The record's colour, else the first free palette colour, else the first. */
export function preselectedColor(initial: Rec | null, used: readonly string[]): string {
  if (initial && typeof initial.color === "string" && initial.color) return initial.color;
  const taken = new Set(used.map((c) => c.toUpperCase()));
  return taskColors.find((c) => !taken.has(c.toUpperCase())) ?? taskColors[0]!;
}

function dialogTitle(initial: Rec | null, parentName: string | null): string {
  if (initial) return t(initial.parentId ? "proj.title" : "dir.title");
  return t(parentName ? "proj.new" : "proj.new_direction");
}

export function ProjectDialog({ initial, parentName, usedColors, inside, onCreate, onClose, onOpen }: ProjectDialogProps) {
  const [name, setName] = useState(typeof initial?.name === "string" ? initial.name : "");
  const [color, setColor] = useState(() => preselectedColor(initial, usedColors));
  const [deadline, setDeadline] = useState(typeof initial?.deadline === "string" ? initial.deadline : "");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const ready = name.trim() !== "";
  const submit = () => ready && onCreate(name.trim(), color, deadline);
  const direction = initial ? !initial.parentId : !parentName;
  const colorLabel = t(direction ? "dir.color" : "proj.color");
  return (
    <Modal
      title={dialogTitle(initial, parentName)}
      width={440}
      onClose={onClose}
      onEnter={submit}
      footer={
        <>
          {onOpen && (
            <button type="button" className="qm-btn qm-btn--ghost" data-project-open onClick={onOpen}>
              {t("set.pr.open_here")}
            </button>
          )}
          <button type="button" className="qm-btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="qm-btn qm-btn--accent" data-project-save disabled={!ready} onClick={submit}>
            {t(initial ? "common.save" : "common.create")}
          </button>
        </>
      }
    >
      <div className="qm-form" data-project-dialog>
        {!initial && parentName && (
          <p className="qm-form__hint">
            {t("proj.inside_direction")}
            {parentName}»
          </p>
        )}
        {!initial && !parentName && <p className="qm-form__hint">{t("proj.direction.hint")}</p>}
        <label className="qm-form__label">
          {t("common.name")}
          <input ref={field} className="qm-form__input" value={name} data-project-name onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="qm-form__label" data-project-color-label>{colorLabel}</div>
        <div className="qm-form__colors" role="radiogroup" aria-label={colorLabel}>
          {taskColors.map((c) => (
            <button
              key={c}
              type="button"
              role="radio"
              aria-checked={c === color}
              aria-label={c}
              data-color={c}
              className={c === color ? "qm-swatch qm-swatch--big qm-swatch--on" : "qm-swatch qm-swatch--big"}
              style={{ background: c }}
              onClick={() => setColor(c)}
            />
          ))}
        </div>
        <div className="qm-form__label">{t("proj.deadline_short")}</div>
        <DatePicker value={deadline || null} placeholder={t("task.no_deadline")} onChange={(v) => setDeadline(v ?? "")} />
        {inside && inside.length > 0 && (
          <div className="qm-form__inside">
            <div className="qm-form__label">{t("dir.inside")}</div>
            {inside.map((p) => (
              <div key={p.id} className="qm-form__inside-row">
                <span className="qm-dot" style={{ background: p.dot }} />
                <span>{p.name}</span>
                <span className="qm-form__count">
                  {p.open > 0 ? `${p.open} ${plural(p.open, t("today.w.task1"), t("today.w.task2"), t("today.w.task5"))}` : t("dir.inside.done")}
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </Modal>
  );
}

export interface DeleteProjectDialogProps {
  project: Rec;
  count: number;
  notesCount: number;
  subCount: number;
  onConfirm(withAll: boolean): void;
  onClose(): void;
}

export function DeleteProjectDialog({ project, count, notesCount, subCount, onConfirm, onClose }: DeleteProjectDialogProps) {
  const [all, setAll] = useState(false);
  const linked = count > 0 || notesCount > 0;
  const body =
    (subCount > 0 ? t("proj.delete.inside", { v0: subCount, v1: t(subCount === 1 ? "kind.project_lc" : "count.project.many") }) : "") +
    (linked ? t("proj.delete.linked", { v0: count, v1: notesCount }) : t("proj.delete.nothing"));
  return (
    <Modal
      title={`${t("proj.delete_q")}${String(project.name ?? "")}»?`}
      width={460}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="qm-btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="qm-btn qm-btn--danger" data-project-delete onClick={() => onConfirm(linked && all)}>
            {t(linked && all ? "proj.delete.all" : "proj.delete.only")}
          </button>
        </>
      }
    >
      <div className="qm-form" data-delete-project>
        <p className="qm-form__text">
          <span className="qm-dot" style={{ background: typeof project.color === "string" ? project.color : "var(--qn-dim)" }} /> {body}
        </p>
        {linked && (
          <label className="qm-form__check">
            <input type="checkbox" checked={all} data-delete-all onChange={(e) => setAll(e.target.checked)} />
            {t("proj.delete.all.hint")}
          </label>
        )}
      </div>
    </Modal>
  );
}
