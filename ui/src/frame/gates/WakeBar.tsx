// The wake bar: while a unit is being read from its work file, the stage in
// words and the percentage above a thin amber bar.
import { useSlice } from "../../core/store/observable";
import { t, translate, useLanguage } from "../../core/texts";
import { wakeProgress, type WakeProgress } from "../../core/units/wakeProgress";
import "./WakeBar.css";

export function wakeStageText(p: WakeProgress): string {
  switch (p.stage) {
    case "sleep":
      return translate("wake.sleep", { v0: p.victim ?? "" });
    case "parse":
      return t("wake.parse");
    case "apply":
      return t("wake.apply");
    case "draw":
      return t("wake.draw");
    default:
      return t("wake.read");
  }
}

export function WakeBar({ width = 260, compact = false }: { width?: number; compact?: boolean }) {
  useLanguage();
  const p = useSlice(wakeProgress, (s) => s.current);
  if (!p) return null;
  const percent = Math.round(Math.min(1, Math.max(0, p.ratio)) * 100);
  return (
    <div className={compact ? "qn-wake qn-wake--compact" : "qn-wake"} style={{ width }} data-wake-bar data-wake-stage={p.stage}>
      <div className="qn-wake__line">
        <span className="qn-wake__stage">{wakeStageText(p)}</span>
        <span className="qn-wake__pct">{percent}%</span>
      </div>
      <div className="qn-wake__track">
        <div className="qn-wake__fill" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
