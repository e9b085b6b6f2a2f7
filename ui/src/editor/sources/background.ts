// The editor's background jobs for its sources, one source after another
// while the editor is open: waveform peaks, audio copies and proxy adoption.
// Each source is tried once; results make no undo step and are written into
// the undo and redo states that lack them.
import { mediaPathOf, peakBuckets, waveform } from "../../core/media/mediaApi";
import { mediaApi } from "../../core/native/media";
import { appStore } from "../../core/store/appStore";
import { ensureViewProxy } from "../../files";
import type { MediaSource, MontageProject } from "../../montage";
import type { EditorPage } from "../editorPages";

type Field = "peaks" | "aproxy" | "proxy";

interface Runner {
  tried: Record<Field, Set<string>>;
  running: boolean;
  open: boolean;
}

const runners = new Map<string, Runner>();

/** Writes a field into every state whose source of that id lacks it. */
export function withSourceField(project: MontageProject, id: string, field: Field, value: unknown): MontageProject {
  let changed = false;
  const sources = project.sources.map((s) => {
    if (s.id !== id || (s[field] !== null && s[field] !== undefined)) return s;
    changed = true;
    const next: MediaSource = { ...s, [field]: value };
    if (field === "peaks") delete next.peaksLater;
    return next;
  });
  return changed ? { ...project, sources } : project;
}

const rowOf = (mediaId: string | null) => (mediaId ? appStore.getState().data?.media.find((m) => m.id === mediaId) : undefined);

interface Task {
  src: MediaSource;
  field: Field;
}

function nextTask(project: MontageProject, tried: Runner["tried"]): Task | null {
  for (const src of project.sources) {
    if (src.kind !== "media" || !src.mediaId) continue;
    if (src.hasAudio && !src.peaks && !tried.peaks.has(src.id)) return { src, field: "peaks" };
    if (src.hasAudio && !src.aproxy && !tried.aproxy.has(src.id)) return { src, field: "aproxy" };
    if (src.hasVideo && !src.proxy && !tried.proxy.has(src.id)) return { src, field: "proxy" };
  }
  return null;
}

async function resultOf(task: Task): Promise<unknown> {
  const { src, field } = task;
  if (field === "proxy") {
    const row = rowOf(src.mediaId);
    if (!row) return null;
    if (typeof row.proxy === "string" && row.proxy) return row.proxy;
    await ensureViewProxy(row);
    const after = rowOf(src.mediaId)?.proxy;
    return typeof after === "string" && after ? after : null;
  }
  const path = await mediaPathOf(src.mediaId!);
  return field === "peaks" ? waveform(path, peakBuckets(src.duration)) : mediaApi.audioCopy(path);
}

async function run(page: EditorPage, r: Runner): Promise<void> {
  r.running = true;
  try {
    for (;;) {
      const task = r.open ? nextTask(page.session.project(), r.tried) : null;
      if (!task) break;
      r.tried[task.field].add(task.src.id);
      const value = await resultOf(task).catch(() => null);
      if (value !== null && r.open) page.session.amend((p) => withSourceField(p, task.src.id, task.field, value));
    }
  } finally {
    r.running = false;
  }
}

/** Called whenever the page's sources may have changed; a read-only project starts nothing. */
export function followSources(page: EditorPage): void {
  if (page.readOnly) return;
  let r = runners.get(page.key);
  if (!r) runners.set(page.key, (r = { tried: { peaks: new Set(), aproxy: new Set(), proxy: new Set() }, running: false, open: true }));
  r.open = true;
  if (!r.running) void run(page, r);
}

/** The editor closed: running work finishes without storing, and the tries are forgotten. */
export function stopSources(page: EditorPage): void {
  const r = runners.get(page.key);
  if (r) r.open = false;
  runners.delete(page.key);
}
