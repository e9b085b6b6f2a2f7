// Record normalisers: any stored value becomes a record with its defaults and
// ranges. Invalid numbers take their defaults, invalid records are dropped;
// fields the model does not know are carried through untouched.
import { uid } from "../core/model/uid";
import { normalizeRenderQueue } from "./export/renderQueue";
import { normalizeKeys, type Keyframe } from "./params/keyframes";
import type { ClipObject, LayerMarker, TimelineClip } from "./clip";
import type {
  AdjustmentLayer,
  Bin,
  CompFolder,
  CompMarker,
  Composition,
  Guide,
  LayerGroup,
  MediaSource,
  MontageProject,
  TimelineTrack,
  TrackKind,
  Transition,
} from "./types";
import { GAIN_CEILING } from "./types";

type Raw = Record<string, unknown>;

export const isObj = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function num(v: unknown, def: number, lo = -Infinity, hi = Infinity): number {
  return finite(v) ? clamp(v, lo, hi) : def;
}
/** Zero or invalid → the default. */
const pos = (v: unknown, def: number) => (finite(v) && v > 0 ? v : def);
/** A whole number above 0, else the default. */
const posInt = (v: unknown, def: number) => (finite(v) && Math.round(v) > 0 ? Math.round(v) : def);
const str = (v: unknown, def: string): string => (typeof v === "string" ? v : def);
const strOrNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const idOf = (v: unknown): string => (typeof v === "string" && v !== "" ? v : uid());
const objects = (v: unknown): Raw[] => (Array.isArray(v) ? v.filter(isObj) : []);
const onlyTrue = (v: unknown): true | undefined => (v === true ? true : undefined);

/**
 * The normalised fields, the optional ones that have a value, then the
 * stored record's other fields carried through. The fields come as one
 * literal so every record of a kind shares one fast shape: records built key
 * by key, or a spread followed by this many fields, are many times slower to
 * make, read and copy.
 */
function over<T>(r: Raw, fields: T, optional: Raw = {}): T {
  const out = fields as Raw;
  for (const k of Object.keys(optional)) if (optional[k] !== undefined) out[k] = optional[k];
  for (const k of Object.keys(r)) {
    // An own "__proto__" from parsed JSON would set the record's prototype here.
    if (k === "__proto__" || r[k] === undefined || Object.hasOwn(out, k) || Object.hasOwn(optional, k)) continue;
    out[k] = r[k];
  }
  return fields;
}

/** Keeps the first record of each id. */
function uniqueIds<T extends { id: string }>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.filter((x) => (seen.has(x.id) ? false : (seen.add(x.id), true)));
}

const DEFAULT_TRACK_NAME: Record<TrackKind, string> = { video: "Видео", audio: "Аудио", ctrl: "Панели" };

export function normalizeTrack(r: Raw): TimelineTrack {
  const kind: TrackKind = r.kind === "audio" || r.kind === "ctrl" ? r.kind : "video";
  return {
    ...r,
    id: idOf(r.id),
    kind,
    name: typeof r.name === "string" && r.name.trim() ? r.name : DEFAULT_TRACK_NAME[kind],
    hidden: r.hidden === true,
    solo: r.solo === true,
    locked: r.locked === true,
    muted: r.muted === true,
    auto: r.auto === true,
    gain: num(r.gain, 1, 0, GAIN_CEILING),
    h: finite(r.h) ? clamp(Math.round(r.h), 14, 400) : null,
  };
}

export function defaultTracks(): TimelineTrack[] {
  const make = (kind: TrackKind, n: number) => normalizeTrack({ kind, name: `${DEFAULT_TRACK_NAME[kind]} ${n}` });
  return [make("video", 1), make("video", 2), make("video", 3), make("audio", 1), make("audio", 2), make("audio", 3)];
}

/** Video tracks first, the rest after in their own order. */
export function orderTracks(tracks: TimelineTrack[]): TimelineTrack[] {
  return [...tracks.filter((t) => t.kind === "video"), ...tracks.filter((t) => t.kind !== "video")];
}

