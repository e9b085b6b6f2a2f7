// The texts the model reads besides the conversation: the system text, the
// facts of this turn (added to the last user message, never stored), and
// the folding of a long chat's start into one summary, with the context
// estimate the panel shows as a meter.
import { hasText, t } from "../core/texts";
import { cutText, historyTokens, textTokens, type Attachment, type Chat } from "./chats";
import type { AssistantContext } from "./context";

export type Tone = "standard" | "snarky";

export interface PromptMessage {
  role: "user" | "assistant";
  text: string;
  files?: Attachment[];
}

const keys = (prefix: string, from: number, to: number): string[] =>
  Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`);
const lines = (list: readonly string[]): string => list.map((k) => t(k)).join("\n");

const AREA_LINES = ["manage", "notes", "canvas", "edit", "review"] as const;

function appDescription(): string {
  const app = t("app.name");
  return [
    t("sys.app", { v0: app }),
    ...AREA_LINES.map((a) => `- «${t(`area.${a}`)}» — ${t(`sys.area.${a}`)}.`),
    ...["sys.shared_data", "sys.settings", "sys.in_place", "sys.features", "sys.autosave"].map((k) => t(k)),
  ].join("\n");
}

const SNARKY_SECTIONS: readonly (readonly string[])[] = [
  ["sys.snarky.head", "sys.snarky.who"],
  ["sys.snarky.jokes", ...keys("sys.snarky.jokes", 1, 3)],
  ["sys.snarky.never", ...keys("sys.snarky.never", 1, 3)],
  ["sys.snarky.off", ...keys("sys.snarky.off", 1, 5)],
  ["sys.snarky.measure"],
  ["sys.snarky.sound", "sys.snarky.q1", "sys.snarky.a1", "sys.snarky.q2", "sys.snarky.a2", "sys.snarky.q3", "sys.snarky.a3"],
];

export function systemText({ hasTools, tone = "standard" }: { hasTools: boolean; tone?: Tone | string | null }): string {
  const parts = [
    t("sys.name", { v0: t("ai.name"), v1: t("app.name") }),
    t("sys.general"),
    t("sys.no_refuse"),
    t("sys.language"),
    keys("sys.md", 1, 5).map((k) => t(k)).join(" "),
    t("sys.no_raw"),
    t("sys.html"),
    t("sys.mentions"),
    appDescription(),
    lines(["sys.besides", ...keys("sys.besides", 1, 7)]),
  ];
  if (hasTools) {
    parts.push(
      lines(["sys.tool_rules", ...keys("sys.tool_rules", 1, 6)]),
      lines(["sys.tools.args", ...keys("sys.tools.args", 1, 3)]),
      lines(["sys.tools.do", ...keys("sys.tools.do", 1, 3)]),
    );
  } else {
    parts.push(t("sys.no_tools"));
  }
  if (tone === "snarky") parts.push(SNARKY_SECTIONS.map(lines).join("\n\n"));
  return parts.join("\n\n");
}

export interface DormantTool {
  what: string;
  need: string;
}

export interface MappedTool {
  name: string;
  /** The label of the tool's group; tools without one go under "Прочее". */
  group?: string;
}

export function areaName(id: string): string {
  if (hasText(`area.${id}`)) return t(`area.${id}`);
  return id === "three" ? "3D" : id;
}

function screenLines(ctx: Readonly<AssistantContext>): string {
  const seen: string[] = [];
  if (ctx.area) seen.push(t("sys.turn.area", { v0: areaName(ctx.area) }));
  if (ctx.noteTitle) seen.push(t("sys.turn.note", { v0: ctx.noteTitle }));
  if (ctx.canvasName) seen.push(t("sys.turn.canvas", { v0: ctx.canvasName }));
  if (ctx.clipName) seen.push(t("sys.turn.clip", { v0: ctx.clipName }));
  return seen.length ? `${t("sys.turn.screen")}\n${seen.map((l) => `- ${l}`).join("\n")}` : "";
}

function toolMap(tools: readonly MappedTool[]): string {
  const groups = new Map<string, string[]>();
  for (const tool of tools) {
    const group = tool.group || t("sys.turn.other_tools");
    groups.set(group, [...(groups.get(group) ?? []), tool.name]);
  }
  return [t("sys.turn.tools"), ...[...groups].map(([group, names]) => `- ${group}: ${names.join(", ")};`)].join("\n");
}

export function turnBlock({
  date,
  ctx = {},
  dormant = [],
  memory = "",
  tools = [],
}: {
  date: string;
  ctx?: Readonly<AssistantContext>;
  dormant?: readonly DormantTool[];
  memory?: string;
  tools?: readonly MappedTool[];
}): string {
  const parts: string[] = [];
  if (date) parts.push(t("sys.turn.today", { v0: date }));
  const screen = screenLines(ctx);
  if (screen) parts.push(screen);
  if (dormant.length)
    parts.push([t("sys.turn.dormant"), ...dormant.map((d) => `- ${d.what} — ${d.need};`), t("sys.turn.dormant_end")].join("\n"));
  if (tools.length) parts.push(toolMap(tools));
  if (memory) parts.push(memory);
  return parts.length ? `${t("sys.turn.head")}\n\n${parts.join("\n\n")}` : "";
}

/** The history with the block after the text of its last user message. */
export function appendToLastUser<M extends { role: string; text: string }>(history: readonly M[], block: string): M[] {
  const out = [...history];
  if (!block) return out;
  for (let i = out.length - 1; i >= 0; i -= 1) {
    if (out[i]!.role !== "user") continue;
    out[i] = { ...out[i]!, text: out[i]!.text ? `${out[i]!.text}\n\n${block}` : block };
    break;
  }
  return out;
}

export const FOLD_KEEP = 6;

export interface Fold {
  upto: number;
  text: string;
}

const collapsed = (text: string): string => text.replace(/\s+/g, " ").trim();

/** The summary of a long history's start, keeping its last `keep` messages; null when too short. */
export function foldFor(history: readonly PromptMessage[], { digest = "", keep = FOLD_KEEP }: { digest?: string; keep?: number } = {}): Fold | null {
  const upto = history.length - Math.max(2, keep);
  if (upto < 2) return null;
  const folded = history.slice(0, upto);
  const parts = [t("sys.fold.head", { v0: upto })];
  if (digest.trim()) {
    parts.push(digest.trim());
  } else {
    const said = folded
      .map((m) => ({ who: t(m.role === "user" ? "sys.fold.user" : "sys.fold.assistant"), text: cutText(collapsed(m.text), 200).trimEnd() }))
      .filter((l) => l.text.length > 4)
      .map((l) => `${l.who}: ${l.text}`);
    if (said.length) parts.push(said.join("\n"));
  }
  const pictures = folded.reduce((n, m) => n + (m.files?.length ?? 0), 0);
  if (pictures > 0) parts.push(t("sys.fold.pictures", { v0: pictures }));
  return { upto, text: parts.join("\n\n") };
}

/** The history as sent: the fold's summary in place of the messages it covers. */
export function applyFold<M extends PromptMessage>(history: readonly M[], fold: Fold | null | undefined): (M | PromptMessage)[] {
  if (!fold || !fold.text || fold.upto <= 0 || fold.upto >= history.length) return [...history];
  return [{ role: "user", text: fold.text }, ...history.slice(fold.upto)];
}

/** Above this estimate a turn folds the history: three quarters of the limit with prompt caching, else half. */
export const foldThreshold = (limit: number, promptCache: boolean): number => Math.floor(limit * (promptCache ? 0.75 : 0.5));

export interface Budget {
  tokens: number;
  limit: number | null;
  share: number;
  approx: boolean;
  level: "hot" | "warn" | "calm";
  foldAt: number | null;
  hint: boolean;
}

/**
 * The context the next turn would take: the estimate of the folded history
 * and the system text, or, larger, the size the model reported for the
 * last turn plus the estimate of what came after it.
 */
export function budget({
  msgs,
  fold,
  model,
  fallback,
  system,
  used,
}: {
  msgs: readonly PromptMessage[];
  fold?: Chat["fold"] | null;
  model?: { contextLimit?: number; promptCache?: boolean } | null;
  fallback?: number | null;
  system: string;
  used?: Chat["ctxUsed"] | null;
}): Budget {
  const history = msgs.filter((m) => m.role === "user" || m.role === "assistant");
  const own = model?.contextLimit && model.contextLimit > 0 ? model.contextLimit : (fallback ?? 0);
  const limit = own > 0 ? own : null;
  let tokens = historyTokens(applyFold(history, fold)) + textTokens(system);
  let approx = true;
  if (used && used.tokens > 0 && used.n > 0 && used.n <= history.length && (!fold || fold.at <= used.at)) {
    const after = history.slice(used.n);
    const reported = used.tokens + historyTokens(after);
    if (reported >= tokens) {
      tokens = reported;
      approx = after.length > 0;
    }
  }
  tokens = Math.round(tokens);
  if (limit === null) return { tokens, limit, share: 0, approx, level: "calm", foldAt: null, hint: false };
  const share = tokens / limit;
  const foldAt = foldThreshold(limit, model?.promptCache === true);
  return {
    tokens,
    limit,
    share,
    approx,
    level: share > 0.9 ? "hot" : share >= 0.7 ? "warn" : "calm",
    foldAt,
    hint: share >= 0.8 || tokens >= foldAt * 0.8,
  };
}

/** The instruction of the request that picks facts for the memory. */
export const factsPrompt = (): string => lines(["sys.facts", "sys.facts1", "sys.rules", ...keys("sys.facts", 2, 6)]);

/** The instruction of the request that takes a chat's theses. */
export const digestPrompt = (): string => lines(["sys.digest", "sys.rules", ...keys("sys.digest", 1, 8)]);
