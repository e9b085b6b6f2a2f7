// A task worked on in its own window: the head row, the title, the focus
// block with the time log, and the property panel. Every change goes back
// to the root as a patch.
import { memo, useState, type MouseEvent } from "react";
import { todayKey } from "../../core/days";
import { statusMenu, taskStatusOf } from "../../core/model/statuses";
import { taskSlots } from "../../core/model/slotEdits";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import type { MenuItem } from "../AreaMenu";
import { DatePicker, TimePicker } from "../../frame";
import { NumberField } from "../../core/widgets/NumberField";
import { initialsOf, personName } from "../rows/TaskMarks";
import { clockOfSeconds, remainingSeconds, type Pomodoro } from "../pomodoro";
import { PomodoroStartForm } from "./PomodoroStartForm";
import { TimeLogPanel } from "./TimeLogPanel";
import { SlotsEditor } from "./SlotsEditor";
import { ObjectTabs } from "../tabs/ObjectTabs";
import { tabsOf } from "../tabs/objectTabsModel";
import { AssistantPanel } from "./AssistantPanel";
import { InputsViewer } from "../ai/InputsViewer";
import { WindowFrame, useNarrow } from "./WindowFrame";
import { BackButton, CloseButton, FullToggle, LinkRow, PropRow, TitleField, type LinkItem } from "./windowParts";
import { ProjectSelect, projectCrumbs } from "../../core/widgets/ProjectSelect";
import {
  endDatePatch,
  endTimePatch,
  estimatePatch,
  firstSlot,
  focusFigures,
  repeatChoiceOf,
  repeatPatch,
  startDatePatch,
  startTimePatch,
  toggleWeekday,
  durationText,
  type RepeatChoice,
} from "./taskWindowModel";
import "./window.css";

export interface TaskWindowProps {
  task: Rec;
  projects: readonly Rec[];
  people: readonly Rec[];
  onClose(): void;
  onChange(patch: Rec): void;
  onDelete(): void;
  onToggle(): void;
  pomo: Pomodoro | null;
  now: number;
  pomoDefaults: { work: number; brk: number };
  onStartPomo(work: number, brk: number): void;
  onStopPomo(): void;
  inputs: readonly LinkItem[];
  outputs: readonly LinkItem[];
  onOpenInput(kind: "task" | "note", id: string): void;
  onBack?: () => void;
  onGcalAction?: (action: "push" | "unlink" | "delete") => void;
  openMenu(e: MouseEvent, items: MenuItem[]): void;
  clip: Rec | null;
  onCopyTab(tab: Rec): void;
  onPasteTab(): void;
  /** Puts an answer of the assistant into the page of the active tab. */
  onInsertAi?: (tabId: string | null, text: string) => void;
}

const WEEKDAYS = [0, 1, 2, 3, 4, 5, 6];
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

// Memoised with the property panel: switching a tab re-renders the window, not them.
const FocusBlock = memo(function FocusBlock({ task, pomo, now, pomoDefaults, onStartPomo, onStopPomo, onChange }: Pick<TaskWindowProps, "task" | "pomo" | "now" | "pomoDefaults" | "onStartPomo" | "onStopPomo" | "onChange">) {
  const f = focusFigures(task);
  const mine = pomo !== null && pomo.taskId === task.id;
  const left = mine ? remainingSeconds(pomo, now) : 0;
  const phase = !mine ? "" : pomo.phase === "break" ? t("pomo.rest") : left <= 60 ? t("pomo.home_stretch") : t("pomo.focus");
  return (
    <section className="qm-focus" data-focus-block>
      <div className="qm-focus__head">
        <span className="qm-focus__title">{t("task.focus")}</span>
        <span className="qm-focus__fact" data-focus-fact={f.fact}>
          {t("task.focus.fact", { v0: durationText(f.fact), v1: f.plan })}
        </span>
      </div>
      <div className="qm-focus__bar">
        <span className={f.over ? "qm-focus__fill qm-focus__fill--over" : "qm-focus__fill"} style={{ width: `${f.percent}%` }} />
      </div>
      {mine ? (
        <div className="qm-focus__run" data-pomo-running={pomo.phase} data-pomo-left={left}>
          <span className="qm-focus__clock">{clockOfSeconds(left)}</span>
          <span className={pomo.phase === "work" && left <= 60 ? "qm-focus__phase qm-pulse" : "qm-focus__phase"}>
            {phase} · {pomo.workMin}/{pomo.breakMin}
          </span>
          <button type="button" className="qm-btn" data-pomo-stop onClick={onStopPomo}>
            {t("common.stop")}
          </button>
        </div>
      ) : (
        <PomodoroStartForm defaults={pomoDefaults} disabled={pomo !== null} onStart={onStartPomo} />
      )}
      <TimeLogPanel task={task} onChange={onChange} embedded />
    </section>
  );
});

