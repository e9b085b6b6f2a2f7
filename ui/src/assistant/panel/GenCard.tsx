// The card of a picture request: one step at a time (model, shape, size,
// quality), then the press with the price of the pictures when it is known.
import { useEffect, useState } from "react";
import { t } from "../../core/texts";
import type { Message } from "../chats";
import { fmtQnt, priceOf } from "../paidMoney";
import { genChoose, genHead, genOptions, genStep, genSummary, type GenAsk } from "./genCard";

export interface GenCardProps {
  msg: Message;
  busy: boolean;
  canRun: boolean;
  onPick: (fields: Partial<GenAsk>) => void;
  onGenerate: () => void;
}

function usePrice(ask: GenAsk | null, ready: boolean): number | null {
  const [tokens, setTokens] = useState<number | null>(null);
  const key = ask && ready ? `${ask.model}|${ask.shape}|${ask.size}|${ask.quality}` : "";
  useEffect(() => {
    setTokens(null);
    if (!ask || !key) return;
    let live = true;
    priceOf({ model: ask.model, shape: ask.shape, size: ask.size, quality: ask.quality }).then(
      (q) => live && setTokens(q.priced ? q.tokens : null),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // The key names every field the price depends on.
  }, [key]);
  return tokens;
}

export function GenCard({ msg, busy, canRun, onPick, onGenerate }: GenCardProps) {
  const ask = msg.ask?.kind === "gen" ? msg.ask : null;
  const step = ask ? genStep(ask) : "model";
  const price = usePrice(ask, step === "ready" && canRun);
  if (!ask) return null;
  const summary = genSummary(ask);
  const settled = msg.askDone !== undefined;
  return (
    <div className="qn-as-card" data-card="gen" data-step={step}>
      <div className="qn-as-card-why">{genHead(ask)}</div>
      {summary && <div className="qn-dim" data-card-choice>{summary}</div>}
      {!settled && (
        <div className="qn-as-card-row">
          {genOptions(ask, step).map((o) => (
            <button key={o.id} type="button" onClick={() => onPick(genChoose(step, o.id))} disabled={busy} data-card-option={o.id}>
              {o.label || o.id}
            </button>
          ))}
          {step === "ready" && canRun && (
            <button type="button" className="qn-as-card-go" onClick={onGenerate} disabled={busy} data-card-generate>
              {t("card.gen_go")}
              {price !== null ? ` · ${fmtQnt(price * ask.count)}` : ""}
            </button>
          )}
          {step !== "model" && (
            <button type="button" onClick={() => onPick(genChoose("model", ""))} disabled={busy} data-card-reset>
              {t("card.gen_reset")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
