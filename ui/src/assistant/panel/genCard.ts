// The steps of a picture card: the model, then its shape, size and quality
// where it offers them; each pick stored in the card itself, so that the
// choice survives a restart. The press runs the registered generation.
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { addCostEntry, appendMessage, updateAssistant, updateMessage, type Ask, type Choice, type GenModelChoice } from "../chats";
import type { GenOutcome, GenRunner } from "../genRunner";
import { fmtQnt } from "../paidMoney";
import { spendAdd, spendBegin, spendTake } from "../spend";
import { rememberGenChoice } from "../tools/index";

export type GenAsk = Extract<Ask, { kind: "gen" }>;
export type GenStep = "model" | "shape" | "size" | "quality" | "ready";

const OPTIONS = { shape: "shapes", size: "sizes", quality: "qualities" } as const;
const PROMPT_CHARS = 90;

export const chosenModel = (ask: GenAsk): GenModelChoice | null => ask.models.find((m) => m.id === ask.model) ?? null;

/** The first step still open; a step the model offers no options for is skipped. */
export function genStep(ask: GenAsk): GenStep {
  const model = chosenModel(ask);
  if (!model) return "model";
  for (const step of ["shape", "size", "quality"] as const) {
    const options = model[OPTIONS[step]];
    if (options.length > 0 && !options.some((o) => o.id === ask[step])) return step;
  }
  return "ready";
}

export function genOptions(ask: GenAsk, step: GenStep = genStep(ask)): Choice[] {
  if (step === "ready") return [];
  if (step === "model") return ask.models;
  return chosenModel(ask)?.[OPTIONS[step]] ?? [];
}

/** The card's fields after a pick; a new model clears the rest of the choice. */
export function genChoose(step: GenStep, id: string): Partial<GenAsk> {
  if (step === "model") return { model: id, shape: "", size: "", quality: "" };
  if (step === "ready") return {};
  return { [step]: id };
}

/** The labels chosen so far, joined. */
export function genSummary(ask: GenAsk): string {
  const model = chosenModel(ask);
  if (!model) return "";
  const label = (step: keyof typeof OPTIONS) => model[OPTIONS[step]].find((o) => o.id === ask[step])?.label ?? "";
  return [model.label, label("shape"), label("size"), label("quality")].filter(Boolean).join(" · ");
}

export function genHead(ask: GenAsk): string {
  const prompt = ask.prompt.length > PROMPT_CHARS ? `${ask.prompt.slice(0, PROMPT_CHARS)}…` : ask.prompt;
  return `${t(`card.gen_${genStep(ask)}`)} «${prompt}»`;
}

const labelsOf = (ask: GenAsk, first: string): string => {
  const model = chosenModel(ask);
  const label = (step: keyof typeof OPTIONS) => model?.[OPTIONS[step]].find((o) => o.id === ask[step])?.label ?? "";
  return [first, label("shape"), label("size"), label("quality")].filter(Boolean).join(", ");
};

const note = (chatId: string, fields: Record<string, unknown>) =>
  updateAssistant((s) => appendMessage(s, chatId, { role: "note", tool: GEN_TOOL, ...fields }, Date.now()));

export const GEN_TOOL = "generate_image";

/** Runs the card's pictures: the counting note, then the picture with its spend, or the failure. */
export async function runGen(chatId: string, msgId: string, ask: GenAsk, run: GenRunner): Promise<void> {
  const choice = { model: ask.model, shape: ask.shape, size: ask.size, quality: ask.quality };
  updateAssistant((s) => updateMessage(s, chatId, msgId, { askDone: "run" }, Date.now()));
  spendBegin(chatId);
  note(chatId, { text: t("card.gen_counting", { v0: labelsOf(ask, chosenModel(ask)?.label ?? ask.model) }) });
  const out = await run({ chatId, prompt: ask.prompt, choice, count: ask.count }).catch((e: unknown): GenOutcome => ({ ok: false, error: messageOf(e) }));
  if (!out.ok) {
    spendTake();
    note(chatId, { text: t("turn.tool_failed", { v0: out.error || t("card.gen_failed") }), err: true });
    return;
  }
  // Later pictures of this chat start from what the user pressed here.
  rememberGenChoice(chatId, choice);
  if (out.spend) spendAdd(out.spend.kopecks, { free: out.spend.free, tokens: out.spend.tokens, tokensIn: out.spend.tokensIn, tokensOut: out.spend.tokensOut });
  const spend = spendTake();
  const paid = spend && !spend.free ? ` · ${fmtQnt(spend.tokens ?? 0)}` : "";
  const after = note(chatId, { text: t("card.gen_done", { v0: labelsOf(ask, out.provider), v1: paid }), pic: out.pic });
  if (after && spend && !spend.free) updateAssistant((s) => addCostEntry(s, chatId, "gen", spend));
}
