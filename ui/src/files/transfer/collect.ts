// Collect of one task: its files, wherever they lie, gathered into one ready
// project folder or one ZIP, with a work file rewritten for the new place.
import { featureOn } from "../../core/model/defaults";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { exportsApi, type ExportCopyReport, type ExportProgress } from "../../core/native/exports";
import { mediaLibraryApi } from "../../core/native/mediaLibrary";
import { projectsApi } from "../../core/native/projects";
import { workFileApi } from "../../core/native/workFiles";
import { t, translate, withLanguage } from "../../core/texts";
import { joinRel, relTo } from "../../core/units/mediaHeal";
import { packUnit, unitPages, unitReviews } from "../../core/units/pack";
import { libraryNamesOf } from "../../frame";
import { exportFolderName, spaceEnough } from "./exportWork";
import { followJob, newJobId } from "./exportProgress";
import { kindFolder } from "../../core/media/kinds";
import { usesIn } from "../mediaUsage";
import { panelItems } from "../projectPanel";
import { savesPath } from "../versions/versionNames";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

export type CollectScope = "used" | "all";

export interface CollectFile {
  id: string;
  name: string;
  src: string;
  rel: string;
  link: boolean;
}

export interface CollectPlan {
  files: CollectFile[];
  missing: { id: string; name: string }[];
  ids: string[];
}

export interface CollectExtra {
  src: string;
  rel: string;
}

/**
 * The media ids of the task's file and generated items as its project panel
 * lists them: its own items and the rows of its library that no item names
 * yet, which is where an import leaves the files it brings in.
 */
const itemMediaIds = (doc: KestrixDocument, task: Rec): string[] =>
  panelItems(task, doc.media)
    .filter((i) => i.kind === "file" || i.kind === "gen")
    .map((i) => i.media ?? text(i.raw.mediaId))
    .filter((id) => id !== "");

/** Whether the media is used anywhere in the task: its tabs, pages and reviews. */
function usedInTask(doc: KestrixDocument, task: Rec, id: string): boolean {
  const own = { ...doc, tasks: [], notes: [], spaces: [], units: [task], pages: unitPages(doc, text(task.id)), reviews: unitReviews(doc, text(task.id)) };
  return usesIn(own as KestrixDocument, new Set([id])).length > 0;
}

/** A rel not yet taken (any case): " (n)" before the extension, from 2 while below 10000, else a random id. */
export function freeRel(rel: string, taken: Set<string>): string {
  const dot = rel.lastIndexOf(".");
  const slash = rel.lastIndexOf("/");
  const [stem, ext] = dot > slash + 1 ? [rel.slice(0, dot), rel.slice(dot)] : [rel, ""];
  let out = rel;
  for (let n = 2; taken.has(out.toLowerCase()); n += 1) {
    out = n < 10000 ? `${stem} (${n})${ext}` : `${stem} (${Math.random().toString(36).slice(2, 9)})${ext}`;
  }
  taken.add(out.toLowerCase());
  return out;
}

/** What a collect takes: every planned file with its place in the new folder, and the ones that have no path. */
export function collectPlan(doc: KestrixDocument, task: Rec, opts: { scope: CollectScope }, resolved: Record<string, string>, extraIds: readonly string[] = []): CollectPlan {
  const root = text(task.root);
  let ids = [...new Set(itemMediaIds(doc, task))];
  if (opts.scope === "used") ids = ids.filter((id) => usedInTask(doc, task, id));
  ids = [...new Set([...ids, ...extraIds])];
  const inside: CollectFile[] = [];
  const outside: { row: Rec; src: string }[] = [];
  const missing: CollectPlan["missing"] = [];
  for (const id of ids) {
    const row = doc.media.find((r) => r.id === id);
    const name = text(row?.name);
    const src = text(row?.extPath) || resolved[id] || "";
    if (!row || src === "") {
      missing.push({ id, name });
      continue;
    }
    const rel = relTo(root, src);
    if (rel !== null) inside.push({ id, name, src, rel, link: false });
    else outside.push({ row, src });
  }
  const taken = new Set(inside.map((f) => f.rel.toLowerCase()));
  const links = outside.map(({ row, src }) => {
    const name = text(row.name) || src.split(/[\\/]/).pop() || t("common.file_lc");
    const rel = freeRel(`${kindFolder(name, text(row.type))}/${name.replace(/[\\/]/g, "_")}`, taken);
    return { id: text(row.id), name, src, rel, link: true };
  });
  return { files: [...inside, ...links], missing, ids: [...inside, ...links].map((f) => f.id) };
}