function RepeatRow({ task, onChange, openMenu }: { task: Rec; onChange(p: Rec): void; openMenu: TaskWindowProps["openMenu"] }) {
  const choice = repeatChoiceOf(task);
  const label: Record<RepeatChoice, string> = { none: t("common.no"), daily: t("repeat.daily"), weekly: t("repeat.by_days") };
  const rule = task.repeat as Rec | null | undefined;
  const days = Array.isArray(rule?.days) ? (rule!.days as number[]) : [];
  const pick = (c: RepeatChoice) => onChange(repeatPatch(task, c, todayKey()));
  return (
    <div className="qm-repeat">
      <button
        type="button"
        className="qm-btn"
        data-repeat={choice}
        onClick={(e) => openMenu(e, (["none", "daily", "weekly"] as const).map((c) => ({ label: label[c], act: () => pick(c) })))}
      >
        {label[choice]} ▾
      </button>
      {choice === "weekly" && (
        <Weekdays on={days} onToggle={(d) => onChange({ repeat: { ...rule, days: toggleWeekday(days, d) ?? WEEKDAYS } })} />
      )}
      {choice !== "none" && (
        <span className="qm-repeat__until">
          {t("common.until")}{" "}
          <DatePicker value={text(rule?.until)} placeholder={t("repeat.forever")} {...(text(task.date) ? { min: text(task.date)! } : {})} portal bare onChange={(d) => onChange({ repeat: { ...rule, until: d } })} />
        </span>
      )}
    </div>
  );
}

function Weekdays({ on, onToggle }: { on: readonly number[]; onToggle(day: number): void }) {
  return (
    <span className="qm-weekdays">
      {WEEKDAYS.map((d) => (
        <button key={d} type="button" className={on.includes(d) ? "qm-wd qm-wd--on" : "qm-wd"} data-weekday={d} aria-pressed={on.includes(d)} onClick={() => onToggle(d)}>
          {t(`weekday.${d + 1}`)}
        </button>
      ))}
    </span>
  );
}