function normalizeMark(r: Raw): LayerMarker | null {
  if (!finite(r.u)) return null;
  return {
    id: idOf(r.id),
    u: Math.round(r.u * 1e6) / 1e6,
    name: str(r.name, ""),
    color: strOrNull(r.color),
    bind: Array.isArray(r.bind) ? r.bind.filter((x): x is string => typeof x === "string") : null,
  };
}

const KINDS = new Set(["lin", "bez", "auto", "hold"]);
const handle = (h: unknown) => Array.isArray(h) && h.length === 2 && finite(h[0]) && finite(h[1]) && h[0] >= 0 && h[0] <= 1;
const value = (v: unknown) => finite(v) || (Array.isArray(v) && v.every(finite));

/** A stored list that the keyframe normaliser would give back unchanged: sorted, one key per time, every field there. */
function keysInShape(list: unknown): list is Keyframe[] {
  if (!Array.isArray(list) || list.length === 0) return false;
  let last = -Infinity;
  for (const k of list) {
    if (!isObj(k) || !finite(k.t) || Math.round(k.t * 1e6) <= Math.round(last * 1e6) || !KINDS.has(k.ki as string)) return false;
    if (!value(k.v) || !handle(k.eo) || !handle(k.ei)) return false;
    last = k.t;
  }
  return true;
}

/**
 * Stored keys are normalised on read, as the modifiers are: a key without
 * its handles or kind would make every evaluation fail. Lists already in
 * shape are kept as they are (their evaluation caches stay); empty ones go.
 */
export function normalizeKf(raw: unknown): Record<string, Keyframe[]> | null {
  if (!isObj(raw)) return null;
  let out: Record<string, Keyframe[]> | null = null;
  const keys = Object.keys(raw);
  keys.forEach((param, i) => {
    const list = raw[param];
    // An own "__proto__" from parsed JSON is no parameter; assigning it would set the record's prototype.
    if (param !== "__proto__" && keysInShape(list)) {
      if (out) out[param] = list;
      return;
    }
    out ??= Object.fromEntries(keys.slice(0, i).map((p) => [p, raw[p] as Keyframe[]]));
    const fixed = param === "__proto__" ? undefined : normalizeKeys(list);
    if (fixed) out[param] = fixed;
  });
  const result = (out ?? raw) as Record<string, Keyframe[]>;
  return Object.keys(result).length > 0 ? result : null;
}

const COLOURS = new Set(["red", "orange", "yellow", "green", "teal", "blue", "violet", "pink"]);

