// The statistics page: plan against actual for one period, shown in place
// of the manage views. Reads the document, never changes it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { dayMonthText, todayKey } from "../../core/days";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import type { CapacityOf } from "../../core/model/schedule";
import { axisStep, collectStats, hourLimits, labelEvery, periodStart, PERIOD_KINDS, shiftPeriod, type PeriodKind, type Stats } from "./statsModel";
import { headlineCards, periodLabel, statsNum } from "./statsText";
import "./stats.css";

const MENU_COUNT: Record<PeriodKind, number> = { week: 12, month: 12, quarter: 6 };

export interface StatsPageProps {
  data: KestrixDocument;
  capacityOf: CapacityOf;
  onClose(): void;
}

export function StatsPage({ data, capacityOf, onClose }: StatsPageProps) {
  const today = todayKey();
  const [kind, setKind] = useState<PeriodKind>("month");
  const [start, setStart] = useState(() => periodStart("month", today));
  const [menu, setMenu] = useState(false);
  const menuRef = useRef(menu);
  menuRef.current = menu;
  const limits = hourLimits(data.settings);
  const stats = useMemo(
    () => collectStats({ tasks: data.tasks, archive: data.archive }, { kind, start, today, capacityOf, maxHours: limits.maxHours }),
    [data.tasks, data.archive, kind, start, today, capacityOf, limits.maxHours],
  );

  // From the commit on, so an Escape the moment the page shows still counts.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      if (menuRef.current) setMenu(false);
      else onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const periods = Array.from({ length: MENU_COUNT[kind] }, (_, i) => shiftPeriod(kind, periodStart(kind, today), -i));
  return (
    <section className="qm-stats" data-stats-page>
      <header className="qm-stats__head">
        <h2>{t("cmd.open_stats.label")}</h2>
        <div className="qm-stats__kinds" role="tablist">
          {PERIOD_KINDS.map((k) => (
            <button
              key={k}
              type="button"
              role="tab"
              aria-selected={k === kind}
              className={k === kind ? "qm-stats__kind qm-stats__kind--on" : "qm-stats__kind"}
              data-stats-kind={k}
              onClick={() => {
                setKind(k);
                setStart(periodStart(k, today));
                setMenu(false);
              }}
            >
              {t(`stats.k.${k}`)}
            </button>
          ))}
        </div>
        <PeriodMenu open={menu} setOpen={setMenu} label={periodLabel(kind, start)}>
          {periods.map((p) => (
            <button
              key={p}
              type="button"
              className="qm-stats__menu-item"
              data-stats-period-item={p}
              onClick={() => {
                setStart(p);
                setMenu(false);
              }}
            >
              <span>{periodLabel(kind, p)}</span>
              <span>{p === start ? "✓" : ""}</span>
            </button>
          ))}
        </PeriodMenu>
        <span className="qm-stats__grow" />
        <button type="button" className="qm-icon-btn" title={t("stats.close")} data-stats-close onClick={onClose}>
          ✕
        </button>
      </header>
      <div className="qm-stats__cards">
        {headlineCards(stats, kind).map((c) => (
          <div key={c.id} className={`qm-stats__card qm-stats__card--${c.tone}`} data-stats-kpi={c.id}>
            <div className="qm-stats__card-label">{c.label}</div>
            <div className="qm-stats__card-value">{c.value}</div>
            <div className="qm-stats__card-note">{c.note}</div>
          </div>
        ))}
      </div>
      <ProjectBars data={data} stats={stats} />
      <DayBars stats={stats} limits={limits} />
    </section>
  );
}

function PeriodMenu({ open, setOpen, label, children }: { open: boolean; setOpen(o: boolean): void; label: string; children: React.ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [open, setOpen]);
  return (
    <div className="qm-stats__period" ref={box}>
      <button type="button" className="qm-btn" data-stats-period data-open={open ? "" : undefined} onClick={() => setOpen(!open)}>
        {label} ▾
      </button>
      {open && (
        <div className="qm-stats__menu" role="menu" data-stats-menu>
          {children}
        </div>
      )}
    </div>
  );
}

