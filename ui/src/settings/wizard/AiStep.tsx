// The wizard's step of local neural networks: the assistant with its two
// variants by the card's memory, the picture models, and the engine that
// comes with any of them.
import { useEffect, useState } from "react";
import { assistantServerApi, type GpuInfo } from "../../core/native/assistantTools";
import { t } from "../../core/texts";
import { assistantSizes, IMAGE_CARDS, recommendedOf, tickAssistant, VARIANTS, vramLine } from "./aiStep";
import { anyAi, type WizardState } from "./wizardModel";

function Tick({ on, label, about, size, disabled, onTick, id }: { on: boolean; label: string; about: string; size: string; disabled?: boolean; onTick?(on: boolean): void; id: string }) {
  return (
    <label className="qfw-ai" aria-disabled={disabled ? "true" : undefined} data-wiz-ai={id} data-on={on ? "true" : "false"}>
      <input type="checkbox" checked={on} disabled={disabled} onChange={(e) => onTick?.(e.currentTarget.checked)} />
      <span className="qfw-ai__text">
        <b>{label}</b>
        <span className="qfw-ai__about">{about}</span>
      </span>
      <span className="qfw-ai__size">{size}</span>
    </label>
  );
}

export function AiStep({ state, patch }: { state: WizardState; patch(p: Partial<WizardState>): void }) {
  const [gpu, setGpu] = useState<GpuInfo | null>(null);
  useEffect(() => {
    let live = true;
    void assistantServerApi.gpuInfo().then(
      (g) => live && setGpu(g),
      () => live && setGpu({ vram_mb: 0, name: "", source: "" }),
    );
    return () => {
      live = false;
    };
  }, []);
  const ai = state.ai;
  const vram = gpu?.vram_mb ?? 0;
  const recommended = recommendedOf(vram);
  return (
    <div className="qfw-aistep">
      <h3 className="qfw-ai__head">{t("wiz.ai.assistant_head")}</h3>
      <Tick id="assistant" on={ai.assistant} label={t("wiz.ai.assistant")} about={t("wiz.ai.assistant_about")} size={assistantSizes()} onTick={(on) => patch({ ai: tickAssistant(ai, on, vram) })} />
      {ai.assistant && (
        <div className="qfw-ai__variants" role="radiogroup">
          {VARIANTS.map((m) => (
            <button
              key={m.id}
              type="button"
              role="radio"
              aria-checked={ai.assistantVariant === m.id}
              className="qfw-ai__variant"
              onClick={() => patch({ ai: { ...ai, assistantVariant: m.id } })}
              data-wiz-variant={m.id}
            >
              <b>{m.label}</b>
              {m.id === recommended ? (
                <>
                  <span>{t("wiz.ai.fits")}</span>
                  <span className="qfw-ai__badge">{t("wiz.ai.badge")}</span>
                </>
              ) : (
                <span>{t("wiz.ai.needs", { v0: Math.round((m.minVram ?? 0) / 1024) })}</span>
              )}
            </button>
          ))}
          <p className="qfw-ai__about" data-wiz-vram>{vramLine(gpu)}</p>
        </div>
      )}
      <h3 className="qfw-ai__head">{t("wiz.ai.images_head")}</h3>
      {IMAGE_CARDS.map((card) => (
        <Tick key={card.key} id={card.key} on={ai[card.key]} label={card.label} about={t(card.about)} size={card.size} onTick={(on) => patch({ ai: { ...ai, [card.key]: on } })} />
      ))}
      <p className="qfw-ai__about">{t("wiz.ai.cloud")}</p>
      {anyAi(ai) && <Tick id="llama" on label={t("wiz.ai.engine")} about={t("wiz.ai.engine_about")} size="" disabled />}
      <p className="qfw-ai__about">
        {t("wiz.ai.effects")} <b>{t("wiz.ai.effects_bg")}</b> {t("wiz.ai.effects_and")} <b>Depth Blur</b> {t("wiz.ai.effects_rest")}
      </p>
    </div>
  );
}
