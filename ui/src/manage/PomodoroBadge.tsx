// The running pomodoro in the area's top row: phase, time left, task, and a
// menu to open the task, stop or restart the phase.
import { useRef, useState } from "react";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import { Popover, type AnchorRect, anchorOf } from "../frame";
import { clockOfSeconds, remainingSeconds, type Pomodoro } from "./pomodoro";
import "./window/window.css";

export interface PomodoroBadgeProps {
  pomo: Pomodoro | null;
  task: Rec | null;
  now: number;
  open: boolean;
  setOpen(open: boolean): void;
  onOpenTask(): void;
  onStop(): void;
  onReset(): void;
  maxWidth?: number;
}

export function PomodoroBadge({ pomo, task, now, open, setOpen, onOpenTask, onStop, onReset, maxWidth = 230 }: PomodoroBadgeProps) {
  const button = useRef<HTMLButtonElement>(null);
  const [rect, setRect] = useState<AnchorRect | null>(null);
  if (!pomo) return null;
  const left = remainingSeconds(pomo, now);
  const pick = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  return (
    <span className="qm-pomobadge-wrap">
      <button
        ref={button}
        type="button"
        className={pomo.phase === "work" ? "qm-pomobadge" : "qm-pomobadge qm-pomobadge--rest"}
        style={{ maxWidth }}
        data-pomo-badge={pomo.phase}
        data-pomo-badge-left={left}
        title={t("pomo.menu.tip")}
        onClick={() => {
          setRect(anchorOf(button.current));
          setOpen(!open);
        }}
      >
        <span aria-hidden="true">{pomo.phase === "work" ? "●" : "☕"}</span>
        <span className="qm-pomobadge__clock">{clockOfSeconds(left)}</span>
        <span className="qm-pomobadge__task">{task ? String(task.title ?? "") : t("pomo.menu.gone")}</span>
      </button>
      {open && rect && (
        <Popover rect={rect} width={200} onClose={() => setOpen(false)}>
          <div className="qm-pomomenu" data-pomo-menu>
            {task && (
              <button type="button" className="qm-menu__item" data-pomo-menu-item="open" onClick={pick(onOpenTask)}>
                {t("pomo.menu.open")}
              </button>
            )}
            <button type="button" className="qm-menu__item" data-pomo-menu-item="stop" onClick={pick(onStop)}>
              {t("pomo.menu.stop")}
            </button>
            <button type="button" className="qm-menu__item" data-pomo-menu-item="reset" onClick={pick(onReset)}>
              {t("pomo.menu.reset")}
            </button>
          </div>
        </Popover>
      )}
    </span>
  );
}