/** The library paths of rows that have no path of their own. */
export async function resolveLibraryPaths(doc: KestrixDocument, task: Rec): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  for (const id of itemMediaIds(doc, task)) {
    const row = doc.media.find((r) => r.id === id);
    const ref = text(row?.path) || text(row?.file);
    if (!row || text(row.extPath) !== "" || ref === "") continue;
    const path = await mediaLibraryApi.getMediaPath(ref).catch(() => "");
    if (path !== "") out[id] = path;
  }
  return out;
}

// The render folder lies inside the edit area's folder; its name on disk is the same in every language.
// Read on use: the texts arrive after the modules load.
const renders = (): string => `${withLanguage("ru", () => translate("unit.folder.edit"))}/Рендер`;
const hidden = (rel: string): boolean => rel.split("/").some((part) => part.startsWith("."));

/** The files of the task's saves and render folders, when asked for, that the plan does not hold. */
export async function collectExtras(task: Rec, plan: CollectPlan, opts: { versions: boolean; renders: boolean }): Promise<CollectExtra[]> {
  const root = text(task.root);
  if (root === "") return [];
  const taken = new Set(plan.files.map((f) => f.rel.toLowerCase()));
  const folders = [
    ...(opts.versions ? [{ dir: savesPath(root), name: translate("proj.folder.saves") }] : []),
    ...(opts.renders ? [{ dir: joinRel(root, renders()), name: renders() }] : []),
  ];
  const out: CollectExtra[] = [];
  for (const f of folders) {
    const base = relTo(root, f.dir) ?? f.name;
    for (const rel of await exportsApi.list(f.dir).catch(() => [] as string[])) {
      const full = `${base}/${rel}`;
      if (hidden(rel) || taken.has(full.toLowerCase())) continue;
      taken.add(full.toLowerCase());
      out.push({ src: joinRel(f.dir, rel), rel: full });
    }
  }
  return out;
}

export interface CollectWeight {
  files: number;
  bytes: number;
  links: number;
  missing: string[];
  free: number | null;
  enough: boolean;
}

export async function weighCollect(plan: CollectPlan, extras: readonly CollectExtra[], parent: string): Promise<CollectWeight> {
  const sources = [...plan.files.map((f) => f.src), ...extras.map((e) => e.src)];
  const weight = await exportsApi.filesWeigh(sources).catch(() => ({ bytes: 0, sizes: sources.map(() => null) }));
  const sizes = weight.sizes;
  const missing = [...plan.missing.map((m) => m.name), ...sources.filter((_, i) => typeof sizes[i] !== "number")];
  const bytes = sizes.reduce<number>((sum, s) => sum + (typeof s === "number" ? s : 0), 0);
  const free = await exportsApi.diskFree(parent).catch(() => null);
  return { files: sizes.filter((s) => typeof s === "number").length, bytes, links: plan.files.filter((f) => f.link).length, missing, free: free ?? null, enough: spaceEnough(free ?? null, bytes) };
}

const DROPPED_ROW_KEYS = ["copyTo", "gone", "goneAt", "copyErr", "autoLinked"];

