// The picture defaults chip: the model, shape, size and quality every
// picture card of every chat starts from, walked step by step like the
// card; the press in the chat still starts the count.
import { useState } from "react";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import type { GenModelChoice } from "../chats";
import { genChoose, genOptions, genStep, genSummary, type GenAsk, type GenStep } from "./genCard";
import { setSetting } from "./setup";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The stored default as a card's choice over these models. */
export function defaultAsk(raw: unknown, models: GenModelChoice[]): GenAsk {
  const r = (raw && typeof raw === "object" ? raw : {}) as Rec;
  return { kind: "gen", prompt: "", models, model: text(r.model), shape: text(r.shape), size: text(r.size), quality: text(r.quality), count: 1 };
}

const STEPS = ["model", "shape", "size", "quality"] as const;

export function GenDefaultsChip({ raw, models }: { raw: unknown; models: GenModelChoice[] }) {
  const [open, setOpen] = useState(false);
  const [changing, setChanging] = useState<GenStep | null>(null);
  const ask = defaultAsk(raw, models);
  const step = genStep(ask);
  const chosen = models.find((m) => m.id === ask.model) ?? null;
  const summary = genSummary(ask);
  const store = (fields: Partial<GenAsk> | null) => {
    const next = fields ? { ...ask, ...fields } : null;
    setSetting("genDefault", next ? { model: next.model, shape: next.shape, size: next.size, quality: next.quality, at: Date.now() } : null);
    setChanging(null);
  };
  const shown: GenStep = changing ?? step;
  const optionsOf = (s: GenStep) => (s === "model" ? models : genOptions({ ...ask, [s]: "" }, s));
  return (
    <span className="qn-chip-wrap">
      <button
        type="button"
        className="qn-chip"
        data-gen-defaults={step}
        title={step === "ready" ? t("gen.chip_tip", { v0: summary }) : t("gen.chip_ask")}
        onClick={() => setOpen(!open)}
      >
        {chosen?.label ?? t("gen.chip")} ▾
      </button>
      {open && (
        <div className="qn-as-menu" role="menu" onMouseLeave={() => setOpen(false)}>
          {shown !== "ready" ? (
            <>
              <div className="qn-as-menu-head">{t(`gen.chip_head.${shown}`)}</div>
              {optionsOf(shown).map((o) => (
                <button key={o.id} type="button" role="menuitemradio" aria-checked={ask[shown] === o.id} data-gen-default-option={o.id} onClick={() => store(genChoose(shown, o.id))}>
                  {o.label || o.id}
                </button>
              ))}
            </>
          ) : (
            <>
              {STEPS.filter((s) => optionsOf(s).length > 1).map((s) => (
                <button key={s} type="button" onClick={() => setChanging(s)} data-gen-default-step={s}>
                  {t(`gen.chip_head.${s}`)} {s === "model" ? chosen?.label : (optionsOf(s).find((o) => o.id === ask[s])?.label ?? "")}
                </button>
              ))}
              <button type="button" onClick={() => store(null)} data-gen-default-reset>
                {t("gen.chip_reset")}
              </button>
              <div className="qn-dim">{t("gen.press_starts")}</div>
            </>
          )}
        </div>
      )}
    </span>
  );
}
