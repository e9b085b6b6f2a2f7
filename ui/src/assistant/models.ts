// The models the assistant answers with: two local ones that run on the
// user's card and seven of the vendor's service, in the order the lists
// show them, then those of the server the user named. Old stored ids are
// read through the alias table.
import { t } from "../core/texts";

export type ModelKind = "local" | "server";

export interface ChatModel {
  id: string;
  kind: ModelKind;
  label: string;
  short: string;
  /** Dictionary key of the note shown under the model. */
  note: string;
  /** Context size in tokens; local models take the engine's own at run time. */
  ctx: number;
  tools: "json";
  pays?: "nano" | "credits";
  toolsWeak?: true;
  pricey?: true;
  group?: "mcp";
  rank?: number;
  vision?: "no";
  // Local models only.
  modelId?: string;
  file?: string;
  bytes?: number;
  minVram?: number;
  licence?: string;
  source?: string;
  /** A model of the server named in the settings: its name there and the server's. */
  served?: { name: string; server: string };
}

export const DEFAULT_MODEL = "gpt-mirel";
/** Three quarters of the service's 20,000. */
const SERVER_CTX = 15_000;
const QWEN_SOURCE = "https://huggingface.co/Qwen";

const server = (id: string, label: string, short: string, note: string, more: Partial<ChatModel>): ChatModel => ({
  id,
  kind: "server",
  label,
  short,
  note,
  ctx: SERVER_CTX,
  tools: "json",
  pays: "credits",
  ...more,
});

export const MODELS: readonly ChatModel[] = [
  {
    id: "qwen35-9b",
    kind: "local",
    label: "Qwen 3.5 9B",
    short: "Qwen 9B",
    note: "llm.small.sub",
    ctx: 32768,
    tools: "json",
    modelId: "qwen35-9b",
    file: "Qwen3.5-9B-Q4_K_M.gguf",
    bytes: 5_680_522_464,
    minVram: 7168,
    licence: "Apache 2.0",
    vision: "no",
    source: QWEN_SOURCE,
  },
  {
    id: "qwen36-27b",
    kind: "local",
    label: "Qwen3.6 27B",
    short: "Qwen 27B",
    note: "llm.big.sub",
    ctx: 32768,
    tools: "json",
    group: "mcp",
    rank: 3,
    modelId: "qwen36-27b",
    file: "Qwen3.6-27B-Q4_K_M.gguf",
    bytes: 16_817_244_384,
    minVram: 20480,
    licence: "Apache 2.0",
    vision: "no",
    source: QWEN_SOURCE,
  },
  server("gpt-mirel", "Mirel", "Mirel", "llm.about.mirel", { pays: "nano", toolsWeak: true }),
  server("gpt-mirel-pro", "Mirel Pro", "Mirel Pro", "llm.about.mirel_pro", {}),
  server("gpt-tavon", "Tavon", "Tavon", "llm.about.tavon", {}),
  server("claude-sonnet", "Claude Sonnet", "Sonnet", "llm.about.mid", { pricey: true }),
  server("claude-opus", "Claude Opus", "Opus", "llm.about.top", { pricey: true }),
  server("glm-flash", "GLM Flash", "GLM", "llm.about.glm", { group: "mcp", rank: 1, vision: "no" }),
  server("gemini-flash-lite", "Gemini Flash Lite", "Flash Lite", "llm.about.gemini_lite", { group: "mcp", rank: 2 }),
];

const ALIASES: Readonly<Record<string, string>> = {
  "gpt-nano": "gpt-mirel",
  "gpt-mini": "gpt-mirel-pro",
  "glm-flashx": "glm-flash",
};

export const aliasModel = (id: string): string => (Object.hasOwn(ALIASES, id) ? ALIASES[id]! : id);

export const GROUPS = [{ id: "mcp", label: "llm.group.mcp", note: "llm.group.mcp.note" }] as const;

export const modelById = (id: string | null | undefined): ChatModel | null =>
  (id ? MODELS.find((m) => m.id === aliasModel(id)) : undefined) ?? null;

/** Every server model, the local ones whose weights are installed and ready, and the named server's. */
export function availableModels(installedIds: readonly string[], served: readonly ChatModel[] = []): ChatModel[] {
  return [...MODELS.filter((m) => m.kind === "server" || (m.modelId !== undefined && installedIds.includes(m.modelId))), ...served];
}

export function pickModel(id: string | null | undefined, installedIds: readonly string[], served: readonly ChatModel[] = []): ChatModel | null {
  const list = availableModels(installedIds, served);
  const wanted = id ? aliasModel(id) : "";
  return list.find((m) => m.id === wanted) ?? list.find((m) => m.id === DEFAULT_MODEL) ?? list[0] ?? null;
}

/** A catalogue model whose weights the program's own engine loads; the named server's need none. */
export const needsEngine = (model: ChatModel | null | undefined): model is ChatModel => model?.kind === "local" && !!model.modelId;

/** The heading and note a model is listed under; null for the ungrouped ones. */
export function groupOf(model: ChatModel): { key: string; label: string; note: string } | null {
  if (model.served) return { key: `served:${model.served.server}`, label: model.served.server, note: t("llm.group.served.note") };
  const g = GROUPS.find((x) => x.id === model.group);
  return g ? { key: g.id, label: t(g.label), note: t(g.note) } : null;
}

/** Ungrouped models first in catalogue order, then each group by rank (99 when none), then the named server's in its order. */
export function listedModels(models: readonly ChatModel[]): ChatModel[] {
  const loose = models.filter((m) => !m.group && !m.served);
  const grouped = GROUPS.flatMap((g) =>
    models
      .map((m, i) => ({ m, i }))
      .filter(({ m }) => m.group === g.id)
      .sort((a, b) => (a.m.rank ?? 99) - (b.m.rank ?? 99) || a.i - b.i)
      .map(({ m }) => m),
  );
  return [...loose, ...grouped, ...models.filter((m) => m.served)];
}

export const recommendedLocal = (vramMb: number): string => (vramMb >= 20480 ? "qwen36-27b" : "qwen35-9b");

export function fitsVram(model: ChatModel, vramMb: number | null | undefined): boolean {
  if (model.kind !== "local" || !vramMb || !Number.isFinite(vramMb)) return true;
  return vramMb >= (model.minVram ?? 0);
}

export const hasWeakTools = (model: ChatModel): boolean => model.toolsWeak === true;
export const isBlind = (model: ChatModel): boolean => model.vision === "no";

/** A server model that sees pictures: from the model's own group when it has one. */
export function seeingAlternative(model: ChatModel): ChatModel | null {
  const seeing = MODELS.filter((m) => m.kind === "server" && m.vision !== "no");
  return (model.group ? seeing.find((m) => m.group === model.group) : undefined) ?? seeing[0] ?? null;
}

/** The local engine's context for a local model, the catalogue's for a server one. */
export function contextFallback(model: ChatModel | null, engineCtx: number | null | undefined): number {
  if (!model) return 0;
  if (model.kind === "local") return engineCtx && engineCtx > 0 ? engineCtx : 0;
  return model.ctx > 0 ? model.ctx : 0;
}

export const sizeLabel = (model: ChatModel): string =>
  model.bytes ? t("llm.size_gb", { v0: (model.bytes / 2 ** 30).toFixed(1) }) : "";
