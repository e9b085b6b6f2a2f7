// The work pages: hours, the day override, the directions tree, the people
// list and the task statuses.
import { useState } from "react";
import { taskColors } from "../../core/colors";
import { shortDayMonth } from "../../core/days";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { confirmDialog, DatePicker, TimePicker } from "../../frame";
import { NumberField } from "../../core/widgets/NumberField";
import { PeoplePanel } from "../people/PeoplePanel";
import { Section, useRowDrag, type SectionProps } from "./GeneralSections";
import { useSettingsHost } from "./host";
import {
  FIXED_STATUSES,
  HOUR_FIELDS,
  OVERRIDE_MAX,
  OVERRIDE_MIN,
  OVERRIDE_START,
  addStatus,
  deleteQuestion,
  deleteStatus,
  directionTree,
  hoursOf,
  overridesOf,
  patchStatus,
  statusLabel,
  statusesOf,
  withHours,
  withOverride,
  withStatuses,
  withoutOverride,
} from "./workModel";

const minutes = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export function HoursSection({ settings, onChange }: SectionProps) {
  return (
    <Section id="hours" title={t("set.work_hours")}>
      <div className="qs-fields">
        {HOUR_FIELDS.map((f) => (
          <label key={f.key} className="qs-field">
            <span className="qs-field__label">{t(f.label)}</span>
            <span data-set-hours={f.key}>
              <NumberField value={hoursOf(settings, f.key)} min={f.min} max={f.max} step={1} onCommit={(v) => onChange(withHours(settings, f.key, v))} />
            </span>
          </label>
        ))}
      </div>
      <div className="qs-fields">
        <label className="qs-field">
          <span className="qs-field__label">{t("set.workday_from")}</span>
          <TimePicker value={minutes(settings.dayStart, 600)} allowClear={false} onChange={(v) => v !== null && onChange({ ...settings, dayStart: v })} />
        </label>
        <label className="qs-field">
          <span className="qs-field__label">{t("set.wh.to")}</span>
          <TimePicker value={minutes(settings.dayEnd, 1200)} allowClear={false} onChange={(v) => v !== null && onChange({ ...settings, dayEnd: v })} />
        </label>
      </div>
      <p className="qs-section__hint">{t("set.wh.window_hint")}</p>
      <label className="qs-check">
        <input type="checkbox" data-set-weekends checked={settings.planWeekends === true} onChange={(e) => onChange({ ...settings, planWeekends: e.target.checked })} />
        <span>{t("set.wh.weekends")}</span>
      </label>
    </Section>
  );
}

export function OverrideSection({ settings, onChange }: SectionProps) {
  const [day, setDay] = useState<string | null>(null);
  const [hours, setHours] = useState(OVERRIDE_START);
  const list = Object.entries(overridesOf(settings)).sort(([a], [b]) => a.localeCompare(b));
  return (
    <Section id="override" title={t("set.override_day")}>
      <div className="qs-fields">
        <label className="qs-field">
          <span className="qs-field__label">{t("set.ov.date")}</span>
          <DatePicker value={day} portal placeholder={t("set.ov.pick")} onChange={setDay} />
        </label>
        <label className="qs-field">
          <span className="qs-field__label">{t("set.ov.hours")}</span>
          <NumberField value={hours} min={OVERRIDE_MIN} max={OVERRIDE_MAX} step={1} onCommit={setHours} />
        </label>
        <button
          type="button"
          className="qs-btn qs-field__end"
          data-set-override-add
          disabled={day === null}
          onClick={() => {
            if (day === null) return;
            onChange(withOverride(settings, day, hours));
            setDay(null);
          }}
        >
          {t("set.ov.set")}
        </button>
      </div>
      {list.length > 0 && (
        <div className="qs-chips">
          {list.map(([d, v]) => (
            <span key={d} className="qs-chip" data-set-override={d}>
              {shortDayMonth(d)} · {v.hours}
              {t("set.hours_short")}
              <button type="button" className="qs-chip__x" aria-label={t("common.delete")} onClick={() => onChange(withoutOverride(settings, d))}>
                ✕
              </button>
            </span>
          ))}
        </div>
      )}
    </Section>
  );
}

const dotOf = (color: unknown): string => (typeof color === "string" && color !== "" ? color : "var(--qn-dim)");

