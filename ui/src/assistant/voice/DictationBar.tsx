// Dictation in the chat composer: the microphone button, the bar under the
// text while recording, transcribing or after a failure, and what a result
// does to the composer and the chat.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { t } from "../../core/texts";
import { classify, toAggError } from "../paidErrors";
import { ensureRate, spendLabel } from "../paidMoney";
import type { Spend } from "../chatRead";
import { ownServer, startDictation, type Dictation, type DictationResult, type DictationSettings } from "./dictation";
import { METER_PEAKS, remaining } from "./rules";

export type DictationPhase = "idle" | "opening" | "recording" | "transcribing" | "failed";

/** The failure line: a broken connection by its codes, else the classified text or the message. */
export function dictationFailText(error: unknown): string {
  const e = toAggError(error);
  if (e.code === 0 || e.code === 502 || e.code === 503 || e.code === 504) return t("dict.fail_net");
  return t("dict.fail", { v0: classify(error).text || e.message });
}

/** The text with the dictated words after it, a blank between. */
export const withDictated = (text: string, words: string): string => (text.trim() === "" ? words : `${text.replace(/\s+$/u, "")} ${words}`);

const clock = (seconds: number): string => {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

export interface DictationHooks {
  settings: () => DictationSettings;
  onText(words: string): void;
  /** A note in the chat; `err` for a failure. */
  onNote(text: string, err: boolean): void;
  onSpend(spend: Spend): void;
}

export interface DictationControl {
  phase: DictationPhase;
  /** Dictation holds the composer: send waits and the text is read-only while transcribing or failed. */
  holding: boolean;
  cost: string | null;
  clearCost(): void;
  cancel(): void;
  mic: React.ReactNode;
  bar: React.ReactNode;
}

export function useDictation(hooks: DictationHooks): DictationControl {
  const [phase, setPhase] = useState<DictationPhase>("idle");
  const [error, setError] = useState<string | null>(null);
  const [cost, setCost] = useState<string | null>(null);
  const [long, setLong] = useState(false);
  const current = useRef<Dictation | null>(null);
  const hooksNow = useRef(hooks);
  hooksNow.current = hooks;

  const settle = useCallback(async (run: Promise<DictationResult>, d: Dictation) => {
    setPhase("transcribing");
    setLong(false);
    const slow = setTimeout(() => setLong(true), 15_000);
    try {
      const r = await run;
      if (current.current !== d) return;
      current.current = null;
      setPhase("idle");
      if ("cancelled" in r && r.cancelled) return;
      if ("short" in r && r.short) return hooksNow.current.onNote(t("dict.short"), false);
      if (!("via" in r)) return;
      if (r.text) hooksNow.current.onText(r.text);
      if (r.charged > 0 || r.tokens !== null) {
        if (r.tokens === null) await ensureRate();
        const label = spendLabel(r.charged, r.tokens);
        if (label) setCost(t("dict.cost", { v0: label.main }));
        hooksNow.current.onSpend({ tokens: r.tokens, kopecks: r.charged, free: false, tokensIn: 0, tokensOut: 0 });
      }
    } catch (e) {
      if (current.current !== d) return;
      setError(dictationFailText(e));
      setPhase("failed");
    } finally {
      clearTimeout(slow);
    }
  }, []);

  const stop = useCallback(() => {
    const d = current.current;
    if (d) void settle(d.stop(), d);
  }, [settle]);

  const start = useCallback(async () => {
    if (current.current) return;
    setCost(null);
    setError(null);
    setPhase("opening");
    try {
      const d = await startDictation({ settings: hooksNow.current.settings(), onLimit: () => stop() });
      current.current = d;
      setPhase("recording");
    } catch (e) {
      setPhase("idle");
      hooksNow.current.onNote(e instanceof Error ? e.message : String(e), true);
    }
  }, [stop]);

  const cancel = useCallback(() => {
    const d = current.current;
    current.current = null;
    d?.cancel();
    setPhase("idle");
    setError(null);
  }, []);

  const retry = useCallback(() => {
    const d = current.current;
    if (d) void settle(d.retry(), d);
  }, [settle]);

  // Escape cancels a transcription or a failed one.
  useEffect(() => {
    if (phase !== "transcribing" && phase !== "failed") return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      cancel();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [phase, cancel]);
  useEffect(() => () => current.current?.cancel(), []);

  const recording = phase === "recording";
  const paid = ownServer(hooks.settings()) === "";
  const mic = (
    <button
      type="button"
      className="qn-dict-mic"
      data-dictation-mic={phase}
      title={recording ? t("dict.stop_tip") : paid ? `${t("dict.tip")}\n${t("dict.paid_tip")}` : t("dict.tip")}
      disabled={phase === "opening" || phase === "transcribing" || phase === "failed"}
      onClick={() => (recording ? stop() : void start())}
    >
      {recording ? "■" : "🎙"}
    </button>
  );
  const bar =
    phase === "recording" && current.current ? (
      <RecordingBar dictation={current.current} />
    ) : phase === "transcribing" ? (
      <div className="qn-dict-bar" data-dictation-bar="transcribing">
        <span>{t(long ? "dict.busy_long" : "dict.busy")}</span>
        <span className="qn-as-grow" />
        <button type="button" title={t("dict.cancel_tip")} onClick={cancel}>
          {t("dict.cancel")}
        </button>
      </div>
    ) : phase === "failed" ? (
      <div className="qn-dict-bar" data-dictation-bar="failed">
        <span className="qn-dict-err">{error}</span>
        <button type="button" onClick={retry} data-dictation-retry>
          {t("dict.retry")}
        </button>
        <button type="button" onClick={cancel}>
          {t("dict.cancel")}
        </button>
      </div>
    ) : null;
  return { phase, holding: phase !== "idle", cost, clearCost: () => setCost(null), cancel, mic, bar };
}

function RecordingBar({ dictation }: { dictation: Dictation }) {
  const meter = dictation.session.meter;
  const peaks = useSyncExternalStore(
    (fn) => meter.listen(fn),
    () => meter.peaks,
  );
  // The time and the countdown refresh twice a second.
  const [, tick] = useState(0);
  useEffect(() => {
    const h = setInterval(() => tick((n) => n + 1), 500);
    return () => clearInterval(h);
  }, []);
  const seconds = dictation.session.seconds();
  const left = remaining(seconds);
  const bars = Array.from({ length: METER_PEAKS }, (_, i) => peaks[i - (METER_PEAKS - peaks.length)] ?? 0);
  return (
    <div className="qn-dict-bar" data-dictation-bar="recording">
      <span className="qn-dict-meter" aria-hidden>
        {bars.map((p, i) => (
          <i key={i} style={{ height: `${Math.max(8, Math.round(p * 100))}%` }} />
        ))}
      </span>
      <span data-dictation-time>{clock(seconds)}</span>
      {left !== null && <span className="qn-dict-left">{t("dict.left", { v0: clock(left) })}</span>}
    </div>
  );
}
