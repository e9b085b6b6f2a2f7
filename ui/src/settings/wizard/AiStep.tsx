// The wizard's step of local neural networks: the assistant with its two
// variants by the card's memory, the picture models, and the engine that
// comes with any of them where this build fetches it. A model whose files
// nothing downloads is shown with the way to put them in place by hand.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { catalogue, modelSources, toolsStatus, type CatalogueModel, type ToolState } from "../../assistant";
import { assistantServerApi, type GpuInfo } from "../../core/native/assistantTools";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { assistantSizes, engineOffer, IMAGE_CARDS, installable, recommendedOf, tickAssistant, VARIANTS, vramLine, type SourceMap } from "./aiStep";
import { anyAi, type WizardState } from "./wizardModel";

function Tick({ on, label, about, size, disabled, onTick, id, children }: { on: boolean; label: string; about: string; size: string; disabled?: boolean; onTick?(on: boolean): void; id: string; children?: ReactNode }) {
  return (
    <label className="qfw-ai" aria-disabled={disabled ? "true" : undefined} data-wiz-ai={id} data-on={on ? "true" : "false"}>
      <input type="checkbox" checked={on} disabled={disabled} onChange={(e) => onTick?.(e.currentTarget.checked)} />
      <span className="qfw-ai__text">
        <b>{label}</b>
        <span className="qfw-ai__about">{about}</span>
        {children}
      </span>
      <span className="qfw-ai__size">{size}</span>
    </label>
  );
}

/** "Как установить вручную" with the model's page, for a model nothing downloads by itself. */
function ManualLink({ url }: { url: string }) {
  if (!url) return null;
  return (
    <a
      className="qfw-ai__about"
      href={url}
      onClick={(e) => (e.preventDefault(), void openerApi.openUrl(url).catch(() => undefined))}
      data-wiz-ai-manual={url}
    >
      {t("mm.manual")}
    </a>
  );
}

// Where the models come from and whether the engine comes with them, asked again on «Повторить».
function useOffers() {
  const [sources, setSources] = useState<SourceMap | null>(null);
  const [offline, setOffline] = useState(false);
  const [pages, setPages] = useState<Readonly<Record<string, string>>>({});
  const [tools, setTools] = useState<ToolState[] | null>(null);
  const ask = useCallback(() => {
    let live = true;
    void modelSources().then((answer) => {
      if (!live) return;
      setSources(answer?.models ?? null);
      setOffline(!!answer && Object.values(answer.models).includes("offline"));
    });
    void catalogue().then((list: CatalogueModel[]) => live && setPages(Object.fromEntries(list.map((m) => [m.id, m.manualUrl || m.licenseUrl]))));
    void toolsStatus().then((list) => live && setTools(list));
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => ask(), [ask]);
  return { sources, offline, pages, tools, retry: ask };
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
  const { sources, offline, pages, tools, retry } = useOffers();
  const engine = engineOffer(tools);
  const engineAuto = engine === "auto";
  useEffect(() => {
    if (state.engineAuto !== engineAuto) patch({ engineAuto });
  }, [engineAuto, state.engineAuto, patch]);
  const ai = state.ai;
  const vram = gpu?.vram_mb ?? 0;
  const recommended = recommendedOf(vram);
  const can = (id: string) => installable(sources, id);
  const assistantCan = VARIANTS.some((m) => can(m.modelId ?? m.id));
  const assistantPage = pages[VARIANTS.find((m) => m.id === recommended)?.modelId ?? recommended] ?? "";
  return (
    <div className="qfw-aistep">
      {offline && (
        <p className="qfw-ai__about qfw-ai__offline" data-wiz-ai-offline>
          {t("wiz.ai.offline")}{" "}
          <button type="button" className="qfw-ai__retry" onClick={retry} data-wiz-ai-retry>
            {t("common.retry")}
          </button>
        </p>
      )}
      <h3 className="qfw-ai__head">{t("wiz.ai.assistant_head")}</h3>
      <Tick
        id="assistant"
        on={ai.assistant}
        label={t("wiz.ai.assistant")}
        about={assistantCan ? t("wiz.ai.assistant_about") : t("wiz.ai.manual")}
        size={assistantSizes()}
        disabled={!assistantCan}
        onTick={(on) => patch({ ai: tickAssistant(ai, on, vram, can) })}
      >
        {!assistantCan && <ManualLink url={assistantPage} />}
      </Tick>
      {ai.assistant && (
        <div className="qfw-ai__variants" role="radiogroup">
          {VARIANTS.map((m) => {
            const own = can(m.modelId ?? m.id);
            return (
              <button
                key={m.id}
                type="button"
                role="radio"
                aria-checked={ai.assistantVariant === m.id}
                className="qfw-ai__variant"
                disabled={!own}
                onClick={() => patch({ ai: { ...ai, assistantVariant: m.id } })}
                data-wiz-variant={m.id}
              >
                <b>{m.label}</b>
                {!own ? (
                  <span>{t("wiz.ai.variant_manual")}</span>
                ) : m.id === recommended ? (
                  <>
                    <span>{t("wiz.ai.fits")}</span>
                    <span className="qfw-ai__badge">{t("wiz.ai.badge")}</span>
                  </>
                ) : (
                  <span>{t("wiz.ai.needs", { v0: Math.round((m.minVram ?? 0) / 1024) })}</span>
                )}
              </button>
            );
          })}
          <p className="qfw-ai__about" data-wiz-vram>{vramLine(gpu)}</p>
        </div>
      )}
      <h3 className="qfw-ai__head">{t("wiz.ai.images_head")}</h3>
      {IMAGE_CARDS.map((card) => {
        const own = can(card.id);
        return (
          <Tick
            key={card.key}
            id={card.key}
            on={own && ai[card.key]}
            label={card.label}
            about={own ? t(card.about) : t("wiz.ai.manual")}
            size={card.size}
            disabled={!own}
            onTick={(on) => patch({ ai: { ...ai, [card.key]: on } })}
          >
            {!own && <ManualLink url={pages[card.id] ?? ""} />}
          </Tick>
        );
      })}
      <p className="qfw-ai__about">{t("wiz.ai.cloud")}</p>
      {anyAi(ai) && engine !== "asking" && (
        <Tick
          id="llama"
          on={engine !== "none"}
          label={t("wiz.ai.engine")}
          about={engine === "auto" ? t("wiz.ai.engine_about") : engine === "ready" ? t("wiz.ai.engine_ready") : t("wiz.ai.engine_manual")}
          size=""
          disabled
        />
      )}
      <p className="qfw-ai__about">
        {t("wiz.ai.effects")} <b>{t("wiz.ai.effects_bg")}</b> {t("wiz.ai.effects_and")} <b>Depth Blur</b> {t("wiz.ai.effects_rest")}
      </p>
    </div>
  );
}
