// What the two floating job cards show, worked out apart from their views.
import { t } from "../../core/texts";

export interface InstallItem {
  id: string;
  label: string;
  done: number;
  total: number;
  finished: boolean;
  error?: string | null;
  file?: string | null;
  /** 0..1 of the current file, when known. */
  ratio?: number | null;
}

export type Dot = "danger" | "amber" | "ok";

export interface InstallPill {
  dot: Dot;
  text: string;
  tip: string;
}

const failed = (i: InstallItem) => typeof i.error === "string" && i.error !== "";
const running = (i: InstallItem) => !i.finished && !failed(i);

// Files done plus the share of the one being fetched: a model of one large
// file moves before its end.
const doneShare = (i: InstallItem): number => {
  const done = Math.max(0, i.done);
  const part = typeof i.ratio === "number" && i.ratio > 0 && done < i.total ? Math.min(1, i.ratio) : 0;
  return Math.min(i.total, done + part);
};

export function installPill(items: readonly InstallItem[]): InstallPill {
  const anyFailed = items.some(failed);
  const anyRunning = items.some(running);
  const dot: Dot = anyFailed ? "danger" : anyRunning ? "amber" : "ok";
  const tip = t(anyRunning ? "model.install.show.tip" : "model.install.show");
  if (anyRunning) {
    const total = items.reduce((s, i) => s + (i.total > 0 ? i.total : 0), 0);
    if (total <= 0) return { dot, text: t("model.installing_lc"), tip };
    const done = items.reduce((s, i) => s + (i.total > 0 ? doneShare(i) : 0), 0);
    return { dot, text: t("model.installing_pct", { v0: Math.round((done / total) * 100) }), tip };
  }
  return { dot, text: t(anyFailed ? "common.failed" : "common.done_lc"), tip };
}

/** Programs the program itself needs get their own heading. */
export function installTitle(items: readonly InstallItem[]): string {
  const tools = items.length > 0 && items.every((i) => i.id === "ffmpeg" || i.id === "llama");
  return t(tools ? "tool.install.title" : "model.install.title");
}

export function installItemState(item: InstallItem): string {
  if (failed(item)) return t("common.failed");
  if (item.finished) return t("common.done_lc");
  if (!(item.total > 0)) return t("common.in_progress_lc");
  return `${Math.round((doneShare(item) / item.total) * 100)}%`;
}

/** Width of an unfinished item's bar, in percent; a sliver while the size is unknown. */
export function installBarWidth(item: InstallItem): number {
  if (!(item.total > 0)) return 12;
  return Math.min(100, Math.max(0, (doneShare(item) / item.total) * 100));
}

export function renderPercent(ratio: number): number {
  const r = Number.isFinite(ratio) ? Math.min(1, Math.max(0, ratio)) : 0;
  return Math.round(r * 100);
}
