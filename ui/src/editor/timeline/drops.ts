// What a drop onto the timeline does, by the data it carries. The drop time
// is the frame-rounded pointer time, never below 0; a new-track zone first
// makes a track of its kind; a locked track refuses.
import type { Rec } from "../../core/model/types";
import { translate } from "../../core/texts";
import { appStore } from "../../core/store/appStore";
import { MEDIA_MULTI_TYPE, MEDIA_TYPE, PROJ_SOLID_TYPE } from "../../files";
import { requestDropPaths, requestUriDropPaths, toast } from "../../frame";
import type { EditorPage } from "../editorPages";
import { COMP_DRAG_TYPE } from "../EditorSide";
import { addAdjustmentLayer, addMaterial, addTrack, addTransition, clipEnd, effectiveLength, frameRound, patchClip, placeComposition, transitionDropPlace, type TransitionType, type WorkingTimeline } from "../../montage";
import { importPaths, sourcesForRows } from "../sources/importer";
import { applicablePresets, droppedPreset, PRESET_DRAG_TYPE } from "../props/presets";
import { applyEffectToSelection, applyPresetAt, keyPresets, runOp, runSelecting } from "./actions";
import { placeGenerated } from "./place";
import { dropSvg, isSvgPath } from "./svgDrop";

export const TRANSITION_TYPE = "application/x-qnm-edit-transition";
export const GENERATOR_TYPE = "application/x-qnm-edit-generator";
export const EFFECT_TYPE = "application/x-qnm-edit-effect";
export const ADJUST_TYPE = "application/x-qnm-edit-adjust";
export const DISK_PATH_TYPE = "application/x-qnm-disk-path";
export const TRACK_TYPE = "application/x-qn-track";

// Another program's files may come as their list of URIs alone.
export const DROP_TYPES = [PRESET_DRAG_TYPE, COMP_DRAG_TYPE, TRANSITION_TYPE, GENERATOR_TYPE, EFFECT_TYPE, ADJUST_TYPE, DISK_PATH_TYPE, MEDIA_TYPE, MEDIA_MULTI_TYPE, PROJ_SOLID_TYPE, "Files", "text/uri-list"];

export interface DropTarget {
  /** A lane's track, or a new track of this kind. */
  trackId: string | null;
  newTrack: "video" | "audio" | null;
  /** An adjustment row above this video track. */
  adjustAbove: string | null;
  clipId: string | null;
  adjustId: string | null;
  t: number;
}

const tx = (key: string) => translate(`editor.tl.${key}`);

/** The target track, made first in a new-track zone; null (with the refusal said) for a locked one. */
function targetTrack(tl: WorkingTimeline, target: DropTarget, kind: "video" | "audio"): { tl: WorkingTimeline; trackId: string } | null {
  if (target.newTrack || !target.trackId) {
    const made = addTrack(tl, target.newTrack ?? kind).tl;
    const list = made.tracks.filter((t) => t.kind === (target.newTrack ?? kind));
    return { tl: made, trackId: list[list.length - 1]!.id };
  }
  const track = tl.tracks.find((t) => t.id === target.trackId);
  if (track?.locked) {
    toast(tx("locked"));
    return null;
  }
  return { tl, trackId: target.trackId };
}

/** One source after another from the drop time. */
function placeSources(page: EditorPage, target: DropTarget, sourceIds: readonly string[]): void {
  if (!sourceIds.length) return;
  runSelecting(page, (tl) => {
    const place = targetTrack(tl, target, "video");
    if (!place) return { tl, ids: [] };
    let next = place.tl;
    let at = frameRound(Math.max(0, target.t), tl.fps);
    const ids: string[] = [];
    for (const id of sourceIds) {
      const src = next.sources.find((s) => s.id === id);
      const onTrack = src && !src.hasVideo && next.tracks.find((t) => t.id === place.trackId)?.kind === "video" ? (next.tracks.find((t) => t.kind === "audio" && !t.locked)?.id ?? place.trackId) : place.trackId;
      const out = addMaterial(next, id, onTrack, at);
      next = out.tl;
      ids.push(...out.ids);
      const made = next.clips.filter((c) => out.ids.includes(c.id));
      if (made.length) at = Math.max(...made.map(clipEnd));
    }
    return { tl: next, ids };
  });
}

