// The step that chooses the way of working: two cards, a click chooses one.
import type { ReactElement } from "react";
import { t } from "../../core/texts";
import type { AppMode } from "../generalModel";

const CARDS: readonly { mode: AppMode; icon: ReactElement }[] = [
  {
    mode: "manage",
    icon: (
      <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <rect x="3" y="4" width="18" height="16" rx="2" />
        <path d="M7 9h6M7 13h10M7 17h4" />
      </svg>
    ),
  },
  {
    mode: "design",
    icon: (
      <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <path d="M12 3l2.6 5.6L20 9.5l-4 4 1 5.5-5-2.7-5 2.7 1-5.5-4-4 5.4-.9z" />
      </svg>
    ),
  },
];

export function ModeStep({ mode, onMode }: { mode: AppMode; onMode(mode: AppMode): void }) {
  return (
    <div className="qfw-cards" role="radiogroup">
      {CARDS.map(({ mode: m, icon }) => (
        <div
          key={m}
          role="radio"
          tabIndex={0}
          aria-checked={mode === m}
          className="qfw-card"
          data-wiz-mode={m}
          onClick={() => onMode(m)}
          onKeyDown={(e) => {
            if (e.key === " " || e.key === "Enter") {
              e.preventDefault();
              onMode(m);
            }
          }}
        >
          <span className="qfw-card__icon">{icon}</span>
          <span className="qfw-card__label">
            <input type="radio" name="qfw-mode" tabIndex={-1} checked={mode === m} onChange={() => onMode(m)} />
            {t(`wiz.mode.${m}`)}
          </span>
          <span className="qfw-card__hint">{t(`wiz.mode.${m}_hint`)}</span>
          <ul>
            {[1, 2, 3].map((i) => (
              <li key={i}>{t(`wiz.mode.${m}_b${i}`)}</li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}
