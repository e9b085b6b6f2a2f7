// The timeline's context menus: clip, ruler, lane, transition, adjustment
// layer and marker. Each entry runs an operation of the montage through the
// page; key hints come from the key table.
import { translate } from "../../core/texts";
import { hotkeyLabel, confirmDialog, toast } from "../../frame";
import { openCompDialog } from "../comps/compDialog";
import { compTc } from "../../montage/timecode";
import { setSelection, setTime, type EditorPage } from "../editorPages";
import { animatedParams, bindMarker, paramDescriptor, paramKeys, patchMarker, removeMarker, unbindMarker } from "../props";
import type { TimelineClip } from "../../montage/clip";
import { effectRegistry, generatorRegistry } from "../../montage/effects";
import { applicablePresets } from "../props/presets";
import {
  addAdjustmentLayer,
  addMarkerAtPlayhead,
  addTransition,
  clearWorkArea,
  decompose,
  deleteCompMarker,
  deleteSelection,
  frameOf,
  frameRound,
  groupLayers,
  linkClips,
  markerJump,
  patchClip,
  splitAdjustmentLayer,
  splitAtPlayhead,
  toggleMute,
  transitionLabel,
  trimPrevious,
  ungroupLayers,
  syncBySound,
  unlinkClips,
  clipEnd,
  clipsIn,
  timelineTime,
  type TransitionType,
  type WorkingTimeline,
} from "../../montage";
import { askPrecompose } from "../PrecomposeDialog";
import { soundPeakReader } from "../soundPeaks";
import { editText } from "../../montage/texts";
import { uid } from "../../core/model/uid";
import { applyEffectToSelection, applyPresetAt, copyToBuffer, cutToBuffer, keyPresets, patchClipNow, pasteHere, replaceClipMedia, runOp, runSelecting, say } from "./actions";
import { LABEL_COLOURS } from "./labels";
import type { TlMenuEntry } from "./menu";
import { placeGenerated } from "./place";
import { gapId, gapSpan } from "./selection";

const tx = (key: string, v0?: unknown) => translate(`editor.tl.${key}`, v0 === undefined ? {} : { v0 });
const key = (id: string) => hotkeyLabel(id);
export const TRANSITION_TYPES: readonly TransitionType[] = ["cross", "black", "white"];
const TYPES = TRANSITION_TYPES;
const collator = new Intl.Collator("ru");

export type Mode = "cut" | "fx";

function colourEntries(apply: (c: string | null) => void): TlMenuEntry[] {
  return [{ head: tx("m.colour") }, ...Object.entries(LABEL_COLOURS).map(([c, css]) => ({ label: tx(`colour.${c}`), swatch: css, attr: `colour:${c}`, run: () => apply(c) })), { label: tx("m.no_colour"), run: () => apply(null) }];
}

/** The effects a clip of this kind takes, by label; each goes onto the whole selection. */
function effectEntries(page: EditorPage, sel: readonly string[], sound: boolean, mode: Mode): TlMenuEntry[] {
  return effectRegistry()
    .filter((d) => !d.hidden && !d.legacy && (!d.aeOnly || mode === "fx") && !!d.audio === sound)
    .sort((a, b) => collator.compare(a.label, b.label))
    .map((d) => ({ label: d.label, attr: `effect:${d.type}`, run: () => void applyEffectToSelection(page, d.type, sel) }));
}

type Starts = { at: number; i: number }[];
const startIndex = new WeakMap<readonly TimelineClip[], Map<string | undefined, Starts>>();

/** Each track's clip starts in time order, made once per clip list. */
function startsOf(clips: readonly TimelineClip[]): Map<string | undefined, Starts> {
  let by = startIndex.get(clips);
  if (by) return by;
  by = new Map();
  clips.forEach((c, i) => {
    const list = by!.get(c.trackId) ?? [];
    list.push({ at: c.at, i });
    by!.set(c.trackId, list);
  });
  for (const list of by.values()) list.sort((a, b) => a.at - b.at);
  startIndex.set(clips, by);
  return by;
}

