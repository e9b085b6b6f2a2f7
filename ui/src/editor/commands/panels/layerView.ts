// What the layer panel shows: one layer alone, untransformed, over a
// composition of the same size that holds only it; and the panel's state
// per editor page (its layer, view and render switch).
import { normalizeTrack } from "../../../montage/normalize";
import type { TimelineClip, WorkingTimeline } from "../../../montage/types";
import { clipsIn } from "../../../montage/idSet";

export type LayerViewMode = "masks" | "paint";

export interface LayerPanelState {
  clipId: string | null;
  view: LayerViewMode;
  render: boolean;
}

const TRANSFORM_KEYS = new Set(["x", "y", "scale", "scaleY", "rot", "opacity", "ax", "ay"]);

const withoutKeys = (kf: TimelineClip["kf"], drop: (param: string) => boolean) => (kf ? Object.fromEntries(Object.entries(kf).filter(([p]) => !drop(p))) : null);

/** The layer as the panel draws it. */
export function bareLayer(clip: TimelineClip, trackId: string, s: Pick<LayerPanelState, "view" | "render">): TimelineClip {
  const fxKey = (p: string) => p.startsWith("fx:") || p.startsWith("fxc:");
  const masks = s.view === "paint" ? [] : (clip.masks ?? []).map((m) => ({ ...m, mode: "none" }));
  return {
    ...clip,
    trackId,
    x: 0,
    y: 0,
    scale: 1,
    scaleY: null,
    rot: 0,
    opacity: 1,
    ax: 0,
    ay: 0,
    flipH: false,
    flipV: false,
    blend: null,
    parentId: null,
    groupId: null,
    hidden: false,
    solo: false,
    shy: false,
    mblur: false,
    trkMat: null,
    fadeIn: 0,
    fadeOut: 0,
    muted: true,
    masks,
    effects: s.render ? (clip.effects ?? []) : [],
    kf: withoutKeys(clip.kf, (p) => TRANSFORM_KEYS.has(p) || (!s.render && fxKey(p))),
  };
}

/** A composition of the same size holding only the layer, on a track of its own; null without the layer. */
export function layerComp(tl: WorkingTimeline, s: LayerPanelState): WorkingTimeline | null {
  const clip = tl.clips.find((c) => c.id === s.clipId);
  const own = clip && tl.tracks.find((t) => t.id === clip.trackId);
  if (!clip || !own || own.kind === "audio") return null;
  const track = normalizeTrack({ id: "layer", kind: own.kind, name: own.name, hidden: false, locked: false, solo: false, muted: true });
  return { ...tl, tracks: [track], clips: [bareLayer(clip, track.id, s)], transitions: [], adjust: [], groups: null, markers: [], guides: [], range: null };
}

const states = new Map<string, LayerPanelState>();
const listeners = new Set<() => void>();

export function layerPanelOf(key: string): LayerPanelState {
  return states.get(key) ?? { clipId: null, view: "masks", render: true };
}

export function setLayerPanel(key: string, patch: Partial<LayerPanelState>): void {
  states.set(key, { ...layerPanelOf(key), ...patch });
  for (const l of [...listeners]) l();
}

export function onLayerPanel(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The clip ae.openLayer opens: the first selected one not on an audio track and without control bindings. */
export function layerToOpen(tl: WorkingTimeline, selection: readonly string[]): TimelineClip | undefined {
  return clipsIn(tl.clips, selection).find((c) => tl.tracks.find((t) => t.id === c.trackId)?.kind !== "audio" && !(c.ctrl && c.ctrl.length));
}

/** Asks the editor's side column (or the dock) to show a panel. */
export const SHOW_PANEL_EVENT = "qn-editor-show-panel";
export function showPanel(pageKey: string, panel: string, item?: string): void {
  window.dispatchEvent(new CustomEvent(SHOW_PANEL_EVENT, { detail: { pageKey, panel, item } }));
}
