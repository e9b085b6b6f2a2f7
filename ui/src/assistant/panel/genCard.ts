// The steps of a picture card: the model, then its shape, size and quality
// where it offers them; each pick stored in the card itself, so that the
// choice survives a restart. The press runs the registered generation.
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { appStore } from "../../core/store";
import { addCostEntry, appendMessage, sectionOf, updateAssistant, updateMessage, type Ask, type Choice, type GenModelChoice } from "../chats";
import type { GenOutcome, GenRunner } from "../genRunner";
import { earlierGeneration, subKey, type Generation } from "../paid";
import { fmtQnt } from "../paidMoney";
import { spendAdd, spendBegin, spendTake } from "../spend";
import { rememberGenChoice } from "../tools/genChoice";
import { busyBegin, busyCancel, busyEnd, busyStale, isBusy } from "../gen/progress";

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

/** What the card shows: proposed until pressed, then its run's end. */
export function genState(askDone: string | undefined, running: boolean): "proposed" | "running" | "done" | "failed" | "cancelled" {
  if (askDone === undefined || askDone === "skip" || askDone === "auto") return "proposed";
  if (running) return "running";
  if (askDone === "failed" || askDone === "cancelled") return askDone;
  return "done";
}

const settle = (chatId: string, msgId: string, askDone: "done" | "failed" | "cancelled") =>
  updateAssistant((s) => updateMessage(s, chatId, msgId, { askDone }, Date.now()));

/** The card's run ends as cancelled; its jobs are aborted and a late answer is dropped by its token. */
export async function cancelGen(chatId: string, msgId: string, ask: GenAsk, abort: (job: string, count: number) => Promise<void>): Promise<void> {
  if (!isBusy(msgId)) return;
  const job = busyCancel(msgId);
  spendTake();
  settle(chatId, msgId, "cancelled");
  note(chatId, { text: t("gen.card.cancelled"), err: true });
  await abort(job, ask.count).catch(() => undefined);
}

/** Runs the card's pictures: the counting note, then the picture with its spend, or the failure. */
export async function runGen(chatId: string, msgId: string, ask: GenAsk, run: GenRunner): Promise<void> {
  const choice = { model: ask.model, shape: ask.shape, size: ask.size, quality: ask.quality };
  const job = `gen:${msgId}`;
  const token = busyBegin(msgId, job);
  updateAssistant((s) => updateMessage(s, chatId, msgId, { askDone: "run" }, Date.now()));
  spendBegin(chatId);
  note(chatId, { text: t("card.gen_counting", { v0: labelsOf(ask, chosenModel(ask)?.label ?? ask.model) }) });
  const out = await run({ chatId, prompt: ask.prompt, choice, count: ask.count, job }).catch((e: unknown): GenOutcome => ({ ok: false, error: messageOf(e) }));
  // A cancelled run's answer changes nothing.
  if (busyStale(msgId, token)) return;
  busyEnd(msgId, token);
  if (!out.ok) {
    spendTake();
    settle(chatId, msgId, "failed");
    note(chatId, { text: t("turn.tool_failed", { v0: out.error || t("card.gen_failed") }), err: true });
    return;
  }
  // Later pictures of this chat start from what the user pressed here.
  rememberGenChoice(chatId, choice);
  if (out.spend) spendAdd(out.spend.kopecks, { free: out.spend.free, tokens: out.spend.tokens, tokensIn: out.spend.tokensIn, tokensOut: out.spend.tokensOut });
  const spend = spendTake();
  const paid = spend && !spend.free ? ` · ${fmtQnt(spend.tokens ?? 0)}` : "";
  settle(chatId, msgId, "done");
  const pics = out.pics && out.pics.length ? out.pics : [out.pic];
  let after = null;
  for (const [i, pic] of pics.entries()) {
    const text = i === 0 ? t("card.gen_done", { v0: labelsOf(ask, out.provider), v1: paid }) : "";
    after = note(chatId, { text, pic }) ?? after;
  }
  if (out.failed) note(chatId, { text: t("turn.tool_failed", { v0: out.failed }), err: true });
  if (after && spend && !spend.free) updateAssistant((s) => addCostEntry(s, chatId, "gen", spend));
}

/**
 * Cards pressed in an earlier page life whose paid jobs the native side still
 * waits for: those jobs are claimed (never paid again), kept and shown on the
 * card. Answers how many cards were taken up.
 */
export async function resumeCards(run: GenRunner, find: (job: string) => Promise<Generation | null> = earlierGeneration): Promise<number> {
  let taken = 0;
  for (const chat of sectionOf(appStore.getState().data).chats) {
    for (const msg of chat.msgs) {
      const ask = msg.ask;
      if (ask?.kind !== "gen" || msg.askDone !== "run" || isBusy(msg.id)) continue;
      const job = `gen:${msg.id}`;
      const jobs = ask.count > 1 ? Array.from({ length: ask.count }, (_, i) => subKey(job, i)) : [job];
      const resume = (await Promise.all(jobs.map((j) => find(j).catch(() => null)))).filter((g): g is Generation => g !== null);
      if (resume.length === 0 || isBusy(msg.id)) continue;
      taken += 1;
      void runGen(chat.id, msg.id, ask, (args) => run({ ...args, resume }));
    }
  }
  return taken;
}
