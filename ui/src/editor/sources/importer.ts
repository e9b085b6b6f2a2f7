// Importing files into the editor: sequences recognised and grouped, single
// files into the object's folder as media rows and then sources, sequences
// through the native sequence import and a proxy. Each piece shows a card.
import { uid } from "../../core/model/uid";
import { makeProxy } from "../../core/media/mediaApi";
import { mediaApi } from "../../core/native/media";
import { fileDialogApi } from "../../core/native/projects";
import type { Rec } from "../../core/model/types";
import { translate } from "../../core/texts";
import { toast } from "../../frame";
import { extensionsOf } from "../../core/media/kinds";
import { importToProject, workFolder } from "../../files";
import { appStore } from "../../core/store/appStore";
import { normalizeSource, type MediaSource, type MontageProject } from "../../montage";
import { editText } from "../../montage/texts";
import type { EditorPage } from "../editorPages";
import { pageObject } from "../comps/compMenu";
import { askSequence } from "./seqAsk";
import { groupSequences, isSequenceCandidate, type SequenceGroup } from "./sequences";
import { existingSource, importableKind, makeSource, rehomeRow } from "./sourceOf";
import { dismissJobCard, startJobCard, withJobCard } from "./jobs";

const VIDEO_AUDIO = ["mp4", "mov", "mkv", "webm", "avi", "m4v", "mp3", "wav", "aac", "flac", "m4a", "ogg"];

export const importFilter = () => [{ name: translate("editor.src.filter"), extensions: [...VIDEO_AUDIO, ...extensionsOf("image")] }];

const baseName = (p: string) => p.slice(Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\")) + 1);

function activeFps(project: MontageProject): number {
  return project.timelines.find((c) => c.id === project.activeId)?.fps ?? project.fps ?? 25;
}

/** Adds sources to the project as one step; those already there are skipped. */
function addSources(page: EditorPage, sources: MediaSource[]): void {
  const project = page.session.project();
  const fresh = sources.filter((s) => !project.sources.some((p) => p.id === s.id));
  if (fresh.length) page.session.commitProject({ ...project, sources: [...project.sources, ...fresh] });
}

// A row dragged onto the timeline while its import still makes its source
// waits for that source rather than making a second one of the same file.
const making = new Map<string, Promise<MediaSource | null>>();

/** The source of each new media row, each under its own card; failures stay on their cards. */
export async function sourcesForRows(page: EditorPage, rows: readonly Rec[]): Promise<MediaSource[]> {
  const out: MediaSource[] = [];
  for (const row of rows) {
    const known = existingSource(page.session.project(), String(row.id));
    if (known) {
      out.push(known);
      continue;
    }
    const key = `${page.key}\u0000${String(row.id)}`;
    let pending = making.get(key);
    if (!pending) {
      if (!page.readOnly && importableKind(row)) rehomeRow(String(row.id), pageObject(page)?.id as string | undefined);
      pending = withJobCard(String(row.name ?? ""), () => makeSource(row)).finally(() => making.delete(key));
      making.set(key, pending);
    }
    const made = await pending;
    if (made) out.push(made);
  }
  return out;
}

// Cards that said the work had no folder: they go once an import into it takes files in.
const noFolderCards = new Set<string>();

async function importSingles(page: EditorPage, object: Rec, paths: string[]): Promise<MediaSource[]> {
  if (!paths.length) return [];
  let cancelled = false;
  const card = paths.length > 1 ? startJobCard(translate("editor.jobs.files", { v0: paths.length }), () => (cancelled = true)) : null;
  try {
    // A file the work already has answers its row, so its existing source is used.
    const rows = await importToProject(object, { paths, withKnown: true });
    // No rows with a folder means the files failed, and the import's notice named why.
    const doc = appStore.getState().data;
    if (!rows.length && !(doc && (await workFolder(doc, object)))) {
      if (card) noFolderCards.add(card.key);
      throw new Error(translate("editor.src.no_folder"));
    }
    if (rows.length) {
      for (const key of noFolderCards) dismissJobCard(key);
      noFolderCards.clear();
    }
    const made: MediaSource[] = [];
    for (let i = 0; i < rows.length && !cancelled; i++) {
      made.push(...(await sourcesForRows(page, [rows[i]!])));
      card?.progress((i + 1) / rows.length);
    }
    if (!cancelled) addSources(page, made);
    card?.done();
    return cancelled ? [] : made;
  } catch (e) {
    if (card) card.fail(e);
    else toast(e instanceof Error ? e.message : String(e));
    return [];
  }
}

async function importSequenceGroup(page: EditorPage, group: SequenceGroup, fps: number): Promise<MediaSource | null> {
  return withJobCard(translate("editor.jobs.seq", { v0: group.name, v1: group.paths.length }), async (card) => {
    const id = uid();
    const seq = await mediaApi.importSequence(id, group.paths);
    const spec = { dir: seq.dir, pattern: seq.pattern, start: seq.start, fps };
    const job = makeProxy({ path: group.paths[0]!, seq: spec, view: false }, (r) => card.progress(r));
    card.setCancel(() => void job.cancel());
    const proxy = await job.promise;
    const duration = proxy.info.duration && proxy.info.duration > 0 ? proxy.info.duration : seq.count / fps;
    const made = normalizeSource({
        id,
        kind: "seq",
        seq: { ...spec, count: seq.count },
        name: seq.name || group.name || translate("editor.seq.default_name"),
        duration,
        w: proxy.info.width,
        h: proxy.info.height,
        fps,
        hasAudio: false,
        hasVideo: true,
        proxy: proxy.path,
      });
    addSources(page, [made]);
    return made;
  });
}

/** The import of chosen paths (the dialog's answer, the import command, dropped files); answers the sources it made or found. */
export async function importPaths(page: EditorPage, chosen: readonly string[]): Promise<MediaSource[]> {
  if (page.readOnly) return toast(editText("readonly")), [];
  const object = pageObject(page);
  if (!object || !chosen.length) return [];
  let paths = [...chosen];
  let oneFrame: string | null = null;
  if (paths.length === 1 && isSequenceCandidate(paths[0]!)) {
    const siblings = await mediaApi.sequenceSiblings(paths[0]!).catch(() => []);
    if (siblings.length > 1) (oneFrame = paths[0]!), (paths = siblings);
  }
  const grouped = groupSequences(paths);
  let singles = grouped.singles;
  let groups = grouped.groups;
  if (groups.length) {
    const answer = await askSequence(groups, activeFps(page.session.project()), oneFrame);
    if (!answer) return [];
    if (!answer.asSequence) {
      singles = oneFrame ? [oneFrame] : paths;
      groups = [];
    } else for (const g of groups) g.name ||= baseName(g.paths[0]!);
    const made = await importSingles(page, object, singles);
    for (const g of groups) {
      const seq = await importSequenceGroup(page, g, answer.fps);
      if (seq) made.push(seq);
    }
    return made;
  }
  return importSingles(page, object, singles);
}

/** The import button: the system dialog for several files with the editor's filter. */
export async function pickAndImportSources(page: EditorPage): Promise<void> {
  const paths = await fileDialogApi.pickOpenFiles(importFilter(), translate("editor.src.import"));
  if (paths?.length) await importPaths(page, paths);
}
