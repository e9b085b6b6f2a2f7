// The rules of the wizard's local neural networks: the cards of the step,
// their sizes, the recommended assistant
// variant, and the installs started in the background at the finish.
import { downloadSize, type Notifier } from "../../core/downloads";
import { installModel, installTool, MODELS, recommendedLocal, type ModelSource, type ToolState } from "../../assistant";
import { t } from "../../core/texts";
import type { WizardAi } from "./wizardModel";

export type ImageKey = "zimage" | "qwenImage" | "qwenEdit";

export const IMAGE_CARDS: readonly { key: ImageKey; id: string; label: string; about: string; size: string }[] = [
  { key: "zimage", id: "z-image-turbo", label: "Z-Image Turbo", about: "wiz.ai.zimage", size: "~6 ГБ" },
  { key: "qwenImage", id: "qwen-image-2512", label: "Qwen-Image", about: "wiz.ai.qwen_image", size: "~8 ГБ" },
  { key: "qwenEdit", id: "qwen-edit-inpaint", label: "Qwen-Image-Edit", about: "wiz.ai.qwen_edit", size: "~10 ГБ" },
];

export const VARIANTS = MODELS.filter((m) => m.kind === "local");

export const assistantSizes = (): string => VARIANTS.map((m) => downloadSize(m.bytes ?? 0)).join(" – ");

/** Ticking picks the recommended variant unless one is chosen (or it cannot install by itself); unticking forgets it. */
export function tickAssistant(ai: WizardAi, on: boolean, vramMb: number, installable: (id: string) => boolean = () => true): WizardAi {
  if (!on) return { ...ai, assistant: false, assistantVariant: null };
  const recommended = recommendedLocal(vramMb);
  const pick = installable(recommended) ? recommended : (VARIANTS.find((m) => installable(m.modelId ?? m.id))?.id ?? recommended);
  return { ...ai, assistant: true, assistantVariant: ai.assistantVariant ?? pick };
}

/** What the step knows of where the models would come from: a model the user has to put in place by hand is not offered. */
export type SourceMap = Readonly<Record<string, ModelSource>>;

export const installable = (sources: SourceMap | null, id: string): boolean => sources?.[id] !== "manual";

/** The engine's card: it comes with the models only where this build fetches it. */
export type EngineOffer = "asking" | "auto" | "ready" | "none";

export function engineOffer(tools: readonly ToolState[] | null): EngineOffer {
  if (!tools) return "asking";
  const llama = tools.find((x) => x.id === "llama");
  if (llama?.state === "ready") return "ready";
  return llama?.auto === true ? "auto" : "none";
}

/** "Определили у вас …", the failure, or the question still open. */
export function vramLine(gpu: { vram_mb: number; name: string } | null): string {
  if (!gpu) return t("wiz.ai.vram_asking");
  if (!(gpu.vram_mb > 0)) return t("wiz.ai.vram_unknown");
  return t("wiz.ai.vram", { v0: Math.round(gpu.vram_mb / 1024), v1: gpu.name ? ` (${gpu.name})` : "" });
}

export function variantLabel(id: string | null): string {
  return VARIANTS.find((m) => m.id === id)?.label ?? id ?? "";
}

/** The chosen catalogue ids in the order they install. */
export function chosenModels(ai: WizardAi): { id: string; label: string }[] {
  const out: { id: string; label: string }[] = [];
  const variant = ai.assistant ? VARIANTS.find((m) => m.id === ai.assistantVariant) : undefined;
  if (variant) out.push({ id: variant.modelId ?? variant.id, label: variant.label });
  for (const card of IMAGE_CARDS) if (ai[card.key]) out.push({ id: card.id, label: card.label });
  return out;
}

export interface WizardInstallDeps {
  licences(ids: readonly string[]): Promise<boolean>;
  notify: Notifier | null;
  settings: Readonly<Record<string, unknown>>;
  /** The engine is fetched with the models only when this build can. */
  engine: boolean;
}

/** The engine first, then the models after one licence dialog for them all; nothing is awaited by the finish. */
export async function startWizardInstalls(ai: WizardAi, deps: WizardInstallDeps): Promise<void> {
  const models = chosenModels(ai);
  if (models.length === 0) return;
  if (!(await deps.licences(models.map((m) => m.id)))) return;
  if (deps.engine) void installTool("llama", "llama.cpp", { notify: deps.notify, settings: deps.settings });
  const acknowledged = async () => true;
  for (const m of models) void installModel(m.id, m.label, null, { licences: acknowledged, notify: deps.notify });
}

export const recommendedOf = (vramMb: number): string => recommendedLocal(vramMb);