export function normalizeClip(r: Raw): TimelineClip {
  const speed = finite(r.speed) && r.speed > 0 ? clamp(r.speed, 0.01, 20) : 1;
  const inn = num(r.in, 0, 0);
  const gen = isObj(r.gen) ? (r.gen as ClipObject) : null;
  const name = typeof r.name === "string" && r.name.trim() ? r.name.trim() : null;
  const marks = objects(r.marks)
    .map(normalizeMark)
    .filter((m): m is LayerMarker => m !== null)
    .sort((a, b) => a.u - b.u);
  const out = num(r.out, inn, 0);
  return over(
    r,
    {
      id: idOf(r.id),
      trackId: str(r.trackId, ""),
      groupId: strOrNull(r.groupId),
      in: gen ? 0 : inn,
      out: gen ? Math.max(0, out) : Math.max(inn, out),
      at: num(r.at, 0),
      speed,
      freeze: r.freeze === true,
      hold: num(r.hold, 0, 0),
      reverse: r.reverse === true,
      fblend: r.fblend === true,
      revProxy: isObj(r.revProxy) && typeof r.revProxy.path === "string" ? { path: r.revProxy.path, in: num(r.revProxy.in, 0), out: num(r.revProxy.out, 0) } : null,
      volume: num(r.volume, 1, 0, GAIN_CEILING),
      muted: r.muted === true,
      fadeIn: num(r.fadeIn, 0, 0),
      fadeOut: num(r.fadeOut, 0, 0),
      x: num(r.x, 0),
      y: num(r.y, 0),
      rot: num(r.rot, 0),
      scale: finite(r.scale) && r.scale !== 0 ? r.scale : 1,
      scaleY: finite(r.scaleY) ? r.scaleY : null,
      flipH: r.flipH === true,
      flipV: r.flipV === true,
      blend: strOrNull(r.blend),
      color: typeof r.color === "string" && COLOURS.has(r.color) ? r.color : null,
      opacity: num(r.opacity, 1, 0, 1),
      effects: objects(r.effects) as ClipObject[],
      masks: objects(r.masks) as ClipObject[],
      afx: objects(r.afx) as ClipObject[],
      gen,
      kf: normalizeKf(r.kf),
      kfMod: isObj(r.kfMod) ? (r.kfMod as TimelineClip["kfMod"]) : null,
      kfPre: Array.isArray(r.kfPre) ? (r.kfPre as TimelineClip["kfPre"]) : null,
      marks,
      replacesId: strOrNull(r.replacesId),
      linkId: strOrNull(r.linkId),
      name,
      hidden: r.hidden === true,
      solo: r.solo === true,
      shy: r.shy === true,
      locked: r.locked === true,
      fxOff: r.fxOff === true,
      mblur: r.mblur === true,
      parentId: strOrNull(r.parentId),
      ax: num(r.ax, 0),
      ay: num(r.ay, 0),
      z: finite(r.z) ? r.z : null,
      homeId: strOrNull(r.homeId) ?? (typeof r.trackId === "string" && r.trackId ? r.trackId : null),
      cref: isObj(r.cref) ? (r.cref as TimelineClip["cref"]) : null,
      crefType: r.crefType === "text" || r.crefType === "shape" || r.crefType === "img" ? r.crefType : null,
      crefOff: Array.isArray(r.crefOff) ? (r.crefOff as string[]) : null,
      trkMat: isObj(r.trkMat) ? (r.trkMat as TimelineClip["trkMat"]) : null,
      vgen: r.vgen ?? null,
    },
    {
      sourceId: typeof r.sourceId === "string" && r.sourceId !== "" && !gen ? r.sourceId : undefined,
      sepXY: onlyTrue(r.sepXY),
      quality: r.quality === "draft" ? ("draft" as const) : undefined,
      adjust: onlyTrue(r.adjust),
      crisp: onlyTrue(r.crisp),
    },
  ) as TimelineClip;
}

export function normalizeSource(r: Raw): MediaSource {
  const kind = r.kind === "seq" || r.kind === "still" || r.kind === "comp" ? r.kind : "media";
  const interp = isObj(r.interp) && isObj(r.interp.from) && typeof r.interp.from.mediaId === "string" ? r.interp : undefined;
  return over(
    r,
    {
      id: idOf(r.id),
      binId: strOrNull(r.binId),
      kind,
      mediaId: strOrNull(r.mediaId),
      compId: strOrNull(r.compId),
      seq: isObj(r.seq) ? (r.seq as unknown as MediaSource["seq"]) : null,
      name: typeof r.name === "string" && r.name ? r.name : "Источник",
      duration: num(r.duration, 0, 0),
      w: Math.round(num(r.w, 0, 0)),
      h: Math.round(num(r.h, 0, 0)),
      fps: num(r.fps, 0, 0),
      hasAudio: r.hasAudio === true,
      hasVideo: r.hasVideo !== false,
      proxy: strOrNull(r.proxy),
      peaks: Array.isArray(r.peaks) ? (r.peaks.filter(finite) as number[]) : null,
      aproxy: strOrNull(r.aproxy),
    },
    {
      still: kind === "still" || r.still === true ? true : undefined,
      interp: interp
        ? {
            fps: num(interp.fps, 0, 0, 999),
            alpha: ["straight", "ignore", "premul", "invert"].includes(interp.alpha as string) ? (interp.alpha as string) : "straight",
            loops: Math.round(num(interp.loops, 1, 1, 1000)),
            from: interp.from as Raw,
          }
        : undefined,
    },
  ) as MediaSource;
}

export function normalizeTransition(r: Raw): Transition | null {
  if (typeof r.aId !== "string" || !r.aId || typeof r.bId !== "string" || !r.bId) return null;
  return {
    id: idOf(r.id),
    trackId: str(r.trackId, ""),
    aId: r.aId,
    bId: r.bId,
    type: r.type === "black" || r.type === "white" ? r.type : "cross",
    dur: Math.max(0.04, num(r.dur, 1)),
  };
}

