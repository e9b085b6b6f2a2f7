// The card of a picture request: one step at a time (model, shape, size,
// quality), then the press with the price of the pictures when it is known.
import { useEffect, useReducer, useState } from "react";
import { useKeyPresence } from "../../core/accountKey";
import { t } from "../../core/texts";
import { NoKeyPrompt } from "../../core/widgets/NoKeyPrompt";
import type { Message } from "../chats";
import { fmtQnt, priceOf, type PriceAsk } from "../paidMoney";
import { pictureQuoteRequest, providerById, quoteDebouncer } from "../gen/providers";
import { cloudText, isBusy, localProgress, localText, nodeStatus, onBusy, onCloudProgress, onLocalProgress } from "../gen/progress";
import { genChoose, genHead, genOptions, genState, genStep, genSummary, type GenAsk } from "./genCard";

export interface GenCardProps {
  msg: Message;
  busy: boolean;
  canRun: boolean;
  onPick: (fields: Partial<GenAsk>) => void;
  onGenerate: () => void;
  onCancel?: () => void;
}

/** Re-renders on every change of the run registers, and each second while running. */
function useRunTick(running: boolean): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const offs = [onBusy(bump), onLocalProgress(bump), onCloudProgress(bump)];
    const timer = running ? setInterval(bump, 1000) : null;
    return () => {
      offs.forEach((off) => off());
      if (timer) clearInterval(timer);
    };
  }, [running]);
}

function progressLine(msgId: string): string {
  const cloud = nodeStatus(`${msgId}`);
  if (cloud) return cloudText(cloud);
  const local = localProgress();
  return local ? localText(local) : t("gen.card.running");
}

/**
 * The price of one picture of the card's choice, asked 250 ms after the
 * choice last changed; NaN when the service did not name it.
 */
function usePrice(ask: GenAsk | null, ready: boolean): number | null {
  const [tokens, setTokens] = useState<number | null>(null);
  const [quotes] = useState(() =>
    quoteDebouncer((key) => priceOf(JSON.parse(key) as PriceAsk).then((q) => (q.priced ? q.tokens : null), () => Number.NaN)),
  );
  const choice = ask && ready ? ask.models.find((m) => m.id === ask.model) : undefined;
  const key =
    ask && choice
      ? JSON.stringify(
          choice.family
            ? pictureQuoteRequest({ family: choice.family, variant: choice.variant, shape: ask.shape, size: ask.size, quality: ask.quality })
            : { model: ask.model, shape: ask.shape, size: ask.size, quality: ask.quality },
        )
      : "";
  useEffect(() => {
    setTokens(null);
    if (!key) return quotes.stop();
    quotes.want(key, setTokens);
    return () => quotes.stop();
  }, [key, quotes]);
  return tokens;
}

export function GenCard({ msg, busy, canRun, onPick, onGenerate, onCancel }: GenCardProps) {
  const ask = msg.ask?.kind === "gen" ? msg.ask : null;
  const running = isBusy(msg.id);
  useRunTick(running);
  const step = ask ? genStep(ask) : "model";
  // A local engine costs nothing: no quote is asked for it.
  const paid = providerById(ask?.models.find((m) => m.id === ask.model)?.provider)?.kind !== "local";
  const presence = useKeyPresence();
  // A cloud picture needs the account key; a local engine does not.
  const noKey = paid && presence === "absent";
  const price = usePrice(ask, step === "ready" && canRun && paid);
  if (!ask) return null;
  const summary = genSummary(ask);
  const state = genState(msg.askDone, running);
  // A failed card offers its press again; any other pressed card is settled.
  const retry = state === "failed";
  const settled = msg.askDone !== undefined && !retry;
  const priceText = price === null ? "" : ` · ${Number.isNaN(price) ? "—" : fmtQnt(price * ask.count)}`;
  return (
    <div className="qn-as-card" data-card="gen" data-step={step} data-gen-card data-state={state}>
      <div className="qn-as-card-why">{genHead(ask)}</div>
      {summary && <div className="qn-dim" data-card-choice>{summary}</div>}
      {!settled && (
        <div className="qn-as-card-row">
          {genOptions(ask, step).map((o) => (
            <button key={o.id} type="button" onClick={() => onPick(genChoose(step, o.id))} disabled={busy} data-card-option={o.id}>
              {o.label || o.id}
            </button>
          ))}
          {step === "ready" && canRun && !noKey && (
            <button type="button" className="qn-as-card-go" onClick={onGenerate} disabled={busy} data-card-generate data-gen-run data-gen-retry={retry ? "" : undefined} data-gen-price={price !== null && !Number.isNaN(price) ? price : undefined}>
              {t(retry ? "card.gen_retry" : "card.gen_go")}
              {priceText}
            </button>
          )}
          {step !== "model" && (
            <button type="button" onClick={() => onPick(genChoose("model", ""))} disabled={busy} data-card-reset>
              {t("card.gen_reset")}
            </button>
          )}
        </div>
      )}
      {!settled && noKey && <NoKeyPrompt place="ai" text={t("nokey.ai")} />}
      {running && (
        <div className="qn-as-card-row" data-gen-progress>
          <span className="qn-dim">{progressLine(msg.id)}</span>
          {onCancel && (
            <button type="button" onClick={onCancel} data-gen-cancel>
              {t("gen.card.cancel")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