function ProjectLine({ p, doc, sub, count }: { p: Record<string, unknown>; doc: KestrixDocument; sub: boolean; count?: number }) {
  const host = useSettingsHost();
  if (!host) return null;
  const id = String(p.id);
  const remove = async () => {
    const q = deleteQuestion(doc, id);
    if (await confirmDialog({ title: q.title, message: q.message, confirmLabel: t("common.delete"), cancelLabel: t("common.cancel") })) host.onDeleteProject(id);
  };
  return (
    <>
      <span className="qm-dot" style={{ background: dotOf(p.color) }} />
      <button type="button" className="qs-link qs-tree__name" title={t("set.pr.open_card")} onClick={() => host.onOpenProject(id)}>
        {String(p.name ?? "") || t("common.untitled")}
      </button>
      {typeof p.deadline === "string" && p.deadline !== "" && (
        <span className="qs-dim">
          {t("set.pr.until")} {shortDayMonth(p.deadline)}
        </span>
      )}
      {count !== undefined && <span className="qs-dim">· {count}</span>}
      <span className="qs-grow" />
      {!sub && (
        <button type="button" className="qs-link" title={t("set.pr.add_tip")} data-set-add-project={id} onClick={() => host.onNewProject(id)}>
          {t("set.pr.add")}
        </button>
      )}
      <button type="button" className="qs-link" onClick={() => host.onOpenProject(id)}>
        {t("set.pr.edit")}
      </button>
      <button type="button" className="qs-link qs-link--danger" data-set-delete-project={id} onClick={() => void remove()}>
        {t("set.pr.delete")}
      </button>
    </>
  );
}

export function ProjectsSection(_: SectionProps) {
  const host = useSettingsHost();
  const [open, setOpen] = useState<string | null>(null);
  if (!host) return null;
  const tree = directionTree(host.doc);
  return (
    <Section id="projects" title={t("nav.projects")} hint={t("set.pr.intro")}>
      <ul className="qs-tree" data-set-tree={tree.length}>
        {tree.map(({ project, children }) => {
          const id = String(project.id);
          const expanded = open === id && children.length > 0;
          return (
            <li key={id} data-set-direction={id}>
              <div className="qs-tree__row">
                {children.length > 0 ? (
                  <button
                    type="button"
                    className="qs-tree__arrow"
                    aria-expanded={expanded}
                    title={t(expanded ? "set.pr.collapse" : "set.pr.expand")}
                    onClick={() => setOpen(expanded ? null : id)}
                  >
                    {expanded ? "▾" : "▸"}
                  </button>
                ) : (
                  <span className="qs-tree__arrow" />
                )}
                <ProjectLine p={project} doc={host.doc} sub={false} count={children.length} />
              </div>
              {expanded && (
                <ul className="qs-tree__sub">
                  {children.map((c) => (
                    <li key={String(c.id)} className="qs-tree__row" data-set-project={String(c.id)}>
                      <ProjectLine p={c} doc={host.doc} sub />
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
      <button type="button" className="qs-btn" data-set-add-direction onClick={() => host.onNewProject(null)}>
        {t("set.pr.add_dir")}
      </button>
    </Section>
  );
}

export function PeopleSection(_: SectionProps) {
  const host = useSettingsHost();
  if (!host) return null;
  return (
    <Section id="people" title={t("kb.people.t")}>
      <PeoplePanel store={host.store} onOpenTask={host.onOpenTask} />
    </Section>
  );
}

export function StatusesSection({ settings, onChange }: SectionProps) {
  const rows = statusesOf(settings);
  const dragRow = useRowDrag(rows, (next) => onChange(withStatuses(settings, next)));
  const [palette, setPalette] = useState<string | null>(null);
  return (
    <Section id="statuses" title={t("set.task_statuses")} hint={t("set.st.intro")}>
      <ul className="qs-views qs-statuses" data-set-statuses={rows.map((s) => s.id).join(",")}>
        {rows.map((s, i) => {
          const fixed = FIXED_STATUSES.has(s.id);
          return (
            <li
              key={s.id}
              className="qs-views__row"
              data-set-status={s.id}
              {...dragRow(i)}
            >
              <span className="qs-views__handle" aria-hidden="true">⠿</span>
              <input
                type="checkbox"
                checked={!s.hidden || fixed}
                disabled={fixed}
                title={t(fixed ? "set.st.fixed_tip" : "set.st.show_tip")}
                onChange={(e) => onChange(patchStatus(settings, s.id, { hidden: !e.target.checked }))}
              />
              <span className="qs-status__dotwrap">
                <button type="button" className="qs-status__dot" style={{ background: s.color }} aria-label={s.color} onClick={() => setPalette(palette === s.id ? null : s.id)} />
                {palette === s.id && (
                  <span className="qs-palette" data-set-palette>
                    {taskColors.map((c) => (
                      <button
                        key={c}
                        type="button"
                        className="qs-status__dot"
                        style={{ background: c }}
                        aria-label={c}
                        onClick={() => {
                          onChange(patchStatus(settings, s.id, { color: c }));
                          setPalette(null);
                        }}
                      />
                    ))}
                  </span>
                )}
              </span>
              <input
                className="qs-status__label"
                value={statusLabel(s)}
                data-set-status-label={s.id}
                onChange={(e) => onChange(patchStatus(settings, s.id, { label: e.target.value }))}
              />
              {!fixed && (
                <button type="button" className="qs-link qs-link--danger" onClick={() => onChange(deleteStatus(settings, s.id))}>
                  {t("set.pr.delete")}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <button type="button" className="qs-btn" data-set-add-status onClick={() => onChange(addStatus(settings))}>
        {t("set.st.add")}
      </button>
    </Section>
  );
}