export function normalizeAdjust(r: Raw): AdjustmentLayer {
  return {
    id: idOf(r.id),
    above: str(r.above, ""),
    scope: r.scope === "one" ? "one" : "all",
    at: num(r.at, 0, 0),
    in: 0,
    out: Math.max(0.04, num(r.out, 4)),
    effects: objects(r.effects) as ClipObject[],
    color: strOrNull(r.color),
    masks: objects(r.masks) as ClipObject[],
    kf: normalizeKf(r.kf),
    kfMod: isObj(r.kfMod) ? (r.kfMod as AdjustmentLayer["kfMod"]) : null,
  };
}

function normalizeGroup(r: Raw): LayerGroup {
  const fin = (o: Raw): Record<string, number> => Object.fromEntries(Object.entries(o).filter(([, v]) => finite(v))) as Record<string, number>;
  const effects = objects(r.effects) as ClipObject[];
  const kf = normalizeKf(r.kf);
  return over<LayerGroup>({}, {
    id: idOf(r.id),
    name: typeof r.name === "string" && r.name ? r.name : "Группа",
    ...(r.open === false ? { open: false as const } : {}),
    color: strOrNull(r.color),
    ...fin({ x: r.x, y: r.y, scale: r.scale, scaleY: r.scaleY, rot: r.rot }),
    ...(effects.length ? { effects } : {}),
    ...(Array.isArray(r.masks) ? { masks: objects(r.masks) as ClipObject[] } : {}),
    ...(kf ? { kf } : {}),
    ...(isObj(r.kfMod) ? { kfMod: r.kfMod as LayerGroup["kfMod"] } : {}),
  });
}

function normalizeMarker(r: Raw): CompMarker | null {
  if (!finite(r.t)) return null;
  return { id: idOf(r.id), t: Math.max(0, r.t), name: str(r.name, ""), color: strOrNull(r.color) };
}

function normalizeGuide(r: Raw): Guide | null {
  if ((r.axis !== "x" && r.axis !== "y") || !finite(r.v)) return null;
  return { id: idOf(r.id), axis: r.axis, v: Math.round(r.v) };
}