/** The clip that starts where this one ends on its track, within a frame: its partner for a transition. */
export function clipAfter(tl: WorkingTimeline, clip: TimelineClip): TimelineClip | undefined {
  const starts = startsOf(tl.clips).get(clip.trackId) ?? [];
  const end = clipEnd(clip);
  const f = frameOf(tl);
  // The first start that may be within a frame; the exact test picks among the few near it.
  let lo = 0;
  for (let hi = starts.length; lo < hi; ) {
    const mid = (lo + hi) >> 1;
    if (starts[mid]!.at < end - 2 * f) lo = mid + 1;
    else hi = mid;
  }
  let first = -1;
  for (let k = lo; k < starts.length && starts[k]!.at <= end + 2 * f; k++) {
    const s = starts[k]!;
    if (Math.abs(s.at - end) < f && (first < 0 || s.i < first)) first = s.i;
  }
  return first < 0 ? undefined : tl.clips[first];
}

export function clipMenu(page: EditorPage, clipId: string, mode: Mode): TlMenuEntry[] {
  const tl = page.session.timeline();
  const clip = tl.clips.find((c) => c.id === clipId);
  if (!clip) return [];
  const sel = page.selection.includes(clipId) ? page.selection : [clipId];
  const src = tl.sources.find((s) => s.id === clip.sourceId);
  const next = clipAfter(tl, clip);
  const existing = next && tl.transitions.find((t) => t.aId === clip.id && t.bId === next.id);
  const out: TlMenuEntry[] = [{ label: tx("m.effects"), attr: "effects", sub: effectEntries(page, sel, !!src && !src.hasVideo && !clip.gen, mode) }];
  if (next)
    out.push(
      { head: tx("m.add_tr") },
      ...TYPES.map((type) => ({ label: transitionLabel(type), hint: existing ? tx("m.tr_exists") : undefined, disabled: !!existing, run: () => runOp(page, (t) => addTransition(t, clip.id, next.id, type)) })),
      "-",
    );
  out.push(...colourEntries((c) => runOp(page, (t) => ({ tl: sel.reduce((acc, id) => patchClip(acc, id, { color: c }).tl, t) }))), "-");
  const presets = applicablePresets(keyPresets().list(), clip);
  if (presets.length) out.push({ label: tx("m.preset_apply"), attr: "presets", sub: presets.map((p) => ({ label: p.label, attr: `preset:${p.id}`, run: () => applyPresetAt(page, clip.id, p, page.time) })) });
  if (clip.cref) out.push({ label: tx("m.uncanvas"), hint: tx("m.uncanvas_hint"), attr: "uncanvas", run: () => runOp(page, (t) => patchClip(t, clip.id, { cref: null, crefType: null, crefOff: null })) });
  if (clip.linkId) out.push({ label: tx("m.unlink"), run: () => runOp(page, (t) => unlinkClips(t, sel)) });
  else out.push({ label: tx("m.link"), hint: sel.length < 2 ? tx("m.link_need") : undefined, disabled: sel.length < 2, run: () => runOp(page, (t) => linkClips(t, sel)) });
  out.push({ label: tx(clip.muted ? "m.unmute" : "m.mute"), run: () => runOp(page, (t) => toggleMute(t, sel)) });
  out.push("-", { label: tx("m.copy"), hint: key("edit.copy"), run: () => void copyToBuffer(page) });
  out.push({ label: tx("m.cut"), hint: key("edit.cut"), run: () => void cutToBuffer(page) });
  out.push({ label: tx("m.paste"), hint: key("edit.paste"), run: () => void pasteHere(page) });
  out.push({ label: tx("m.replace_media"), attr: "replace-media", run: () => void replaceClipMedia(page, clip.id) }, "-");
  const withSound = clipsIn(tl.clips, sel).filter((c) => (tl.sources.find((x) => x.id === c.sourceId)?.hasAudio ?? false));
  out.push({ label: tx("m.sync"), hint: withSound.length < 2 ? tx("m.sync_need") : undefined, disabled: withSound.length < 2, run: () => void syncSelection(page, sel) });
  out.push({ label: tx("m.precompose"), run: () => void askPrecompose(page) });
  if (src?.kind === "comp") out.push({ label: tx("m.decompose"), run: () => commitDecompose(page, clip.id) });
  if (mode === "fx") {
    out.push({ label: tx("m.group"), hint: key("edit.group"), run: () => runOp(page, (t) => groupLayers(t, sel, uid())) });
    if (clip.groupId) out.push({ label: tx("m.ungroup"), hint: key("edit.ungroup"), run: () => runOp(page, (t) => ungroupLayers(t, sel, page.time)) });
  }
  out.push("-", { label: tx("m.split"), hint: key("edit.blade"), run: () => runOp(page, (t) => splitAtPlayhead(t, sel, page.time)) });
  if (mode === "cut") out.push({ label: tx("m.trimprev"), hint: key("edit.trimPrev"), run: () => runTrimPrev(page) });
  out.push({ label: tx("m.delete"), hint: key("edit.delete"), danger: true, attr: "delete", run: () => runOp(page, (t) => deleteSelection(t, sel, { mode, playhead: page.time })) });
  if (mode === "cut") out.push({ label: tx("m.ripple"), hint: key("edit.ripple"), danger: true, run: () => runOp(page, (t) => deleteSelection(t, sel, { ripple: true, playhead: page.time })) });
  return out;
}

