// The problem report's texts: the short digest that fits one chat message
// and the full report saved as a file, from the diagnostic snapshot, the
// network report and the graphics block.
import { buildDiag, formatEntry } from "../../core/actionlog";
import { netApi, type ActionEntry } from "../../core/native/shell";
import { graphicsReport } from "./graphicsReport";

export type DiagObject = Partial<Record<string, unknown>> & { actions?: unknown; context?: unknown };

export interface ReportInputs {
  net: string;
  diag: DiagObject;
  graphics: string;
  renderer: string;
}

const DIGEST_MAX = 4000;
const DIGEST_ACTIONS = 30;

const actionsOf = (diag: DiagObject): ActionEntry[] => (Array.isArray(diag.actions) ? (diag.actions as ActionEntry[]) : []);
const valueOf = (v: unknown): string => (v === undefined || v === null || v === "" ? "—" : String(v));

function headLines(diag: DiagObject, gpuFallback: string, now: Date): string[] {
  const actions = actionsOf(diag);
  let failure: ActionEntry | undefined;
  for (let i = actions.length - 1; i >= 0 && !failure; i--) if (actions[i]!.kind === "error" || actions[i]!.ok === false) failure = actions[i];
  const gpu = diag.gpu !== undefined && diag.gpu !== null && diag.gpu !== "" ? diag.gpu : gpuFallback;
  return [
    "QN Veduzade — отчёт (кратко)",
    `версия: ${valueOf(diag.app_version)}`,
    `система: ${valueOf(diag.os)}`,
    `видеокарта: ${valueOf(gpu)}`,
    `время: ${now.toISOString()}`,
    `последняя ошибка: ${failure ? formatEntry(failure) : "нет"}`,
    "",
  ];
}

export interface DigestOptions {
  gpuFallback?: string;
  max?: number;
  now?: Date;
}

/** The short report: head, the newest actions that fit, the hint to the full report; at most `max` UTF-16 units. */
export function reportDigest(diag: DiagObject, options: DigestOptions = {}): string {
  const max = options.max ?? DIGEST_MAX;
  const head = headLines(diag, options.gpuFallback ?? "", options.now ?? new Date());
  const lines = actionsOf(diag).slice(-DIGEST_ACTIONS).map((a) => `  ${formatEntry(a)}`);
  const build = () => [...head, `последние действия (${lines.length}):`, ...lines, "", "Полный отчёт — кнопкой «Сохранить отчёт в файл»."].join("\n");
  let text = build();
  while (text.length > max && lines.length > 0) {
    lines.shift();
    text = build();
  }
  return text.length > max ? text.slice(0, max) : text;
}

/** The full report; it ends with a line feed. */
export function fullReport({ net, graphics, diag, renderer, now }: Omit<ReportInputs, "renderer"> & { renderer: string; now: Date }): string {
  const head = headLines(diag, renderer, now).slice(0, 6);
  const context = diag.context !== null && typeof diag.context === "object" ? Object.entries(diag.context as Record<string, unknown>) : [];
  const actions = actionsOf(diag);
  return [
    ...head,
    "",
    net.trimEnd(),
    graphics.trimEnd(),
    "",
    "обстановка:",
    ...(context.length > 0 ? context.map(([k, v]) => `  ${k}: ${String(v)}`) : ["  —"]),
    "",
    `последние действия (${actions.length}):`,
    ...actions.map((a) => `  ${formatEntry(a)}`),
    "",
  ].join("\n");
}

/** The rest of the first line that begins with one of the prefixes, or "". */
export function lineAfter(text: string, ...prefixes: string[]): string {
  const lines = text.split(/\r?\n/);
  for (const prefix of prefixes) {
    const found = lines.find((l) => l.startsWith(prefix));
    if (found !== undefined) return found.slice(prefix.length);
  }
  return "";
}

export interface ReportSources {
  net(): Promise<unknown>;
  diag(): Promise<unknown>;
  graphics(systemName: string): Promise<string>;
}

const liveSources: ReportSources = { net: netApi.report, diag: buildDiag, graphics: graphicsReport };

/** Everything the report texts need; a failing part is left empty. */
export async function collectReportInputs(sources: ReportSources = liveSources): Promise<ReportInputs> {
  const [netRaw, diagRaw] = await Promise.all([sources.net().catch(() => ""), sources.diag().catch(() => ({}))]);
  const net = typeof netRaw === "string" ? netRaw : "";
  const diag = diagRaw !== null && typeof diagRaw === "object" ? (diagRaw as DiagObject) : {};
  const graphics = await sources.graphics(lineAfter(net, "система: ", "system: ")).catch(() => "");
  return { net, diag, graphics, renderer: lineAfter(graphics, "UNMASKED_RENDERER_WEBGL: ") };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "qn-designer-report-YYYY-MM-DD-HHMM.txt" in local time. */
export function reportFileName(at: Date = new Date()): string {
  return `qn-designer-report-${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}-${two(at.getHours())}${two(at.getMinutes())}.txt`;
}