/** "#AABBCC" → "#aabbcc"; black and anything that is not six hex digits → null. */
export function normalizeBg(v: unknown): string | null {
  if (typeof v !== "string" || !/^#[0-9a-fA-F]{6}$/.test(v)) return null;
  const low = v.toLowerCase();
  return low === "#000000" ? null : low;
}

const ANCHORS = new Set(["tl", "t", "tr", "l", "r", "bl", "b", "br"]);

export function normalizeComposition(r: Raw, index: number): Composition {
  const tracksIn = objects(r.tracks).map(normalizeTrack);
  const tracks = orderTracks(uniqueIds(tracksIn.length ? tracksIn : defaultTracks()));
  const trackIds = new Set(tracks.map((t) => t.id));
  const videoIds = new Set(tracks.filter((t) => t.kind === "video").map((t) => t.id));
  const clips = uniqueIds(objects(r.clips).map(normalizeClip)).filter((c) => trackIds.has(c.trackId!));
  const range = isObj(r.range) && finite(r.range.b) && r.range.b > 0 ? { a: Math.max(0, num(r.range.a, 0)), b: Math.max(0, r.range.b) } : null;
  const samples = finite(r.mbSamples) ? clamp(Math.round(r.mbSamples), 2, 64) : 16;
  const limit = finite(r.mbLimit) ? Math.max(samples, clamp(Math.round(r.mbLimit), 16, 256)) : 128;
  const tc = finite(r.tcStart) && r.tcStart > 0 ? Math.min(86400, r.tcStart) : undefined;
  const groups = Array.isArray(r.groups) ? uniqueIds(objects(r.groups).map(normalizeGroup)) : null;
  return over(
    r,
    {
      id: idOf(r.id),
      name: typeof r.name === "string" && r.name ? r.name : `Композиция ${index + 1}`,
      fps: pos(r.fps, 25),
      w: posInt(r.w, 1920),
      h: posInt(r.h, 1080),
      snap: r.snap !== false,
      folderId: strOrNull(r.folderId),
      cref: isObj(r.cref) && typeof r.cref.pageId === "string" ? (r.cref as Composition["cref"]) : null,
      master: num(r.master, 1, 0),
      durMode: r.durMode === "fixed" ? "fixed" : "auto",
      durSec: num(r.durSec, 0, 0),
      bg: normalizeBg(r.bg),
      tracks,
      clips,
      transitions: uniqueIds(objects(r.transitions).map(normalizeTransition).filter((t): t is Transition => t !== null)),
      adjust: uniqueIds(objects(r.adjust).map(normalizeAdjust)).filter((a) => videoIds.has(a.above)),
      guides: objects(r.guides).map(normalizeGuide).filter((g): g is Guide => g !== null),
      markers: objects(r.markers)
        .map(normalizeMarker)
        .filter((m): m is CompMarker => m !== null)
        .sort((a, b) => a.t - b.t),
      groups,
      range,
      shutterAngle: num(r.shutterAngle, 180, 0, 720),
      shutterPhase: num(r.shutterPhase, -90, -360, 360),
    },
    {
      precomp: onlyTrue(r.precomp),
      mblur: onlyTrue(r.mblur),
      hideShy: onlyTrue(r.hideShy),
      fblendOff: onlyTrue(r.fblendOff),
      depth: r.depth === 16 || r.depth === 32 ? r.depth : undefined,
      linear: onlyTrue(r.linear),
      mbSamples: samples !== 16 ? samples : undefined,
      mbLimit: limit !== 128 ? limit : undefined,
      dropFrame: onlyTrue(r.dropFrame),
      tcStart: tc,
      fitNew: r.fitNew === "fill" || r.fitNew === "stretch" || r.fitNew === "none" ? r.fitNew : undefined,
      anchor: typeof r.anchor === "string" && ANCHORS.has(r.anchor) ? (r.anchor as Composition["anchor"]) : undefined,
      keepRate: onlyTrue(r.keepRate),
      fbThreadId: finite(r.fbThreadId) && r.fbThreadId > 0 ? Math.round(r.fbThreadId) : undefined,
      fbLinkId: finite(r.fbLinkId) && r.fbLinkId > 0 ? Math.round(r.fbLinkId) : undefined,
    },
  ) as Composition;
}

const normalizeBin = (r: Raw): Bin => ({ id: idOf(r.id), name: typeof r.name === "string" && r.name ? r.name : "Папка", parentId: strOrNull(r.parentId) });
const normalizeFolder = (r: Raw): CompFolder => ({ id: idOf(r.id), name: typeof r.name === "string" && r.name ? r.name : "Папка" });

/** The project's own records; the compositions are normalised by the caller. */
export function normalizeProjectShell(r: Raw, timelines: Composition[]): MontageProject {
  const ids = new Set(timelines.map((c) => c.id));
  const activeId = typeof r.activeId === "string" && ids.has(r.activeId) ? r.activeId : (timelines[0]?.id ?? null);
  const open = Array.isArray(r.openComps)
    ? [...new Set(r.openComps.filter((id): id is string => typeof id === "string" && ids.has(id)))]
    : activeId
      ? [activeId]
      : [];
  return {
    ...r,
    v: 3,
    sources: uniqueIds(objects(r.sources).map(normalizeSource)),
    bins: uniqueIds(objects(r.bins).map(normalizeBin)),
    timelines,
    fonts: objects(r.fonts)
      .filter((f) => typeof f.family === "string" && f.family && typeof f.mediaId === "string" && f.mediaId)
      .map((f) => ({ family: f.family as string, mediaId: f.mediaId as string })),
    xmlTarget: typeof r.xmlTarget === "string" ? r.xmlTarget : null,
    fps: pos(r.fps, 25),
    w: posInt(r.w, 1920),
    h: posInt(r.h, 1080),
    compFolders: uniqueIds(objects(r.compFolders).map(normalizeFolder)),
    openComps: open,
    activeId,
    renderQueue: normalizeRenderQueue(r.renderQueue, timelines),
  };
}

export { uniqueIds, finite, clamp };