export async function syncSelection(page: EditorPage, sel: readonly string[]): Promise<void> {
  const from = page.session.timeline();
  toast(editText("sync_running"));
  const out = await syncBySound(from, sel, soundPeakReader(from));
  // An edit made while the sound was read wins over the late result.
  if (page.session.timeline().clips !== from.clips) return;
  say(out.toast);
  if (out.tl !== from) page.session.commit(out.tl);
}

function commitDecompose(page: EditorPage, clipId: string): void {
  const out = decompose(page.session.project(), clipId);
  say(out.toast);
  if (out.project !== page.session.project()) page.session.commitProject(out.project);
}

export function runTrimPrev(page: EditorPage): boolean {
  const from = page.session.timeline();
  const out = trimPrevious(from, page.selection, page.time);
  say(out.toast);
  if (out.tl === from) return false;
  page.session.commit(out.tl);
  page.time = out.playhead;
  return true;
}

/** The work area starting or ending at t, as the ruler menu sets it. */
export function rangeFrom(tl: Pick<WorkingTimeline, "range" | "fps">, t: number, edge: "a" | "b", contentEnd: number): { a: number; b: number } {
  const f = 1 / (tl.fps > 0 ? tl.fps : 25);
  if (edge === "a") return { a: t, b: Math.max(t + f, tl.range ? tl.range.b : contentEnd) };
  return { a: Math.min(tl.range?.a ?? 0, Math.max(0, t - f)), b: t };
}

export function rulerMenu(page: EditorPage, t: number, contentEnd: number): TlMenuEntry[] {
  const tl = page.session.timeline();
  const at = frameRound(t, tl.fps);
  const setRange = (edge: "a" | "b") => runOp(page, (x) => ({ tl: { ...x, range: rangeFrom(x, at, edge, contentEnd) } }));
  const out: TlMenuEntry[] = [
    { head: compTc(at, tl) },
    { label: tx("m.marker"), hint: key("edit.marker"), attr: "marker", run: () => runOp(page, (x) => addMarkerAtPlayhead(x, [], at)) },
    { label: tx("m.range_a"), run: () => setRange("a") },
    { label: tx("m.range_b"), hint: tx("m.range_b_hint"), run: () => setRange("b") },
  ];
  if (tl.range) out.push({ label: tx("m.range_clear"), hint: key("edit.rangeClear"), run: () => runOp(page, clearWorkArea) });
  out.push(
    { label: tx("m.snap", tx(tl.snap ? "m.snap_on" : "m.snap_off")), hint: key("edit.snap"), checked: tl.snap, run: () => runOp(page, (x) => ({ tl: { ...x, snap: !x.snap } })) },
    "-",
    { label: tx("m.comp"), run: () => openCompDialog(page, "edit") },
  );
  return out;
}