function mediaRows(ids: readonly string[]): Rec[] {
  const media = (appStore.getState().data?.media ?? []) as unknown as Rec[];
  return ids.map((id) => media.find((m) => m.id === id)).filter((m): m is Rec => !!m);
}

function dropTransition(page: EditorPage, target: DropTarget, type: TransitionType): void {
  const tl = page.session.timeline();
  const track = tl.tracks.find((t) => t.id === target.trackId);
  if (!track || track.kind !== "video") return;
  if (!tl.clips.some((c) => c.trackId === track.id)) return void toast(tx("tr_none"));
  const place = transitionDropPlace(tl, track.id, target.t);
  if (!place) return;
  if (place.kind === "junction") {
    runOp(page, (x) => {
      const out = addTransition(x, place.aId, place.bId, type);
      const made = out.tl !== x ? out.tl.transitions.find((t) => t.aId === place.aId && t.bId === place.bId) : undefined;
      // On a drop the message also points at the hatching that shows the real length.
      return made && effectiveLength(out.tl, made) < made.dur - 1e-9 ? { ...out, toast: tx("tr_shortened") } : out;
    });
    return;
  }
  const head = place.kind === "head";
  if (runOp(page, (x) => patchClip(x, place.clipId, head ? { fadeIn: 1 } : { fadeOut: 1 }))) toast(tx(head ? "tr_head" : "tr_tail"));
}

function dropGenerator(page: EditorPage, target: DropTarget, type: string, extra: Rec = {}): void {
  runSelecting(page, (tl) => {
    const place = type === "ctrl" ? { tl, trackId: "" } : targetTrack(tl, target, "video");
    if (!place) return { tl, ids: [] };
    return placeGenerated(place.tl, type, type === "ctrl" ? null : place.trackId, target.t, extra);
  });
}

function solidFrom(text: string): { name: string; color: string } | null {
  try {
    const r = JSON.parse(text) as Rec;
    const color = typeof r.color === "string" && /^#[0-9a-f]{3,8}$/i.test(r.color) ? r.color : "#ffffff";
    return { name: String(r.name ?? ""), color };
  } catch {
    return null;
  }
}

/** The dropped file objects by name, for the files the page reads itself. */
function droppedFile(objects: readonly File[], path: string): File | undefined {
  const name = path.split(/[\\/]/).pop();
  return objects.find((f) => f.name === name);
}

/**
 * Files from the system or a disk path: SVG files become shape layers, the others are imported;
 * all are placed one after another from the drop time, on one track.
 */
async function dropFiles(page: EditorPage, objects: readonly File[], target: DropTarget, files: readonly string[]): Promise<void> {
  let at = frameRound(Math.max(0, target.t), page.session.timeline().fps);
  let place: DropTarget = target;
  for (const path of files.filter(isSvgPath)) {
    const track = targetTrack(page.session.timeline(), place, "video");
    if (!track) return;
    const kind = track.tl.tracks.find((t) => t.id === track.trackId)?.kind;
    if (kind !== "video") return void toast(tx("svg.video_only"));
    // A track made by a new-track zone comes with the drawing, in the same step.
    const end = await dropSvg(page, track.tl, path, droppedFile(objects, path), track.trackId, at);
    if (end === null) continue;
    place = { ...place, trackId: track.trackId, newTrack: null };
    at = end;
  }
  const other = files.filter((p) => !isSvgPath(p));
  if (!other.length) return;
  // Files the project has already are placed from their existing sources.
  const sources = await importPaths(page, other);
  placeSources(page, { ...place, t: at }, sources.map((s) => s.id));
}

