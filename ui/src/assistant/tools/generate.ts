// The picture tool: it never starts a paid run. It proposes a card with the
// model, shape, size and quality, and the user's press starts the count.
// What the call names wins; what it leaves out comes from the choice this
// chat remembers (or the global default, whichever is newer).
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { t } from "../../core/texts";
import type { GenModelChoice } from "../chats";
import { current } from "../context";
import type { GenChoice } from "../genRunner";
import type { ToolDef } from "../tools";
import { fail, trimmed } from "./lookup";
import { b, liveTexts, n, s, schema } from "./schema";
import { turnChatId } from "./turnState";
import { forgetGenChoice, rememberedChoice, type Remembered } from "./genChoice";

export { forgetGenChoice, rememberGenChoice } from "./genChoice";

/** The cloud picture models the generation area offers. */
export interface GenCatalogue {
  models(): GenModelChoice[];
}

export type GenStepName = "model" | "shape" | "size" | "quality";

function genCatalogue(): GenCatalogue | null {
  const gen = current().gen as Partial<GenCatalogue> | undefined;
  return gen && typeof gen.models === "function" ? (gen as GenCatalogue) : null;
}

const cloudModels = (): GenModelChoice[] => {
  try {
    return genCatalogue()?.models() ?? [];
  } catch {
    return [];
  }
};

/** The steps the card still asks for, in order. */
export function missingSteps(models: readonly GenModelChoice[], choice: GenChoice): GenStepName[] {
  const model = models.find((m) => m.id === choice.model);
  if (!model) return ["model"];
  const out: GenStepName[] = [];
  if (!model.shapes.some((x) => x.id === choice.shape)) out.push("shape");
  if (model.sizes.length > 1 && !model.sizes.some((x) => x.id === choice.size)) out.push("size");
  if (model.qualities.length > 0 && !model.qualities.some((x) => x.id === choice.quality)) out.push("quality");
  return out;
}

function storedChoice(chatId: string | null): Remembered | null {
  const chat = chatId ? rememberedChoice(chatId) : null;
  const raw = (appStore.getState().data?.settings as Rec | undefined)?.genDefault as Rec | undefined;
  const global: Remembered | null =
    raw && typeof raw === "object"
      ? { model: trimmed(raw.model), shape: trimmed(raw.shape), size: trimmed(raw.size), quality: trimmed(raw.quality), at: typeof raw.at === "number" ? raw.at : 0 }
      : null;
  if (!chat) return global;
  if (!global) return chat;
  return global.at > chat.at ? global : chat;
}

/** The call's own values first, then the remembered ones. */
export function effectiveChoice(args: Rec, stored: Partial<GenChoice> | null): GenChoice {
  const pick = (k: keyof GenChoice) => trimmed(args[k]) || (stored?.[k] ?? "");
  return { model: pick("model"), shape: pick("shape"), size: pick("size"), quality: pick("quality") };
}

const countOf = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? Math.min(8, Math.max(1, Math.trunc(v))) : 1);

function propose(args: Rec) {
  const prompt = trimmed(args.prompt);
  if (prompt === "") return fail(t("tool.err.no_prompt"));
  const chatId = turnChatId();
  if (args.forget === true && chatId) forgetGenChoice(chatId);
  const models = cloudModels();
  const choice = effectiveChoice(args, args.forget === true ? null : storedChoice(chatId));
  const missing = missingSteps(models, choice);
  const say = [
    t("tool.gen.say1"),
    missing.length ? t("tool.gen.say_steps", { v0: missing.map((m) => t(`tool.gen.step.${m}`)).join(", ") }) : t("tool.gen.say_press"),
    t("tool.gen.say3"),
    t("tool.gen.say4"),
    t("tool.gen.say5"),
    t("tool.gen.say6"),
  ].join(" ");
  return {
    ok: false,
    done: false,
    needChoice: true,
    error: missing.length ? t("tool.gen.err_missing") : t("tool.gen.err_press"),
    ask: { kind: "gen", prompt, models, ...choice, count: countOf(args.count) },
    say,
  };
}

function modelLine(m: GenModelChoice): string {
  const ids = (list: { id: string }[]) => list.map((x) => x.id).join(", ");
  const parts = [t("tool.gen.shapes", { v0: ids(m.shapes) })];
  if (m.sizes.length > 1) parts.push(t("tool.gen.sizes", { v0: ids(m.sizes) }));
  if (m.qualities.length) parts.push(t("tool.gen.qualities", { v0: ids(m.qualities) }));
  return `• ${m.id} — «${m.label}». ${parts.join("; ")}`;
}

const RULES = 27;

function description(models: readonly GenModelChoice[]): string {
  const rules: string[] = [];
  for (let i = 1; i <= RULES; i += 1) {
    rules.push(t(`tool.gen.r${i}`));
    if (i === 4) rules.push("quality high.\n");
  }
  return [t("tool.gen.desc"), ...models.map(modelLine), `\n${t("tool.gen.rules")}`, rules.join(" ")].join("\n");
}

export function generateTool(): ToolDef {
  // The model list is part of the texts: built afresh whenever the tool is offered.
  return liveTexts({ name: "generate_image", description: "", available: () => cloudModels().length > 0, run: propose }, {
    group: () => t("tool.group.gen"),
    title: () => t("tool.generate_image.title"),
    description: () => description(cloudModels()),
    whenOff: () => ({ what: t("tool.gen.what"), need: t("tool.gen.need") }),
    parameters: () =>
      schema({
        prompt: s("tool.arg.gen_prompt"),
        model: s(cloudModels().map((m) => m.id).join(" | ")),
        shape: s("tool.arg.gen_shape"),
        size: s("tool.arg.gen_size"),
        quality: s("tool.arg.gen_quality"),
        count: n("tool.arg.gen_count"),
        enhance: b("tool.arg.gen_enhance"),
        forget: b("tool.arg.gen_forget"),
      }, ["prompt"]),
  });
}
