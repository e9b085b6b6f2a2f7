// The composer's status texts: what the chat has cost so far, by the
// amounts the service named, and how full the model's context is.
import { currentLanguage, t } from "../../core/texts";
import { ledgerTotal, type Ledger } from "../chats";
import { fmtQnt, NO_FIGURE } from "../paidMoney";
import type { Budget } from "../prompt";

/** Null when the chat has no spend to speak of. */
export function costText(l: Ledger): string | null {
  const total = ledgerTotal(l);
  if (total === 0 && !l.unknown && l.free === 0 && l.gaps === 0) return null;
  if (l.unknown) return total > 0 ? t("panel.cost_from", { v0: fmtQnt(total) }) : t("panel.cost", { v0: NO_FIGURE });
  return t("panel.cost", { v0: fmtQnt(total) });
}

export function costTip(l: Ledger): string {
  const lines = [t("panel.cost_tip")];
  const buckets = [["msgs", "panel.cost_msgs"], ["gen", "panel.cost_gen"], ["stt", "panel.cost_stt"], ["talk", "panel.cost_talk"]] as const;
  for (const [bucket, key] of buckets) if (l[bucket] > 0) lines.push(t(key, { v0: fmtQnt(l[bucket]) }));
  if (l.free > 0) lines.push(t("panel.cost_free", { v0: l.free }));
  if (l.gaps > 0) lines.push(t("panel.cost_gaps", { v0: l.gaps }));
  if (l.unknown) lines.push(t("panel.cost_unknown"));
  return lines.join("\n");
}

/** Thousands of tokens: one decimal below a thousand, whole above. */
export function thousands(n: number, lang = currentLanguage()): string {
  const digits = n < 1000 ? 1 : 0;
  return new Intl.NumberFormat(lang, { maximumFractionDigits: digits, minimumFractionDigits: 0 }).format(digits ? Math.round(n / 100) / 10 : Math.round(n / 1000));
}

/** Null when the model's limit is unknown. */
export function meterText(b: Budget, lang = currentLanguage()): string | null {
  if (b.limit === null) return null;
  return t("panel.ctx", { v0: thousands(b.tokens, lang), v1: thousands(b.limit, lang) });
}

export function meterTip(b: Budget, modelLabel: string, lang = currentLanguage()): string {
  if (b.limit === null) return "";
  const n = new Intl.NumberFormat(lang);
  const head = t(b.approx ? "panel.ctx_tip_approx" : "panel.ctx_tip", { v0: n.format(b.tokens), v1: n.format(b.limit), v2: modelLabel });
  return b.foldAt === null ? head : `${head}\n${t("panel.ctx_fold", { v0: n.format(b.foldAt) })}`;
}
