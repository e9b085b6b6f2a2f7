// The small pieces of a task row that every manage view shows: the done
// checks, the importance and urgency marks, the badges, the assignee chip
// and the summary of what the task links to.
import type { MouseEvent } from "react";
import type { PageRecord, Rec } from "../../core/model/types";
import { plural, t } from "../../core/texts";

const CALL_BLUE = "#7A8FD4";

interface CheckProps {
  done: boolean;
  onToggle: () => void;
  color?: string | null;
  size?: number;
}

function stop(run: () => void) {
  return (e: MouseEvent) => {
    e.stopPropagation();
    run();
  };
}

export function TaskCheck({ done, onToggle, color, size = 18 }: CheckProps) {
  return (
    <button
      type="button"
      className={done ? "qm-check qm-check--done" : "qm-check"}
      style={{ width: size, height: size, borderColor: done ? undefined : (color ?? undefined) }}
      aria-pressed={done}
      data-task-check
      onClick={stop(onToggle)}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {done ? "✓" : ""}
    </button>
  );
}

export function TaskCheckBox({ done, onToggle, color }: CheckProps) {
  return (
    <button
      type="button"
      className={done ? "qm-check qm-check--box qm-check--boxdone" : "qm-check qm-check--box"}
      style={{ borderColor: done ? undefined : (color ?? undefined) }}
      aria-pressed={done}
      data-task-check
      onClick={stop(onToggle)}
    >
      {done ? "✓" : ""}
    </button>
  );
}

export function ImportanceMark({ on }: { on: boolean }) {
  return (
    <svg className={on ? "qm-mark qm-mark--imp" : "qm-mark"} viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      <path d="M6 1c.5 2 3 3 3 6a3 3 0 0 1-6 0c0-1.3.6-2 1.2-2.6C4.3 5.6 5 6 5.4 6.6 5.3 4.5 5.6 2.6 6 1z" fill={on ? "currentColor" : "none"} stroke="currentColor" />
    </svg>
  );
}

export function UrgencyMark({ on }: { on: boolean }) {
  return (
    <svg className="qm-mark" viewBox="0 0 12 12" width="12" height="12" aria-hidden="true" style={on ? { color: CALL_BLUE } : undefined}>
      <path d="M7 1 2.5 7H6l-1 4 4.5-6H6z" fill={on ? "currentColor" : "none"} stroke="currentColor" strokeLinejoin="round" />
    </svg>
  );
}

function Badge({ text, tip, tone }: { text: string; tip: string; tone?: "danger" | "call" }) {
  return (
    <span className={tone ? `qm-badge qm-badge--${tone}` : "qm-badge"} title={tip}>
      {text}
    </span>
  );
}

export const NoTimeBadge = () => <Badge text={t("task.no_time")} tip={t("task.no_time.tip")} tone="danger" />;
export const ImportedBadge = () => <Badge text={t("task.from_gcal")} tip={t("task.from_gcal.tip")} />;
export const CallBadge = () => <Badge text={t("task.call")} tip={t("task.call.tip")} tone="call" />;

export function personName(person: Rec | undefined): string {
  const name = typeof person?.name === "string" ? person.name.trim() : "";
  return name || t("common.unnamed");
}

/** The first letters of the first two words, or the first two letters of one word. */
export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const letters = words.length >= 2 ? words[0]!.charAt(0) + words[1]!.charAt(0) : words[0]!.slice(0, 2);
  return letters.toUpperCase();
}

export function AssigneeChip({ people, assigneeId, initials = false }: { people: readonly Rec[]; assigneeId: unknown; initials?: boolean }) {
  const person = typeof assigneeId === "string" ? people.find((p) => p.id === assigneeId) : undefined;
  if (!person) return null;
  const name = personName(person);
  const color = typeof person.color === "string" ? person.color : "var(--qn-dim)";
  const tip = t("people.assignee_is", { v0: name });
  if (initials) {
    const fill = /^#[0-9a-f]{6}$/i.test(color) ? `${color}2e` : undefined;
    return (
      <span className="qm-initials" data-assignee-initials title={tip} style={{ color, background: fill }}>
        {initialsOf(name)}
      </span>
    );
  }
  return (
    <span className="qm-assignee" title={tip}>
      <span className="qm-assignee__dot" style={{ background: color }} />
      <span className="qm-assignee__name">{name}</span>
    </span>
  );
}

const tabCount = (task: Rec, type: string) => (Array.isArray(task.tabs) ? task.tabs.filter((x) => (x as Rec)?.type === type).length : 0);
const counted = (n: number, stem: string) => `${n} ${plural(n, t(`${stem}1`), t(`${stem}2`), t(`${stem}5`))}`;

/** "2 холста · 1 заметка · 1 композиция" of what the task links to. */
export function linkedItemsSummary(task: Rec, pages: readonly PageRecord[]): string {
  const notes = pages.filter((p) => p.ownerKind === "task" && p.ownerId === task.id && !p.parentId).length;
  const parts: [number, string][] = [
    [tabCount(task, "canvas"), "today.l.canvas"],
    [notes, "today.l.note"],
    [tabCount(task, "edit"), "today.l.comp"],
  ];
  return parts
    .filter(([n]) => n > 0)
    .map(([n, stem]) => counted(n, stem))
    .join(" · ");
}

/** The colour a task is marked with: its own, else its project's, else none. */
export function taskColour(task: Rec, project: Rec | undefined): string | null {
  if (typeof task.color === "string" && task.color) return task.color;
  return typeof project?.color === "string" && project.color ? project.color : null;
}
