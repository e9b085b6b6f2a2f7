// What a place that needs the account key shows while none is stored: why,
// and the way to the settings section where the key is entered.
import { openAccountSettings } from "../accountKey";
import { t } from "../texts";
import "./noKeyPrompt.css";

export interface NoKeyPromptProps {
  /** Where it stands, for tests and the action log: "review", "ai", "voice", "support". */
  place: string;
  text: string;
  /** Before the button opens the settings (a dialog closing itself, say). */
  onOpen?: () => void;
}

export function NoKeyPrompt({ place, text, onOpen }: NoKeyPromptProps) {
  return (
    <div className="qn-nokey" role="note" data-no-key-prompt={place}>
      <p className="qn-nokey__text">{text}</p>
      <button
        type="button"
        className="qn-nokey__btn"
        data-no-key-open=""
        onClick={() => {
          onOpen?.();
          openAccountSettings();
        }}
      >
        {t("acct.enter_key")}
      </button>
    </div>
  );
}
