// The timeline's edits on an editor page: each runs a montage operation on
// one snapshot of the working timeline and commits it as one step.
import { compositionView, saveCompositionView } from "../../core/settings/ui";
import { toast, hotkeyLabel } from "../../frame";
import { commitEdit } from "../clipCommands";
import { copyClips, cutClips, pasteIntoPage } from "../clipBoard";
import { pageObject, projectIdOf } from "../comps/compMenu";
import { compTc } from "../../montage/timecode";
import { setSelection, setTime, type EditorPage } from "../editorPages";
import { applyEffect, applyStylePreset, lastAppliedPreset, rememberLastEffect } from "../../montage/effects";
import { applied, selectedOf } from "../effects/inspectorEdit";
import type { OpResult, WorkingTimeline } from "../../montage";
import type { TimelineClip } from "../../montage/clip";
import { sourceEdit, type EditKind } from "../../montage";
import { editText } from "../../montage/texts";
import { importFilter, importPaths } from "../sources/importer";
import { fileDialogApi } from "../../core/native/projects";
import { translate } from "../../core/texts";
import { pickedSource } from "./picked";
import { appStore } from "../../core/store/appStore";
import { applyPreset, documentPresetAccess, presetStore, type AnimationPreset, type PresetStore } from "../props/presets";
import type { ClipPatch } from "../../montage/params/clipparams";
import { patchClip } from "../../montage";
import { copiedEffects, copyEffectsOf, pasteEffectsInto, setCopiedEffects } from "./effectsBuffer";

/** Runs an operation on the current working timeline; false when it changed nothing. */
export function runOp(page: EditorPage, op: (tl: WorkingTimeline) => OpResult): boolean {
  const from = page.session.timeline();
  return commitEdit(page, from, op(from));
}

/** An operation that also answers a new selection. */
export function runSelecting(page: EditorPage, op: (tl: WorkingTimeline) => OpResult & { ids: string[] }): boolean {
  const from = page.session.timeline();
  const out = op(from);
  const ok = commitEdit(page, from, out);
  if (ok && out.ids.length) setSelection(page, out.ids);
  return ok;
}

export function runSourceEdit(page: EditorPage, kind: EditKind): boolean {
  return runSelecting(page, (tl) => sourceEdit(tl, kind, pickedSource(page), page.selection, page.time));
}

/** "Заменить медиа…": a file chosen in the system dialog is imported and takes the clip's place with the replace edit. */
export async function replaceClipMedia(page: EditorPage, clipId: string): Promise<void> {
  if (page.readOnly) return toast(editText("readonly"));
  const path = await fileDialogApi.pickOpenFile(importFilter(), translate("editor.tl.m.replace_media_title")).catch((e) => (toast(e instanceof Error ? e.message : String(e)), null));
  if (!path) return;
  const [src] = await importPaths(page, [path]);
  if (src) runSelecting(page, (tl) => sourceEdit(tl, "replace", src.id, [clipId], page.time));
}

/** An effect onto every selected clip and adjustment layer, as one step. */
export function applyEffectToSelection(page: EditorPage, type: string, ids: readonly string[] = page.selection): boolean {
  if (page.readOnly) return false;
  const from = page.session.timeline();
  let next = from;
  for (const id of ids) {
    const current = selectedOf(next, [id]);
    const patch = current && applyEffect(current.clip, type);
    if (patch) next = applied(next, id, patch);
  }
  if (next === from) return false;
  rememberLastEffect(type);
  return page.session.commit(next);
}

/**
 * The last style preset on each selected clip at the playhead, committed once
 * when at least one took it; otherwise the refusal shown: no selection, the
 * preset's own text, or that the layers have none of its properties.
 */
export function applyLastPresetToSelection(page: EditorPage, ids: readonly string[] = page.selection): boolean {
  const preset = lastAppliedPreset();
  if (!preset || page.readOnly) return false;
  const from = page.session.timeline();
  const targets = ids.flatMap((id) => {
    const current = selectedOf(from, [id]);
    return current ? [{ id, clip: current.clip }] : [];
  });
  if (!targets.length) return toast(translate("editor.ae.preset.no_selection")), false;
  let next = from;
  let refusal: string | null = null;
  for (const { id, clip } of targets) {
    const out = applyStylePreset(clip, preset, page.time);
    if (out && "patch" in out) next = applied(next, id, out.patch);
    else if (out && "error" in out) refusal ??= out.error;
  }
  if (next === from) return toast(refusal ?? translate("editor.ae.preset.no_props")), false;
  return page.session.commit(next);
}

const copySource = (page: EditorPage) => {
  const object = pageObject(page);
  return { projectId: projectIdOf(object), name: String(object?.title ?? object?.name ?? "") };
};

export const copyToBuffer = (page: EditorPage) => copyClips(page, copySource(page));
export const cutToBuffer = (page: EditorPage) => cutClips(page, copySource(page));

/** Mod+Shift+C in cut mode: the selection's effects, for the next paste onto other clips. */
export function copyEffects(page: EditorPage): void {
  const buf = copyEffectsOf(page.session.timeline(), page.selection);
  if (!buf) return toast(translate("editor.tl.fx_none"));
  setCopiedEffects(buf);
  toast(translate("editor.tl.fx_copied", { v0: buf.effects.length, v1: hotkeyLabel("edit.paste") }));
}

export async function pasteHere(page: EditorPage): Promise<void> {
  const fx = copiedEffects();
  if (fx && page.selection.length) {
    if (page.readOnly) return toast(editText("readonly"));
    const out = pasteEffectsInto(page.session.timeline(), page.selection, fx);
    if (out.layers && page.session.commit(out.tl)) toast(translate("editor.tl.fx_pasted", { v0: fx.effects.length, v1: out.layers }));
    return;
  }
  const comp = page.session.timeline();
  if (await pasteIntoPage(page, (t) => compTc(t, comp))) setSelection(page, page.selection);
}

export function seek(page: EditorPage, t: number): void {
  setTime(page, t);
}

export const say = (text: string | undefined): void => void (text && toast(text));

/** Opens the keyframe rows of these clips, or closes them when all are open (kept per composition). */
export function toggleKeyRows(page: EditorPage, ids: readonly string[]): void {
  const compId = page.session.timeline().id;
  const open = new Set((compositionView(compId)?.open as string[] | undefined) ?? []);
  const all = ids.every((id) => open.has(id));
  for (const id of ids) if (all) open.delete(id);
  else open.add(id);
  saveCompositionView(compId, { open: [...open] });
  setSelection(page, page.selection);
}

/** The animation presets of the document's settings. */
export const keyPresets = (): PresetStore => presetStore(documentPresetAccess(appStore));

/** A patch made from the clip as it is now, committed as one step. */
export function patchClipNow(page: EditorPage, clipId: string, make: (clip: TimelineClip) => ClipPatch): boolean {
  return runOp(page, (tl) => {
    const clip = tl.clips.find((c) => c.id === clipId);
    return clip ? patchClip(tl, clipId, make(clip)) : { tl };
  });
}

/** An animation preset applied to a clip at timeline time t, relative to the clip's values there. */
export const applyPresetAt = (page: EditorPage, clipId: string, preset: AnimationPreset, t: number): boolean => patchClipNow(page, clipId, (c) => applyPreset(c, preset, t));
