// The media jobs the user starts for a source: proxies, the reversed copy
// of a clip, re-interpretation and its reset, and deleting a sequence.
import { interpretFootage, makeProxy, makeReverseProxy, mediaPathOf, type MediaJob } from "../../core/media/mediaApi";
import { mediaApi, type InterpretResult } from "../../core/native/media";
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store/appStore";
import { translate } from "../../core/texts";
import { confirmDialog, toast } from "../../frame";
import { importPathsFast } from "../../files";
import { pruneTransitions, takesReversedCopy, workingTimeline, writeBack, type MediaSource, type MontageProject } from "../../montage";
import { editText } from "../../montage/texts";
import type { EditorPage } from "../editorPages";
import { pageObject } from "../comps/compMenu";
import { errorText, startJobCard } from "./jobs";
import { setProxyBuild } from "./proxyBuilds";
import { progressPacer } from "../../core/native/progressStep";
import { interpretedSource, isOwnValues, resetInterpretation, type InterpretChoice } from "./interpret";

const sourceOf = (page: EditorPage, id: string) => page.session.project().sources.find((s) => s.id === id);

function patchSource(page: EditorPage, id: string, fn: (s: MediaSource) => MediaSource): boolean {
  const p = page.session.project();
  if (!p.sources.some((s) => s.id === id)) return false;
  return page.session.commitProject({ ...p, sources: p.sources.map((s) => (s.id === id ? fn(s) : s)) });
}

/** Runs a job under a cancellable card; null when it failed or was cancelled (the card says which). */
async function underCard<T>(name: string, start: (onRatio: (r: number) => void) => MediaJob<T>): Promise<T | null> {
  const card = startJobCard(name);
  try {
    const job = start((r) => card.progress(r));
    card.setCancel(() => void job.cancel());
    const out = await job.promise;
    card.done();
    return out;
  } catch (e) {
    card.fail(e);
    return null;
  }
}

const refuseReadOnly = (page: EditorPage): boolean => {
  if (!page.readOnly) return false;
  toast(editText("readonly"));
  return true;
};

/** "Создать прокси" / "Пересобрать прокси": from the file or, for a sequence, from its frames. */
export async function buildProxy(page: EditorPage, sourceId: string): Promise<boolean> {
  const src = sourceOf(page, sourceId);
  if (!src || refuseReadOnly(page)) return false;
  const seq = src.kind === "seq" && src.seq ? { dir: src.seq.dir, pattern: src.seq.pattern, start: src.seq.start, fps: src.seq.fps } : null;
  const path = seq ? "" : await mediaPathOf(src.mediaId ?? "").catch(() => "");
  if (!seq && !path) return false;
  const out = await underCard(translate("editor.jobs.proxy", { v0: src.name }), (r) => {
    const pace = progressPacer();
    const job = makeProxy({ path, seq, view: false }, (ratio) => {
      r(ratio);
      const step = pace(ratio);
      if (step !== null) setProxyBuild(sourceId, { status: "building", ratio: Math.max(0, step), error: null });
    });
    setProxyBuild(sourceId, { status: "building", ratio: 0, error: null });
    job.promise.then(
      () => setProxyBuild(sourceId, null),
      (e: unknown) => setProxyBuild(sourceId, errorText(e) === "cancelled" ? null : { status: "failed", ratio: 0, error: errorText(e) }),
    );
    return job;
  });
  return out !== null && patchSource(page, sourceId, (s) => ({ ...s, proxy: out.path }));
}

/** "Вернуть оригинал". */
export const backToOriginal = (page: EditorPage, sourceId: string): boolean => patchSource(page, sourceId, (s) => ({ ...s, proxy: null }));

/** The reversed copy of a clip's stretch; stored only while the clip keeps the same in and out. */
export async function requestReversedCopy(page: EditorPage, clipId: string): Promise<boolean> {
  const tl = page.session.timeline();
  const clip = tl.clips.find((c) => c.id === clipId);
  const src = clip && tl.sources.find((s) => s.id === clip.sourceId);
  if (!clip || !src || src.kind !== "media" || !src.mediaId || page.readOnly) return false;
  const path = await mediaPathOf(src.mediaId).catch(() => "");
  if (!path) return false;
  const [a, b] = [clip.in, clip.out];
  const out = await underCard(translate("editor.jobs.reverse", { v0: src.name }), (r) => makeReverseProxy(path, a, b, r));
  if (out === null) return false;
  // A copy that finishes after the clip changed (or left) is dropped; its file stays among the proxies.
  return page.session.amend((p) => {
    let changed = false;
    const timelines = p.timelines.map((c) => ({
      ...c,
      clips: c.clips.map((k) => {
        if (k.id !== clipId || !takesReversedCopy(k, { in: a, out: b })) return k;
        changed = true;
        return { ...k, revProxy: { path: out, in: a, out: b } };
      }),
    }));
    return changed ? { ...p, timelines } : p;
  });
}

