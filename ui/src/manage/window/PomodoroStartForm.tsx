// The work and break minutes of a pomodoro, and its start.
import { useState } from "react";
import { t } from "../../core/texts";

export interface PomodoroStartFormProps {
  defaults: { work: number; brk: number };
  disabled: boolean;
  onStart(work: number, brk: number): void;
}

function Stepper({ label, value, min, max, step, onChange, name }: { label: string; value: number; min: number; max: number; step: number; onChange(v: number): void; name: string }) {
  return (
    <span className="qm-stepper" data-pomo-stepper={name}>
      <span className="qm-stepper__label">{label}</span>
      <button type="button" className="qm-icon-btn" data-step="down" disabled={value <= min} onClick={() => onChange(Math.max(min, value - step))}>
        −
      </button>
      <span className="qm-stepper__value" data-step-value={value}>
        {value}
      </span>
      <button type="button" className="qm-icon-btn" data-step="up" disabled={value >= max} onClick={() => onChange(Math.min(max, value + step))}>
        +
      </button>
    </span>
  );
}

const within = (v: number, min: number, max: number) => Math.min(max, Math.max(min, Math.round(v)));

export function PomodoroStartForm({ defaults, disabled, onStart }: PomodoroStartFormProps) {
  const [work, setWork] = useState(() => within(defaults.work, 5, 120));
  const [brk, setBrk] = useState(() => within(defaults.brk, 1, 30));
  return (
    <div className="qm-pomostart" data-pomo-form>
      <Stepper name="work" label={t("pomo.work")} value={work} min={5} max={120} step={5} onChange={setWork} />
      <Stepper name="break" label={t("pomo.break")} value={brk} min={1} max={30} step={1} onChange={setBrk} />
      <button type="button" className="qm-btn qm-btn--accent" data-pomo-start disabled={disabled} onClick={() => onStart(work, brk)}>
        {t("pomo.start")}
      </button>
      {disabled && <p className="qm-note">{t("pomo.busy")}</p>}
    </div>
  );
}