/** The document with the task rewritten for its new folder: taken items only, links made plain, rows pointed inside. */
export function collectedUnit(doc: KestrixDocument, task: Rec, plan: CollectPlan, folder: string, name: string): { doc: KestrixDocument; unit: Rec } {
  const byId = new Map(plan.files.map((f) => [f.id, f]));
  const items = list(task.items)
    .filter((i) => !(i.kind === "file" || i.kind === "gen") || byId.has(text(i.media) || text(i.mediaId)))
    .map((i) => {
      const f = byId.get(text(i.media) || text(i.mediaId));
      return f && (i.link === true || text(i.abs) !== "") ? { ...i, link: false, abs: null, rel: f.rel } : i;
    });
  const unit: Rec = { ...task, root: folder, file: joinRel(folder, `${name}.qnd`), layout: "type", items };
  // The task's library rows not taken stay behind as its items do; the missing ones keep their place.
  const missing = new Set(plan.missing.map((m) => m.id));
  const left = (row: Rec) => row.homeId === task.id && !byId.has(text(row.id)) && !missing.has(text(row.id));
  const media = doc.media.filter((row) => !left(row)).map((row) => {
    const f = byId.get(text(row.id));
    if (!f) return row;
    const out: Rec = { ...row, ownerId: null, extPath: joinRel(folder, f.rel) };
    for (const key of DROPPED_ROW_KEYS) delete out[key];
    return out;
  });
  return { doc: { ...doc, media, units: doc.units.map((u) => (u.id === task.id ? unit : u)) }, unit };
}

/** The picture-pool names the task uses. */
const poolNames = (doc: KestrixDocument, task: Rec): string[] =>
  libraryNamesOf({ unit: task, pages: unitPages(doc, text(task.id)), reviews: unitReviews(doc, text(task.id)), media: [], elementSets: null });

export interface CollectOutcome {
  path: string;
  copied: number;
  failed: ExportCopyReport["failed"];
  cancelled: boolean;
  /** Files the archive holds under a free name, since another took theirs. */
  renamed?: number;
}

export interface CollectRequest {
  doc: KestrixDocument;
  task: Rec;
  plan: CollectPlan;
  extras: readonly CollectExtra[];
  mode: "folder" | "zip";
  parent: string;
  onStep?: (p: ExportProgress) => void;
}

export function runCollect(req: CollectRequest): { job: string; promise: Promise<CollectOutcome> } {
  const job = newJobId("collect");
  const promise = (async (): Promise<CollectOutcome> => {
    const { doc, task, plan, extras, parent } = req;
    const name = exportFolderName(text(task.name) || translate("c2.task_default"));
    const stop = await followJob(job, (p) => req.onStep?.(p));
    const portable = featureOn(doc.settings, "portable");
    try {
      const all = [...plan.files.map((f) => ({ src: f.src, rel: f.rel })), ...extras];
      if (req.mode === "zip") {
        const out = await exportsApi.collectFreeZip(parent, name);
        const rewritten = collectedUnit(doc, task, plan, joinRel(parent, name), name);
        const entries = packUnit(rewritten.doc, rewritten.unit);
        const r = await exportsApi.collectZip({
          job,
          out,
          items: all.map((i) => ({ src: i.src, rel: `${name}/${i.rel}` })),
          docs: [{ rel: `${name}/${name}.qnd`, entries }],
          ...(portable ? { pool: poolNames(doc, task), poolPrefix: name } : {}),
        });
        return { path: r.path ?? out, copied: r.copied, failed: r.failed, cancelled: r.cancelled, renamed: r.renamed?.length ?? 0 };
      }
      // A failed free name stops the collect: the copy replaces files, and a folder of the plain name may hold another work.
      const folderName = await projectsApi.freeName(parent, name);
      const folder = joinRel(parent, folderName);
      const r = await exportsApi.copy(job, all.map((i) => ({ src: i.src, dst: joinRel(folder, i.rel) })));
      if (!r.cancelled) {
        if (portable) await mediaLibraryApi.poolExport(poolNames(doc, task), joinRel(folder, ".qn/pool")).catch(() => undefined);
        const rewritten = collectedUnit(doc, task, plan, folder, name);
        await workFileApi.write(joinRel(folder, `${name}.qnd`), packUnit(rewritten.doc, rewritten.unit));
      }
      return { path: folder, copied: r.copied, failed: r.failed, cancelled: r.cancelled };
    } finally {
      stop();
    }
  })();
  return { job, promise };
}

export function collectSummary(o: CollectOutcome): string {
  if (o.cancelled) return translate("xfer.cancelled");
  const parts = [translate("c2.collected_n", { v0: o.copied })];
  if (o.renamed) parts.push(translate("c2.renamed_n", { v0: o.renamed }));
  if (o.failed.length > 0) parts.push(translate("c2.not_copied_n", { v0: o.failed.length }));
  return parts.join(" · ");
}