const Properties = memo(function Properties({ task, projects, people, onChange, onToggle, openMenu, inputs, outputs, onOpenInput, shownInput, setShownInput }: TaskWindowProps & { shownInput: string | null; setShownInput(id: string | null): void }) {
  const today = todayKey();
  const status = taskStatusOf(task);
  const date = text(task.date);
  const endDate = text(task.endDate);
  const multi = date !== null && endDate !== null && endDate > date;
  const first = firstSlot(task);
  const startMin = first?.startMin ?? num(task.startMin);
  const endMin = first?.endMin ?? num(task.endMin);
  const repeating = repeatChoiceOf(task) !== "none";
  const workDays = Array.isArray(task.workDays) ? (task.workDays as number[]) : null;
  const assignee = typeof task.assigneeId === "string" ? people.find((p) => p.id === task.assigneeId) : undefined;
  const setStatus = (id: string) => {
    if (id === "done") return task.done === true ? onChange({ status: "done" }) : onToggle();
    onChange({ status: id, done: false, doneAt: null });
  };
  return (
    <div className="qm-props" data-task-props>
      <PropRow name="status" label={t("task.prop.status")}>
        <span className="qm-seg">
          {statusMenu(status).map((s) => (
            <button key={s.id} type="button" className={s.id === status ? "qm-seg__item qm-seg__item--on" : "qm-seg__item"} style={s.id === status ? { borderColor: s.color, color: s.color } : undefined} data-status={s.id} onClick={() => setStatus(s.id)}>
              {s.label}
            </button>
          ))}
        </span>
      </PropRow>
      <PropRow name="project" label={t("view.project")}>
        <ProjectSelect projects={projects} value={task.projectId} none="—" onChange={(id) => onChange({ projectId: id })} />
      </PropRow>
      <PropRow name="assignee" label={t("people.assignee")}>
        <span className="qm-projsel">
          <span className="qm-projsel__shown">
            {assignee ? (
              <>
                <span className="qm-initials" style={{ color: typeof assignee.color === "string" ? assignee.color : undefined }}>
                  {initialsOf(personName(assignee))}
                </span>{" "}
                {personName(assignee)}
              </>
            ) : (
              "—"
            )}
          </span>
          <select className="qm-projsel__list" data-assignee-select value={assignee ? String(assignee.id) : ""} onChange={(e) => onChange({ assigneeId: e.target.value || null })}>
            <option value="">—</option>
            {people.length === 0 && (
              <option value="" disabled>
                {t("people.add_in_settings")}
              </option>
            )}
            {[...people]
              .sort((a, b) => personName(a).localeCompare(personName(b), "ru"))
              .map((p) => (
                <option key={String(p.id)} value={String(p.id)}>
                  {personName(p)}
                </option>
              ))}
          </select>
        </span>
      </PropRow>
      <PropRow name="dates" label={t("task.prop.dates")}>
        <DatePicker value={date} portal onChange={(d) => onChange(startDatePatch(task, d, today))} />
        {date && (
          <>
            <span className="qm-dim"> → </span>
            <DatePicker
              value={multi ? endDate : null}
              placeholder={t("task.single_day")}
              min={date}
              portal
              onChange={(d) => {
                const patch = endDatePatch(task, d);
                if (patch) onChange(patch);
              }}
            />
          </>
        )}
      </PropRow>
      <PropRow name="time" label={t("task.prop.time")}>
        <TimePicker value={startMin} onChange={(s) => onChange(startTimePatch(task, s, today))} />
        {startMin !== null && (
          <>
            <span className="qm-dim"> – </span>
            <TimePicker
              value={endMin}
              allowClear={false}
              onChange={(e) => {
                const patch = e !== null ? endTimePatch(task, e) : null;
                if (patch) onChange(patch);
              }}
            />
          </>
        )}
      </PropRow>
      <PropRow name="deadline" label={t("task.deadline")}>
        <DatePicker value={text(task.deadline)} portal onChange={(d) => onChange({ deadline: d })} />
      </PropRow>
      <PropRow name="estimate" label={multi ? t("task.hours_per_day") : t("task.prop.estimate")}>
        <span className="qm-estimate" data-estimate-field>
          <NumberField value={num(task.estimate)} min={0.5} step={0.5} className="qm-estimate__input" onCommit={(v) => onChange(estimatePatch(task, v))} />
          <span className="qm-dim">{t("unit.hour_short")}</span>
        </span>
      </PropRow>
      {multi && (
        <PropRow name="workdays" label={t("task.prop.workdays")}>
          <Weekdays on={workDays ?? WEEKDAYS} onToggle={(d) => onChange({ workDays: toggleWeekday(workDays, d) })} />
          {workDays === null && (
            <label className="qm-wcheck">
              <input type="checkbox" checked={task.includeWeekends === true} onChange={(e) => onChange({ includeWeekends: e.target.checked })} /> {t("task.work_weekends")}
            </label>
          )}
        </PropRow>
      )}
      <PropRow name="labels" label={t("task.prop.labels")}>
        <button type="button" className={task.important === true ? "qm-chip qm-chip--on" : "qm-chip"} data-flag="important" aria-pressed={task.important === true} onClick={() => onChange({ important: task.important !== true })}>
          ▲ {t("task.priority_important")}
        </button>
        <button type="button" className={task.urgent === true ? "qm-chip qm-chip--on" : "qm-chip"} data-flag="urgent" aria-pressed={task.urgent === true} onClick={() => onChange({ urgent: task.urgent !== true })}>
          ! {t("task.priority_urgent")}
        </button>
      </PropRow>
      <PropRow name="repeat" label={t("task.prop.repeat")}>
        <RepeatRow task={task} onChange={onChange} openMenu={openMenu} />
      </PropRow>
      {!repeating && (
        <PropRow name="slots" label={t("slot.block")}>
          <SlotsEditor task={task} slots={taskSlots(task)} onChange={onChange} />
        </PropRow>
      )}
      {(inputs.length > 0 || outputs.length > 0) && (
        <PropRow name="links" label={t("task.links")}>
          {inputs.length > 0 && (
            <div className="qm-links" data-links="in">
              <span className="qm-dim">{t("task.links.in")}</span>
              {inputs.map((i) => (
                <LinkRow key={i.id} item={i} lit={shownInput === i.id} onClick={() => setShownInput(shownInput === i.id ? null : i.id)} />
              ))}
            </div>
          )}
          {outputs.length > 0 && (
            <div className="qm-links" data-links="out">
              <span className="qm-dim">{t("task.links.out")}</span>
              {outputs.map((o) => (
                <LinkRow key={o.id} item={o} lit={false} onClick={() => onOpenInput(o.kind, o.id)} />
              ))}
            </div>
          )}
        </PropRow>
      )}
    </div>
  );
});