function ProjectBars({ data, stats }: { data: KestrixDocument; stats: Stats }) {
  const largest = stats.byProject.reduce((m, p) => Math.max(m, p.plan, p.fact), 0);
  const step = axisStep(largest);
  const top = 4 * step;
  const pct = (x: number) => `${Math.min(100, (x / top) * 100)}%`;
  return (
    <div className="qm-stats__block" data-stats-projects>
      <div className="qm-stats__block-head">
        <h3>{t("stats.by_project_h")}</h3>
        <span className="qm-stats__legend">
          <i className="qm-stats__sw qm-stats__sw--plan" /> {t("stats.plan")} <i className="qm-stats__sw qm-stats__sw--fact" /> {t("stats.fact")}
        </span>
      </div>
      {stats.byProject.length === 0 ? (
        <p className="qm-stats__empty">{t("stats.none_period")}</p>
      ) : (
        <>
          {stats.byProject.map((p) => {
            const project = p.id === "_none" ? undefined : data.projects.find((x) => x.id === p.id);
            const name = project ? String(project.name ?? "") : t("common.no_project");
            const tip = `${name}: ${t("stats.plan")} ${statsNum(p.plan)} ${t("stats.h")} · ${t("stats.fact")} ${statsNum(p.fact)} ${t("stats.h")}`;
            return (
              <div key={p.id} className="qm-stats__prow" title={tip} data-stats-project={p.id}>
                <span className={project ? "qm-stats__pname" : "qm-stats__pname qm-stats__pname--muted"}>
                  <i className="qm-stats__dot" style={{ background: typeof project?.color === "string" ? project.color : "var(--qn-dim)" }} />
                  {name}
                </span>
                <span className="qm-stats__track">
                  <span className="qm-stats__bar qm-stats__bar--plan" style={{ width: pct(p.plan) }} />
                  <span className={p.fact > p.plan ? "qm-stats__bar qm-stats__bar--over" : "qm-stats__bar qm-stats__bar--fact"} style={{ width: pct(p.fact) }} />
                </span>
                <span className="qm-stats__pnums">
                  {statsNum(p.fact)} / {statsNum(p.plan)}
                </span>
              </div>
            );
          })}
          <div className="qm-stats__axis">
            <span />
            <span className="qm-stats__ticks">
              {[0, 1, 2, 3, 4].map((i) => (
                <span key={i} style={{ left: `${i * 25}%` }}>
                  {statsNum(i * step)}
                  {i === 4 ? ` ${t("stats.h")}` : ""}
                </span>
              ))}
            </span>
            <span />
          </div>
        </>
      )}
    </div>
  );
}

function DayBars({ stats, limits }: { stats: Stats; limits: ReturnType<typeof hourLimits> }) {
  const top = Math.max(limits.fireHours + 3, ...stats.days.map((d) => d.plan));
  const every = labelEvery(stats.dayCount);
  const tone = (plan: number) => (plan <= 0 ? "none" : plan > limits.fireHours ? "fire" : plan > limits.maxHours ? "busy" : "ok");
  return (
    <div className="qm-stats__block" data-stats-days>
      <h3>{t("stats.by_day_h")}</h3>
      <div className="qm-stats__days">
        <div className="qm-stats__base" style={{ bottom: `${(limits.baseHours / top) * 100}%` }}>
          <span>{t("stats.base", { v0: statsNum(limits.baseHours) })}</span>
        </div>
        {stats.days.map((d) => (
          <div
            key={d.ds}
            className={`qm-stats__day qm-stats__day--${tone(d.plan)}`}
            data-stats-day={d.ds}
            title={t("stats.day_tip", { v0: dayMonthText(d.ds), v1: statsNum(d.plan), v2: statsNum(d.fact) })}
          >
            <span style={d.plan > 0 ? { height: `${(d.plan / top) * 100}%` } : { height: "2px" }} />
          </div>
        ))}
      </div>
      <div className="qm-stats__labels">
        {stats.days.map((d, i) => (
          <span key={d.ds}>{i % every === 0 ? Number(d.ds.slice(8, 10)) : ""}</span>
        ))}
      </div>
      <p className="qm-stats__foot">{t("stats.days_note", { v0: statsNum(limits.maxHours), v1: statsNum(limits.fireHours) })}</p>
    </div>
  );
}