/** Paths of files dropped from the system (WebKit hands them over as file URIs). */
export function droppedPaths(data: DataTransfer): string[] {
  const uris = data.getData("text/uri-list") || "";
  return uris
    .split(/\r?\n/)
    .filter((l) => l.startsWith("file://"))
    .map((l) => decodeURIComponent(l.slice("file://".length)));
}

/** Handles a drop; true when the data was the timeline's. */
export function handleDrop(page: EditorPage, data: DataTransfer, target: DropTarget): boolean {
  const get = (type: string) => data.getData(type);
  if (page.readOnly) return false;
  if (data.types.includes(PRESET_DRAG_TYPE)) {
    // A preset goes onto the clip under the pointer, from the drop time, when the clip has all its parameters.
    const preset = droppedPreset(data, keyPresets().list());
    const clip = target.clipId ? page.session.timeline().clips.find((c) => c.id === target.clipId) : undefined;
    if (preset && clip && applicablePresets([preset], clip).length) applyPresetAt(page, clip.id, preset, target.t);
    return true;
  }
  const effect = get(EFFECT_TYPE);
  if (effect) {
    const on = target.clipId ?? target.adjustId;
    if (on) applyEffectToSelection(page, effect, [on]);
    return true;
  }
  const comp = get(COMP_DRAG_TYPE);
  if (comp) {
    runSelecting(page, (tl) => {
      const place = targetTrack(tl, target, "video");
      return place ? placeComposition(page.session.project(), place.tl, comp, place.trackId, frameRound(Math.max(0, target.t), tl.fps)) : { tl, ids: [] };
    });
    return true;
  }
  // The adjustment layer's drag may carry an empty text: its type says enough.
  if (data.types.includes(ADJUST_TYPE)) {
    runOp(page, (tl) => {
      const place = target.adjustAbove ? { tl, trackId: target.adjustAbove } : targetTrack(tl, target, "video");
      return place ? addAdjustmentLayer(place.tl, place.trackId, target.t) : { tl };
    });
    return true;
  }
  const transition = get(TRANSITION_TYPE);
  if (transition) return dropTransition(page, target, transition as TransitionType), true;
  const generator = get(GENERATOR_TYPE);
  if (generator) return dropGenerator(page, target, generator), true;
  const solid = get(PROJ_SOLID_TYPE);
  if (solid) {
    const s = solidFrom(solid);
    if (s) dropGenerator(page, target, "solid", { name: s.name || null, gen: { type: "solid", color: s.color } });
    return true;
  }
  const multi = get(MEDIA_MULTI_TYPE);
  const one = get(MEDIA_TYPE);
  if (multi || one) {
    const ids = multi ? multi.split(/\s+/).filter(Boolean) : [one];
    void sourcesForRows(page, mediaRows(ids)).then((sources) => {
      // The sources join the project first, then they are placed.
      const project = page.session.project();
      const fresh = sources.filter((s) => !project.sources.some((x) => x.id === s.id));
      if (fresh.length) page.session.commitProject({ ...project, sources: [...project.sources, ...fresh] });
      placeSources(page, target, sources.map((s) => s.id));
    });
    return true;
  }
  const disk = get(DISK_PATH_TYPE);
  const files = disk ? [disk] : droppedPaths(data);
  // The transfer is closed once the handler returns: its file objects are taken now.
  const objects = Array.from(data.files ?? []);
  if (files.length) return void dropFiles(page, objects, target, files), true;
  if (!objects.length && !data.types.includes("text/uri-list")) return false;
  // The view hands another program's files over without their paths: the host has them.
  void (async () => {
    const paths = (objects.length ? await requestDropPaths(objects.map((f) => f.name)) : null) ?? (await requestUriDropPaths());
    if (paths?.length) await dropFiles(page, objects, target, paths);
    else toast(tx("drop_no_paths"));
  })();
  return true;
}

/** Files the host took for the view, dropped at the target as the view's own drop would place them. */
export function dropOutsideFiles(page: EditorPage, target: DropTarget, paths: readonly string[]): void {
  if (page.readOnly || !paths.length) return;
  void dropFiles(page, [], target, paths);
}
