// Export of the work as a folder: the management as a hub document, and the
// work files (or every file) of each task folder under "projects/", with a
// marker while the copy runs and a list of what failed after it.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { exportsApi, type ExportCopyItem, type ExportCopyReport, type ExportProgress } from "../../core/native/exports";
import { joinRel } from "../../core/units/mediaHeal";
import { normalizeAreas } from "../../core/units/unitRule";
import { translate } from "../../core/texts";
import { mendDeviceName } from "../cleanFileName";
import { followJob, newJobId } from "./exportProgress";

export type ExportLevel = "manage" | "saves";

export const EXPORT_MARKER = "ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt";
export const EXPORT_FAILED_LIST = "не-скопировано.txt";
export const HUB_FILE = "hub.qnhub";
export const MANIFEST_FILE = "export.json";
export const WORK_FILE_ESTIMATE = 65_536;
export const SPACE_MARGIN = 1.05;

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const CRLF = "\r\n";

// Control characters and the ones no Windows name takes become a blank.
const UNSAFE = /[\\/:*?"<>|\u0000-\u001f\u007f-\u009f]/g;

/** A task's folder name inside "projects/", before it is made unique. */
export function exportFolderName(name: string): string {
  let s = name.replace(UNSAFE, " ").replace(/\s+/g, " ").trim();
  s = [...s].slice(0, 80).join("").replace(/[. ]+$/, "");
  if (s === "") return "Проект";
  return mendDeviceName(s);
}

/** Makes each name unique among the ones before it, ignoring case. */
export function uniqueNames(names: readonly string[], now: () => number = Date.now): string[] {
  const taken = new Set<string>();
  return names.map((name) => {
    let out = name;
    if (taken.has(out.toLowerCase())) {
      let n = 2;
      while (n < 10000 && taken.has(`${name} (${n})`.toLowerCase())) n += 1;
      out = n < 10000 ? `${name} (${n})` : `${name} (${now()})`;
    }
    taken.add(out.toLowerCase());
    return out;
  });
}

const lines = (rows: readonly string[]): string => rows.map((r) => r + CRLF).join("");

export function markerText(at: string): string {
  return lines([
    "ЭКСПОРТ НЕ ЗАВЕРШЁН",
    "",
    `Начат: ${at}`,
    "",
    "Этот файл лежит здесь, пока копирование идёт, и убирается, когда оно удачно кончилось. Он есть — значит папка неполная: часть файлов не скопировалась, и принимать её как целую нельзя.",
    "",
    "Что делать: запустите вывоз в эту же папку ещё раз. Уже скопированное копироваться не будет.",
    "",
  ]);
}

export function failedListText(at: string, failed: readonly { src: string; why: string }[]): string {
  return lines([
    "НЕ СКОПИРОВАЛОСЬ",
    "",
    `Вывоз от ${at}`,
    `Файлов: ${failed.length}`,
    "",
    ...failed.map((f) => `${f.src}${CRLF}    ${f.why}`),
    "",
    "Остальное скопировано. Повторный вывоз в эту же папку попробует их снова.",
    "",
  ]);
}

/** A work file of a task folder: directly in it, "project.qnd" or a ".qnd" or ".qnproject" file. */
export const isSaveFile = (rel: string): boolean => !rel.includes("/") && /(^project\.qnd$|\.qnd$|\.qnproject$)/i.test(rel);
const collected = (rel: string): boolean => !/^(cache|\.qn)\//i.test(rel);
export const exportedFile = (rel: string, collect: boolean): boolean => (collect ? collected(rel) : isSaveFile(rel));

export interface ExportFolder {
  task: Rec;
  folder: string;
  from: string;
}

export interface ExportPlan {
  level: ExportLevel;
  collect: boolean;
  folders: ExportFolder[];
  hub: Rec;
  manifest: Rec;
}

/** The tasks of the export: the task work units; those with a folder are exported. */
const exportTasks = (doc: KestrixDocument): Rec[] => doc.units;
const folderOf = (task: Rec): string => text(task.root);

const HUB_AREA_ORDER = ["notes", "canvas", "edit", "review", "three"] as const;

function switchedOnAreas(task: Rec): string[] {
  const on = normalizeAreas(task.areas);
  return HUB_AREA_ORDER.filter((a) => on[a]);
}

export function planExport(doc: KestrixDocument, opts: { level: ExportLevel; collect: boolean; at: string; app: string }): ExportPlan {
  const collect = opts.level === "saves" && opts.collect;
  const withFolder = exportTasks(doc).filter((task) => folderOf(task) !== "");
  const names = uniqueNames(withFolder.map((task) => exportFolderName(text(task.name))));
  const folders = withFolder.map((task, i) => ({ task, folder: names[i]!, from: folderOf(task) }));
  const refs = folders.map(({ task, folder, from }) => ({
    id: task.id,
    name: text(task.name) || "Без имени",
    path: opts.level === "manage" ? from : `projects/${folder}`,
    at: task.at ?? null,
    openedAt: task.editedAt ?? task.at ?? null,
    areas: switchedOnAreas(task),
    ask: null,
  }));
  const hub = {
    v: 1,
    kind: "qn-hub",
    id: uid(),
    at: opts.at,
    editedAt: opts.at,
    refs,
    manage: {
      projects: doc.projects,
      tasks: doc.tasks,
      notes: doc.notes,
      archive: doc.archive,
      people: doc.people,
      frames: doc.frames,
      ghosts: doc.ghosts,
    },
    layout: {},
  };
  const manifest = {
    v: 1,
    kind: "qn-export",
    at: opts.at,
    app: opts.app,
    level: opts.level,
    collect,
    projects: folders.map(({ task, folder, from }) => ({ id: task.id, name: text(task.name), folder, from })),
    skipped: exportTasks(doc)
      .filter((task) => folderOf(task) === "")
      .map((task) => ({ id: task.id, name: text(task.name) })),
  };
  return { level: opts.level, collect, folders: opts.level === "manage" ? [] : folders, hub, manifest };
}

export interface ExportWeight {
  plan: ExportPlan;
  tasks: number;
  withFolder: number;
  files: number;
  bytes: number;
  missing: string[];
  free: number | null;
  enough: boolean;
}

const listOrEmpty = (dir: string): Promise<string[]> => exportsApi.list(dir).catch(() => []);

/** Whether the free space holds the bytes with the margin; an unknown free space counts as enough. */
export const spaceEnough = (free: number | null, bytes: number): boolean => free === null || free >= SPACE_MARGIN * bytes;

export async function weighExport(doc: KestrixDocument, opts: { level: ExportLevel; collect: boolean; root: string }): Promise<ExportWeight> {
  const plan = planExport(doc, { ...opts, at: "", app: "" });
  const tasks = exportTasks(doc).length;
  let files = 0;
  let bytes = 0;
  let missing: string[] = [];
  if (plan.level === "saves" && plan.collect) {
    const w = await exportsApi.exportWeigh(plan.folders.map((f) => f.from)).catch(() => ({ files: 0, bytes: 0, missing: [] as string[] }));
    ({ files, bytes, missing } = w);
  } else if (plan.level === "saves") {
    for (const f of plan.folders) {
      const listed = await listOrEmpty(f.from);
      if (listed.length === 0) missing.push(f.from);
      files += listed.filter(isSaveFile).length;
    }
    bytes = files * WORK_FILE_ESTIMATE;
  }
  const free = await exportsApi.diskFree(opts.root).catch(() => null);
  return { plan, tasks, withFolder: opts.level === "manage" ? tasks : plan.folders.length, files, bytes, missing, free: free ?? null, enough: spaceEnough(free ?? null, bytes) };
}

const pretty = (v: unknown): string => JSON.stringify(v, null, 2);

export interface ExportOutcome extends ExportCopyReport {
  at: string;
  manifest: Rec;
  items: number;
}

export interface ExportRun {
  job: string;
  promise: Promise<ExportOutcome>;
}

/** The copy items of the planned folders: every listed file that the level takes. */
export async function exportItems(plan: ExportPlan, root: string): Promise<ExportCopyItem[]> {
  const items: ExportCopyItem[] = [];
  for (const f of plan.folders) {
    for (const rel of await listOrEmpty(f.from)) {
      if (!exportedFile(rel, plan.collect)) continue;
      items.push({ src: joinRel(f.from, rel), dst: joinRel(root, `projects/${f.folder}/${rel}`) });
    }
  }
  return items;
}

const NOTHING_COPIED: ExportCopyReport = { copied: 0, skipped: 0, bytes: 0, failed: [], cancelled: false };

export function runExport(
  doc: KestrixDocument,
  opts: { level: ExportLevel; collect: boolean; root: string; app: string; onStep?: (p: ExportProgress) => void },
): ExportRun {
  const job = newJobId("export");
  const promise = (async (): Promise<ExportOutcome> => {
    const at = new Date().toISOString();
    const plan = planExport(doc, { level: opts.level, collect: opts.collect, at, app: opts.app });
    const { root } = opts;
    await exportsApi.write(root, EXPORT_MARKER, markerText(at));
    await exportsApi.unlink(root, EXPORT_FAILED_LIST).catch(() => undefined);
    await exportsApi.write(root, HUB_FILE, pretty(plan.hub));
    await exportsApi.write(root, MANIFEST_FILE, pretty(plan.manifest));
    const items = await exportItems(plan, root);
    let report = NOTHING_COPIED;
    if (items.length > 0) {
      const stop = await followJob(job, (p) => opts.onStep?.(p));
      try {
        report = await exportsApi.copy(job, items);
      } finally {
        stop();
      }
    }
    if (report.failed.length > 0) await exportsApi.write(root, EXPORT_FAILED_LIST, failedListText(at, report.failed));
    if (!report.cancelled) await exportsApi.unlink(root, EXPORT_MARKER);
    return { ...report, at, manifest: plan.manifest, items: items.length };
  })();
  return { job, promise };
}

const MB = 1024 * 1024;

/** "{n} МБ" (at least 1), "{n} ГБ" from 1024 MB, "{n} ТБ" from 1024 GB. */
export function sizeText(bytes: number): string {
  if (bytes <= 0) return "0";
  const mb = bytes / MB;
  if (mb < 1024) return translate("xfer.mb", { v0: Math.max(1, Math.round(mb)) });
  if (mb < 1024 * 1024) return translate("xfer.gb", { v0: (mb / 1024).toFixed(1) });
  return translate("xfer.tb", { v0: (mb / 1024 / 1024).toFixed(2) });
}

/** The time left from the average per file so far, once three files are done; null before. */
export function timeLeftText(elapsedMs: number, done: number, total: number): string | null {
  if (done < 3 || total <= done) return null;
  const seconds = ((elapsedMs / done) * (total - done)) / 1000;
  if (seconds < 60) return translate("xfer.left_s", { v0: Math.max(1, Math.round(seconds)) });
  if (seconds < 3600) return translate("xfer.left_min", { v0: Math.floor(seconds / 60) });
  return translate("xfer.left_h", { v0: (seconds / 3600).toFixed(1) });
}

/** The end line of a copy: its outcome, its counts and, when some failed, their number. */
export function copySummary(r: Pick<ExportCopyReport, "copied" | "skipped" | "bytes" | "failed" | "cancelled">): string {
  const head = `${translate(r.cancelled ? "xfer.cancelled" : "xfer.done")} · ${translate("xfer.counts", { v0: r.copied, v1: r.skipped, v2: sizeText(r.bytes) })}`;
  return r.failed.length > 0 ? `${head} · ${translate("xfer.failed_n", { v0: r.failed.length })}` : head;
}