export type Interpreter = (args: { path: string; fps: number; alpha: InterpretChoice["alpha"]; loops: number }, onRatio: (r: number) => void) => MediaJob<InterpretResult>;

/** "Интерпретировать…" on a video source; the file's own values reset it instead of running the encoder. */
export async function interpretSource(page: EditorPage, sourceId: string, choice: InterpretChoice, run: Interpreter = interpretFootage): Promise<boolean> {
  const src = sourceOf(page, sourceId);
  if (!src || src.kind !== "media" || refuseReadOnly(page)) return false;
  if (isOwnValues(src, choice)) return src.interp ? patchSource(page, sourceId, resetInterpretation) : false;
  const from = src.interp ? String(src.interp.from.mediaId) : src.mediaId;
  const path = from ? await mediaPathOf(from).catch(() => "") : "";
  if (!path) return false;
  const object = pageObject(page);
  const out = await underCard(translate("editor.jobs.interpret", { v0: src.name }), (r) => run({ path, fps: choice.fps ?? 0, alpha: choice.alpha, loops: choice.loops }, r));
  if (out === null || !object || !sourceOf(page, sourceId)) return false;
  const row = await registerCopy(object, out.path);
  if (!row) return false;
  const info = out.info;
  return patchSource(page, sourceId, (s) =>
    interpretedSource(s, choice, { mediaId: String(row.id), duration: info.duration ?? 0, fps: info.fps ?? 0, w: info.width, h: info.height, hasAudio: info.has_audio, hasVideo: info.has_video, alpha: info.alpha }),
  );
}

/** "Сбросить". */
export const resetSource = (page: EditorPage, sourceId: string): boolean => patchSource(page, sourceId, resetInterpretation);

/** The copy brought into the object's folder for its type as a media row of type "video/quicktime". */
async function registerCopy(object: Rec, path: string): Promise<Rec | null> {
  const answer = await importPathsFast(object, [path], { mode: "copy" }).catch(() => null);
  const row = answer?.rows[0];
  if (!row) return null;
  const { data, persist } = appStore.getState();
  if (data) persist({ ...data, media: data.media.map((m) => (m.id === row.id ? { ...m, type: "video/quicktime" } : m)) });
  return { ...row, type: "video/quicktime" };
}

/** "Удалить секвенцию": the source, its clips and their transitions; the frames leave the disk. */
export async function deleteSequence(page: EditorPage, sourceId: string): Promise<boolean> {
  const src = sourceOf(page, sourceId);
  if (!src || src.kind !== "seq" || refuseReadOnly(page)) return false;
  const p = page.session.project();
  const uses = p.timelines.reduce((n, c) => n + c.clips.filter((k) => k.sourceId === sourceId).length, 0);
  const ok = await confirmDialog({
    title: translate("editor.seq.delete_title", { v0: src.name }),
    message: translate("editor.seq.delete_body", { v0: src.seq?.count ?? 0, v1: uses ? translate("editor.seq.delete_uses", { v0: uses }) : "" }),
  });
  if (!ok) return false;
  const next = removeSource(page.session.project(), sourceId);
  if (!page.session.commitProject(next)) return false;
  await mediaApi.deleteSequence(sourceId).catch((e: unknown) => toast(e instanceof Error ? e.message : String(e)));
  return true;
}

function removeSource(project: MontageProject, sourceId: string): MontageProject {
  let next: MontageProject = { ...project, sources: project.sources.filter((s) => s.id !== sourceId) };
  for (const comp of project.timelines) {
    if (!comp.clips.some((k) => k.sourceId === sourceId)) continue;
    const tl = workingTimeline({ ...next, activeId: comp.id });
    next = writeBack(next, pruneTransitions({ ...tl, clips: tl.clips.filter((k) => k.sourceId !== sourceId) }).tl);
  }
  return { ...next, activeId: project.activeId };
}

/** A sequence's frame rate: the duration follows the frame count and the proxy is cleared (to be rebuilt). */
export function setSequenceRate(page: EditorPage, sourceId: string, fps: number): boolean {
  const src = sourceOf(page, sourceId);
  if (!src || src.kind !== "seq" || refuseReadOnly(page)) return false;
  const rate = Math.min(240, Math.max(1, Math.round(fps * 1000) / 1000));
  const count = src.seq?.count ?? Math.round(src.duration * (src.fps || rate));
  return patchSource(page, sourceId, (s) => ({ ...s, fps: rate, duration: count / rate, proxy: null, seq: s.seq ? { ...s.seq, fps: rate } : s.seq }));
}