export function laneMenu(page: EditorPage, trackId: string, t: number): TlMenuEntry[] {
  const tl = page.session.timeline();
  const at = frameRound(t, tl.fps);
  const out: TlMenuEntry[] = [];
  const track = tl.tracks.find((x) => x.id === trackId);
  if (gapSpan(tl, trackId, at)) out.push({ label: tx("m.gap_delete"), hint: key("edit.delete"), attr: "gap-delete", run: () => runOp(page, (x) => deleteSelection(x, [gapId(trackId, at)])) });
  out.push({ label: tx("m.trimprev"), hint: key("edit.trimPrev"), run: () => runTrimPrev(page) });
  if (track?.kind === "video") {
    out.push({ head: tx("m.create") });
    for (const g of generatorRegistry) {
      if (g.type === "ctrl" || g.type === "adjust") continue;
      out.push({ label: g.label, attr: `create:${g.type}`, run: () => runSelecting(page, (x) => placeGenerated(x, g.type, trackId, at)) });
    }
    const adjust = generatorRegistry.find((g) => g.type === "adjust");
    if (adjust) out.push({ label: adjust.label, hint: tx("m.adjust_hint"), run: () => runOp(page, (x) => addAdjustmentLayer(x, trackId, at)) });
    const ctrl = generatorRegistry.find((g) => g.type === "ctrl");
    if (ctrl) out.push({ label: ctrl.label, hint: tx("m.ctrl_hint"), run: () => runSelecting(page, (x) => placeGenerated(x, "ctrl", null, at)) });
  }
  return out;
}

export function transitionMenu(page: EditorPage, id: string): TlMenuEntry[] {
  const tr = page.session.timeline().transitions.find((t) => t.id === id);
  if (!tr) return [];
  const retype = (type: TransitionType) => runOp(page, (x) => ({ tl: { ...x, transitions: x.transitions.map((t) => (t.id === id ? { ...t, type } : t)) } }));
  return [
    ...TYPES.map((type) => ({ label: transitionLabel(type), hint: type === tr.type ? tx("m.tr_now") : undefined, disabled: type === tr.type, run: () => retype(type) })),
    "-",
    { label: tx("m.tr_delete"), hint: key("edit.delete"), danger: true, run: () => runOp(page, (x) => deleteSelection(x, [id])) },
  ];
}

export function adjustMenu(page: EditorPage, id: string): TlMenuEntry[] {
  const a = page.session.timeline().adjust.find((x) => x.id === id);
  if (!a) return [];
  const t = page.time;
  const inside = t > a.at && t < a.at + a.out;
  const colour = (c: string | null) => runOp(page, (x) => ({ tl: { ...x, adjust: x.adjust.map((y) => (y.id === id ? { ...y, color: c } : y)) } }));
  return [
    { label: tx("m.adj_split"), disabled: !inside, run: () => runOp(page, (x) => splitAdjustmentLayer(x, id, frameRound(t, x.fps))) },
    "-",
    ...colourEntries(colour),
    "-",
    { label: tx("m.cut"), hint: key("edit.cut"), run: () => (setSelection(page, [id]), void cutToBuffer(page)) },
    { label: tx("m.adj_delete"), hint: key("edit.delete"), danger: true, run: () => runOp(page, (x) => deleteSelection(x, [id])) },
  ];
}

