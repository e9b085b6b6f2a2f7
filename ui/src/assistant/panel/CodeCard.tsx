// The card of proposed Blender code: why, the code, and either how it was
// settled or the choice to run it, as far as the add-on's trust allows.
import { t } from "../../core/texts";
import type { Message } from "../chats";
import { trustRuns } from "./codeCard";

export interface CodeCardProps {
  msg: Message;
  trust: string | null;
  busy: boolean;
  onRun: () => void;
  onSkip: () => void;
}

const trustName = (trust: string | null): string =>
  trust === "inspect" || trust === "normal" || trust === "full" ? t(`br.t.${trust}`) : trust || t("br.trust_unknown");

export function CodeCard({ msg, trust, busy, onRun, onSkip }: CodeCardProps) {
  if (msg.ask?.kind !== "code") return null;
  const name = trustName(trust);
  const settled =
    msg.askDone === "auto" ? t("card.code_auto", { v0: name }) : msg.askDone === "run" ? t("card.code_done") : msg.askDone === "skip" ? t("card.code_declined") : null;
  return (
    <div className="qn-as-card" data-card="code" data-settled={msg.askDone ?? undefined}>
      {msg.ask.why && <div className="qn-as-card-why">{msg.ask.why}</div>}
      <pre className="qn-as-card-code">
        <code>{msg.ask.code}</code>
      </pre>
      {settled ? (
        <div className="qn-dim">{settled}</div>
      ) : (
        <>
          <div className="qn-as-card-row">
            <button type="button" onClick={onSkip} disabled={busy} data-card-skip>
              {t("card.code_skip")}
            </button>
            {trustRuns(trust) && (
              <button type="button" className="qn-as-card-go" onClick={onRun} disabled={busy} data-card-run>
                {t("card.code_run")}
              </button>
            )}
          </div>
          <div className="qn-dim">{t(trustRuns(trust) ? "card.code_trust" : "card.code_forbidden", { v0: name })}</div>
        </>
      )}
    </div>
  );
}