export function TaskWindow(props: TaskWindowProps) {
  const { task, projects, onClose, onChange, onDelete, onBack, onGcalAction, openMenu } = props;
  const [full, setFull] = useState(false);
  const [shownInput, setShownInput] = useState<string | null>(null);
  const [tabId, setTabId] = useState<string | null>(null);
  const [help, setHelp] = useState(false);
  const narrow = useNarrow();
  const crumbs = projectCrumbs(projects, task.projectId);
  const linked = typeof task.gcalEventId === "string" && task.gcalEventId !== "";
  const moreMenu = (e: MouseEvent) => {
    const items: MenuItem[] = [{ label: t(help ? "task.ai_hide" : "page.ai.help"), act: () => setHelp(!help) }];
    if (onGcalAction) {
      if (linked) items.push({ label: t("gcal.unlink"), act: () => onGcalAction("unlink") }, { label: t("gcal.delete"), act: () => onGcalAction("delete") });
      else if (text(task.date)) items.push({ label: t("gcal.create"), act: () => onGcalAction("push") });
    }
    if (items.length > 0) items.push({ kind: "sep" });
    items.push({ label: t("common.delete"), danger: true, act: onDelete });
    openMenu(e, items);
  };
  const input = shownInput ? props.inputs.find((i) => i.id === shownInput) : undefined;
  return (
    <WindowFrame kind="task" objectId={String(task.id)} full={full && !narrow} setFull={setFull} onClose={onClose} backdropCloses={!narrow}>
      <header className="qm-win__head">
        {onBack && (
          <BackButton onBack={onBack} />
        )}
        <span className="qm-win__crumbs" data-window-crumbs>
          {crumbs ? (
            <>
              {crumbs.dir && <span className="qm-dim">{crumbs.dir} › </span>}
              <span style={{ color: crumbs.color }}>{crumbs.name}</span>
            </>
          ) : (
            <span className="qm-dim">{t("task.no_project")}</span>
          )}
        </span>
        {linked && (
          <span className="qm-badge" title={t("gcal.linked.tip")}>
            {t("gcal.linked")}
          </span>
        )}
        <span className="qm-win__grow" />
        {!narrow && (
          <FullToggle full={full} setFull={setFull} on={t("task.full_on")} off={t("task.full_off")} />
        )}
        <button type="button" className="qm-btn qm-btn--ghost" data-window-more title={t("common.more")} onClick={moreMenu}>
          ⋯
        </button>
        <button type="button" className="qm-btn qm-btn--accent" data-window-done onClick={onClose}>
          {t("common.done")}
        </button>
        <CloseButton onClose={onClose} />
      </header>
      <div className={narrow ? "qm-win__body qm-win__body--narrow" : "qm-win__body"}>
        <div className="qm-win__main">
          <TitleField value={task.title} placeholder={t("task.title_ph")} onChange={(title) => onChange({ title })} />
          <FocusBlock task={task} pomo={props.pomo} now={props.now} pomoDefaults={props.pomoDefaults} onStartPomo={props.onStartPomo} onStopPomo={props.onStopPomo} onChange={onChange} />
          {input && (
            <div data-input-view={input.id}>
              <InputsViewer inputs={props.inputs} only={input.id} onOpen={props.onOpenInput} onClose={() => setShownInput(null)} />
            </div>
          )}
          {help && <AssistantPanel kind="task" record={task} projects={projects} inputs={props.inputs} tabId={tabId} onChange={onChange} onClose={() => setHelp(false)} onInsert={(text) => props.onInsertAi?.(tabId, text)} />}
          <ObjectTabs
            tabs={tabsOf(task)}
            activeId={tabId}
            setActiveId={setTabId}
            onChangeTabs={(tabs) => onChange({ tabs })}
            clip={props.clip}
            onCopyTab={props.onCopyTab}
            onPasteTab={props.onPasteTab}
            full={full && !narrow}
            onToggleFull={() => setFull(!full)}
            minusHeight={420}
            objectId={String(task.id)}
            onLeave={onClose}
          />
          {narrow && <p className="qm-note">{t("mobile.text_only")}</p>}
        </div>
        <Properties {...props} shownInput={shownInput} setShownInput={setShownInput} />
      </div>
    </WindowFrame>
  );
}
