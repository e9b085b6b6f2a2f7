// The rules of the wizard's local neural networks: the cards of the step,
// their sizes, the recommended assistant
// variant, and the installs started in the background at the finish.
import { downloadSize, type Notifier } from "../../core/downloads";
import { installModel, installTool, MODELS, recommendedLocal } from "../../assistant";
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

/** Ticking picks the recommended variant unless one is chosen; unticking forgets it. */
export function tickAssistant(ai: WizardAi, on: boolean, vramMb: number): WizardAi {
  if (!on) return { ...ai, assistant: false, assistantVariant: null };
  return { ...ai, assistant: true, assistantVariant: ai.assistantVariant ?? recommendedLocal(vramMb) };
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
}

/** The engine first, then the models after one licence dialog for them all; nothing is awaited by the finish. */
export async function startWizardInstalls(ai: WizardAi, deps: WizardInstallDeps): Promise<void> {
  const models = chosenModels(ai);
  if (models.length === 0) return;
  if (!(await deps.licences(models.map((m) => m.id)))) return;
  void installTool("llama", "llama.cpp", { notify: deps.notify, settings: deps.settings });
  const acknowledged = async () => true;
  for (const m of models) void installModel(m.id, m.label, null, { licences: acknowledged, notify: deps.notify });
}

export const recommendedOf = (vramMb: number): string => recommendedLocal(vramMb);
