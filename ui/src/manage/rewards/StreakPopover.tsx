// The streaks and achievements window under the header's streak button:
// the current streak, the four-week grid, two totals and the daily wheel,
// and the list of achievements. It reads; the root keeps what a spin changes.
import { useEffect, useRef, useState } from "react";
import { dayMonthText, todayKey } from "../../core/days";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { achievementList, achievementStats } from "./achievements";
import { rewardList, type Reward } from "./rewards";
import { canSpin, cellDayNumber, SPIN_STEP_MS, SPIN_STEPS, spinLabel, streakGrid, streakWords } from "./streakModel";
import "./streak.css";

export interface StreakPopoverProps {
  data: KestrixDocument;
  streak: number;
  unlocked: ReadonlySet<string>;
  /** The right and bottom edges of the button it hangs from. */
  anchor: { right: number; bottom: number };
  onClose(): void;
  onReward(text: string): void;
  onSpend(day: string): void;
  /** The draw of the wheel; equal odds unless a test fixes it. */
  random?: () => number;
}

function StreakTab({ data, streak, onReward, onSpend, random = Math.random }: Omit<StreakPopoverProps, "unlocked" | "anchor" | "onClose">) {
  const today = todayKey();
  const stats = achievementStats(data);
  const prizes = rewardList();
  const [spinning, setSpinning] = useState(false);
  const [shown, setShown] = useState(0);
  const [won, setWon] = useState<Reward | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  useEffect(() => () => void (timer.current && clearInterval(timer.current)), []);
  const lastSpin = data.settings.lastSpin;
  const available = canSpin(lastSpin, today, streak);

  const spin = () => {
    if (!available || spinning) return;
    setWon(null);
    setSpinning(true);
    let steps = 0;
    timer.current = setInterval(() => {
      steps += 1;
      setShown((i) => (i + 1) % prizes.length);
      if (steps < SPIN_STEPS) return;
      clearInterval(timer.current!);
      timer.current = null;
      const index = Math.min(prizes.length - 1, Math.floor(random() * prizes.length));
      const prize = prizes[index]!;
      setShown(index);
      setWon(prize);
      setSpinning(false);
      onSpend(today);
      onReward(`${prize.i} ${prize.t}`);
    }, SPIN_STEP_MS);
  };

  const prize = prizes[shown] ?? prizes[0]!;
  return (
    <div className="qm-streak-body">
      <div className="qm-streak-line">
        <span className="qm-streak-n" data-streak-count={streak}>
          {streak}
        </span>
        <span className="qm-streak-words">{streakWords(streak)}</span>
        <span className="qm-streak-record">
          {t("streak.record")} <b>{stats.bestStreak}</b>
        </span>
      </div>
      <div className="qm-streak-grid">
        {streakGrid(stats.byDay, today).map((c) => (
          <span
            key={c.day}
            className={c.today ? "qm-streak-cell qm-streak-cell--today" : "qm-streak-cell"}
            style={{ background: c.fill, color: c.digit, fontWeight: c.count > 0 ? 700 : 400 }}
            title={`${dayMonthText(c.day)}: ${c.count}`}
            data-day={c.day}
            data-count={c.count}
          >
            {cellDayNumber(c.day)}
          </span>
        ))}
      </div>
      <div className="qm-streak-totals">
        <div>
          <b>{stats.doneTotal}</b>
          <span>{t("streak.closed")}</span>
        </div>
        <div>
          <b>
            {Math.floor(stats.focusMin / 60)}
            {t("unit.hour_short")}
          </b>
          <span>{t("streak.focus")}</span>
        </div>
      </div>
      <div className={spinning ? "qm-wheel qm-wheel--spinning" : "qm-wheel"} data-wheel-index={shown} data-wheel-won={won ? "1" : ""}>
        <span className="qm-wheel-icon">{prize.i}</span>
        <span className={won ? "qm-wheel-title qm-wheel-title--won" : "qm-wheel-title"}>{prize.t}</span>
        {won && <span className="qm-wheel-desc">{won.d}</span>}
      </div>
      <button type="button" className="qm-btn qm-btn--accent qm-wheel-spin" disabled={!available || spinning} onClick={spin} data-wheel-spin>
        {spinLabel(spinning, lastSpin, today, streak)}
      </button>
    </div>
  );
}

function AchievementsTab({ unlocked }: { unlocked: ReadonlySet<string> }) {
  return (
    <div className="qm-ach-list">
      {achievementList().map((a) => {
        const on = unlocked.has(a.id);
        return (
          <div key={a.id} className={on ? "qm-ach qm-ach--on" : "qm-ach"} data-achievement={a.id} data-unlocked={on ? "1" : "0"}>
            <span className="qm-ach-icon">{a.i}</span>
            <span className="qm-ach-text">
              <span className="qm-ach-title">{a.t}</span>
              <span className="qm-ach-cond">{a.d}</span>
            </span>
            {on && <span className="qm-ach-tick">✓</span>}
          </div>
        );
      })}
    </div>
  );
}

export function StreakPopover(props: StreakPopoverProps) {
  const { unlocked, anchor, onClose } = props;
  const [tab, setTab] = useState<"streak" | "ach">("streak");
  const box = useRef<HTMLDivElement>(null);
  // Attached on the next tick, so the click that opened it does not close it.
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    const id = window.setTimeout(() => window.addEventListener("mousedown", down), 0);
    return () => {
      window.clearTimeout(id);
      window.removeEventListener("mousedown", down);
    };
  }, [onClose]);
  const total = achievementList().length;
  return (
    <div
      ref={box}
      className="qm-streak-pop"
      style={{ top: anchor.bottom + 6, right: Math.max(8, window.innerWidth - anchor.right) }}
      data-streak-popover
      data-tab={tab}
    >
      <div className="qm-streak-tabs">
        <button type="button" className={tab === "streak" ? "qm-streak-tab qm-streak-tab--on" : "qm-streak-tab"} onClick={() => setTab("streak")}>
          {t("streak.tab")}
        </button>
        <button type="button" className={tab === "ach" ? "qm-streak-tab qm-streak-tab--on" : "qm-streak-tab"} onClick={() => setTab("ach")} data-ach-tab>
          {t("ach.tab", { v0: [...unlocked].filter((id) => achievementList().some((a) => a.id === id)).length, v1: total })}
        </button>
        <button type="button" className="qm-streak-close" onClick={onClose} aria-label={t("win.close")}>
          ✕
        </button>
      </div>
      {tab === "streak" ? <StreakTab {...props} /> : <AchievementsTab unlocked={unlocked} />}
    </div>
  );
}