export function markerMenu(page: EditorPage, id: string, rename: () => void): TlMenuEntry[] {
  const tl = page.session.timeline();
  const m = tl.markers.find((x) => x.id === id);
  if (!m) return [];
  const jump = (forward: boolean) => {
    const to = markerJump(page.session.timeline(), m.t, forward);
    if (to !== null) page.time = to;
  };
  const out: TlMenuEntry[] = [
    { head: m.name || compTc(m.t, tl) },
    { label: tx("m.mk_rename"), run: rename },
    ...colourEntries((c) => runOp(page, (x) => ({ tl: { ...x, markers: x.markers.map((y) => (y.id === id ? { ...y, color: c } : y)) } }))),
    "-",
    { label: tx("m.mk_prev"), run: () => jump(false) },
    { label: tx("m.mk_next"), run: () => jump(true) },
    { label: tx("m.mk_remove"), danger: true, run: () => runOp(page, (x) => deleteCompMarker(x, id)) },
  ];
  if (tl.markers.length > 1) out.push({ label: tx("m.mk_all", tl.markers.length), danger: true, run: () => void removeAllMarkers(page) });
  return out;
}

async function removeAllMarkers(page: EditorPage): Promise<void> {
  const n = page.session.timeline().markers.length;
  const ok = await confirmDialog({ title: tx("m.mk_all_title"), message: tx("m.mk_all_body", n), tone: "danger" });
  if (ok) runOp(page, (x) => ({ tl: { ...x, markers: [] } }));
}

/** Animated parameters by their group (the layer's own first), with the number of keys in each. */
export function paramGroups(clip: TimelineClip, params: readonly string[]): { label: string; params: string[]; keys: number }[] {
  const out: { label: string; params: string[]; keys: number }[] = [];
  for (const p of params) {
    const label = paramDescriptor(clip, p)?.group || tx("m.lm_group_layer");
    const g = out.find((x) => x.label === label) ?? (out.push({ label, params: [], keys: 0 }), out[out.length - 1]!);
    g.params.push(p);
    g.keys += paramKeys(clip, p)?.length ?? 0;
  }
  return out;
}

/** A layer mark: rename, bind to the animated parameters or unbind, colour, the playhead onto it, remove. */
export function layerMarkMenu(page: EditorPage, clipId: string, markId: string, rename: (initial: string, commit: (name: string) => void) => void): TlMenuEntry[] {
  const clip = page.session.timeline().clips.find((c) => c.id === clipId);
  const mark = clip?.marks?.find((m) => m.id === markId);
  if (!clip || !mark) return [];
  const edit = (make: (c: TimelineClip) => Partial<TimelineClip>) => patchClipNow(page, clipId, make);
  const animated = animatedParams(clip);
  const out: TlMenuEntry[] = [
    { head: mark.name || compTc(timelineTime(clip, mark.u), page.session.timeline()) },
    { label: tx("m.lm_rename"), run: () => rename(mark.name, (name) => edit((c) => patchMarker(c, markId, { name }))) },
    { label: tx("m.lm_bind", animated.length), disabled: !animated.length, run: () => edit((c) => bindMarker(c, markId, animated)) },
  ];
  // With animation in more than one group, each group can be bound alone; the hint counts its keys.
  const groups = paramGroups(clip, animated);
  if (groups.length > 1)
    for (const g of groups) out.push({ label: g.label, hint: tx("m.lm_keys", g.keys), attr: `bind:${g.label}`, run: () => edit((c) => bindMarker(c, markId, g.params)) });
  if (mark.bind?.length) out.push({ label: tx("m.lm_unbind"), run: () => edit((c) => unbindMarker(c, markId)) });
  out.push(...colourEntries((color) => edit((c) => patchMarker(c, markId, { color }))), "-");
  out.push({ label: tx("m.lm_seek"), run: () => setTime(page, timelineTime(clip, mark.u)) });
  out.push({ label: tx("m.lm_remove"), danger: true, run: () => edit((c) => removeMarker(c, markId)) });
  return out;
}
