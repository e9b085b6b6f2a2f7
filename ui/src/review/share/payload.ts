// The review markup as one JSON payload: what the offline file carries and
// what an answer package sends.
import { t } from "../../core/texts";
import { recordKey, type ReviewNote, type ReviewSession, type ReviewShape, type ReviewVersion, type WalkthroughRecord } from "../model/session";
import { embedFile } from "./embed";
import { SHARE_VIDEO_MAX, VOICE_MP4, VOICE_WEBM } from "./limits";
import { readCursor, readVideoTrack, readViewTrack } from "./tracks";

type Obj = Record<string, unknown>;

export interface VideoCopy {
  url: string;
  bytes: number;
  over?: boolean;
}

export interface LookPair {
  before: string;
  after: string;
}

export interface PayloadDeps {
  /** A stored source (path or media reference) as a URL the page may fetch. */
  urlOf(src: string): Promise<string>;
  load?: typeof fetch;
  now?: () => Date;
}

export interface PayloadInput {
  unit?: { id: string } | null;
  session: ReviewSession;
  onStep?: (text: string) => void;
  voice?: { url: string; mime: string } | null;
  videos?: Readonly<Record<string, VideoCopy>>;
  reviewer?: string;
  bakeLook?: (note: ReviewNote, version: ReviewVersion) => Promise<LookPair | null>;
  inline?: boolean;
  withFx?: boolean;
}

const lastName = (src: string): string => src.split(/[\\/]/).pop() ?? "";
const setIf = (o: Obj, key: string, v: unknown) => {
  if (v !== undefined && v !== null && v !== "") o[key] = v;
};

export function shapeOut(s: ReviewShape): Obj {
  const o: Obj = { id: s.id, kind: s.kind, t: s.t ?? 0, color: s.color, w: s.w, pts: s.pts };
  setIf(o, "recT", s.recT);
  if (s.blend && s.blend !== ("normal" as string)) o.blend = s.blend;
  if (s.kind === "brush") setIf(o, "hard", s.hard);
  setIf(o, "n", s.n);
  if (typeof s.op === "number" && s.op < 1) o.op = s.op;
  setIf(o, "text", s.text);
  setIf(o, "size", s.size);
  return o;
}

export function noteOut(n: ReviewNote): Obj {
  const o: Obj = { id: n.id, n: n.n, t: n.t, shapeId: n.shapeId ?? null };
  if (n.shapeIds.length > 1) o.shapeIds = n.shapeIds;
  setIf(o, "recT", n.recT);
  Object.assign(o, { text: n.text, author: n.author, at: n.at, status: n.status ?? "open" });
  setIf(o, "from", n.from);
  o.replies = n.replies.map((r) => {
    const out: Obj = { id: r.id, author: r.author, text: r.text, at: r.at };
    setIf(out, "from", r.from);
    return out;
  });
  o.attachments = [];
  return o;
}

const GROW = 0.03;
const SAME_TIME = 0.5;

function inBox(s: ReviewShape, x: number, y: number): boolean {
  const xs = s.pts.map((p) => p[0]);
  const ys = s.pts.map((p) => p[1]);
  return x >= Math.min(...xs) - GROW && x <= Math.max(...xs) + GROW && y >= Math.min(...ys) - GROW && y <= Math.max(...ys) + GROW;
}

/** The playback state at recording time t: the last sample at or before it. */
function playAt(video: readonly number[], t: number): { sec: number; ver: number } | null {
  let got: { sec: number; ver: number } | null = null;
  for (let i = 0; i + 3 < video.length && video[i]! <= t; i += 4) got = { sec: video[i + 1]!, ver: video[i + 3]! };
  return got;
}

/**
 * The recording moment of a drawing made without one: the first pointer
 * sample (not "out") inside its box grown a little, while the playback shows
 * the same version near the drawing's time.
 */
export function shapeRecT(s: ReviewShape, versionN: number, cursor: readonly number[], video: readonly number[]): number | undefined {
  if (s.pts.length === 0) return undefined;
  for (let i = 0; i + 3 < cursor.length; i += 4) {
    if (cursor[i + 3] === 2 || !inBox(s, cursor[i + 1]!, cursor[i + 2]!)) continue;
    const play = playAt(video, cursor[i]!);
    if (play && play.ver === versionN && Math.abs(play.sec - s.t) <= SAME_TIME) return cursor[i];
  }
  return undefined;
}

export function fillRecTimes(versions: Obj[], source: readonly ReviewVersion[], cursor: readonly number[], video: readonly number[]): void {
  versions.forEach((v, i) => {
    const ver = source[i]!;
    const byId = new Map<string, number>();
    for (const s of v.shapes as Obj[]) {
      if (s.recT !== undefined) continue;
      const found = shapeRecT(ver.shapes.find((x) => x.id === s.id)!, ver.n, cursor, video);
      if (found !== undefined) s.recT = found;
    }
    for (const s of v.shapes as Obj[]) if (typeof s.recT === "number") byId.set(s.id as string, s.recT);
    for (const c of v.comments as Obj[]) {
      if (c.recT !== undefined) continue;
      const ids = [c.shapeId, ...((c.shapeIds as string[]) ?? [])].filter((x): x is string => typeof x === "string");
      const times = ids.map((id) => byId.get(id)).filter((x): x is number => x !== undefined);
      if (times.length > 0) c.recT = Math.min(...times);
    }
  });
}

const hasLooks = (n: ReviewNote): boolean => n.fx.length > 0;

async function recordOut(rec: WalkthroughRecord, input: PayloadInput, deps: PayloadDeps, media: Obj): Promise<Obj> {
  const load = deps.load ?? fetch;
  const track = async (side: WalkthroughRecord["cursor"], read: typeof readCursor) => (side ? read(await deps.urlOf(side.src), load) : null);
  const cursor = await track(rec.cursor, readCursor);
  const bcursor = await track(rec.bcursor, readCursor);
  const out: Obj = { name: rec.name || t("share.record_name"), dur: rec.dur };
  if (rec.noVoice) out.noVoice = true;
  if (cursor && cursor.length >= 4) out.cursor = cursor;
  setIf(out, "video", await track(rec.video, readVideoTrack));
  setIf(out, "view", await track(rec.view, readViewTrack));
  if (bcursor && bcursor.length >= 4) out.bcursor = bcursor;
  const webm = !/\.(m4a|mp4)$/i.test(rec.src);
  out.mime = input.voice?.mime ?? (webm ? VOICE_WEBM : VOICE_MP4);
  out.segments = (rec.segments ?? []).map(({ start_sec, duration_sec, recorded_at }) => ({ start_sec, duration_sec, recorded_at }));
  if (input.inline !== false) {
    input.onStep?.(rec.name || t("share.step_record"));
    const voice = await embedFile(input.voice?.url ?? (await deps.urlOf(rec.src)), out.mime as string, undefined, load);
    if (voice) media.__record = voice;
  }
  if (rec.fx) out.fx = rec.fx;
  return out;
}

async function versionOut(v: ReviewVersion, input: PayloadInput, deps: PayloadDeps, media: Obj, budget: { left: number }): Promise<Obj> {
  const inline = input.inline !== false;
  const load = deps.load ?? fetch;
  const o: Obj = { id: v.id, n: v.n, name: v.name || t("share.version_name", { v0: v.n }), at: v.at, kind: v.kind, w: v.w, h: v.h, dur: v.dur };
  o.image = null;
  o.file = null;
  if (v.kind === "image" && inline && v.src) o.image = await embedFile(await deps.urlOf(v.src), "image/" + (/\.png$/i.test(v.src) ? "png" : "jpeg"), undefined, load);
  if (v.kind === "video" || !o.image) o.file = v.src ? { name: lastName(v.src), ...(v.dur > 0 ? { dur: v.dur } : {}) } : null;
  for (const key of ["fbVersionId", "fbItemId", "fbGroupId", "fbFull"] as const) setIf(o, key, v[key]);
  const copy = input.videos?.[v.id];
  if (v.kind === "video" && inline && copy && !copy.over && copy.bytes <= Math.min(SHARE_VIDEO_MAX, budget.left)) {
    input.onStep?.(t("share.step_video"));
    const data = await embedFile(copy.url, "video/mp4", SHARE_VIDEO_MAX, load);
    if (data) {
      media["__video_" + v.id] = data;
      budget.left -= copy.bytes;
      o.embedded = true;
    }
  }
  o.shapes = v.shapes.filter((s) => !s.hidden).map(shapeOut);
  o.comments = [];
  for (const n of v.comments) (o.comments as Obj[]).push(await noteWithMedia(n, v, input, media, load, deps));
  return o;
}

async function noteWithMedia(n: ReviewNote, v: ReviewVersion, input: PayloadInput, media: Obj, load: typeof fetch, deps: PayloadDeps): Promise<Obj> {
  const o = noteOut(n);
  if (input.inline !== false) {
    for (const a of n.attachments.filter((x) => x.kind === "video")) {
      input.onStep?.(a.name || t("share.step_attachment"));
      const data = await embedFile(await deps.urlOf(a.src), "video/mp4", undefined, load);
      if (data) {
        media[a.id] = data;
        (o.attachments as Obj[]).push({ id: a.id, name: a.name, kind: a.kind });
      }
    }
  }
  if (input.bakeLook && hasLooks(n)) {
    input.onStep?.(t("share.step_bake"));
    const pair = await input.bakeLook(n, v).catch(() => null);
    if (pair) {
      media["__look_b_" + n.id] = pair.before;
      media["__look_a_" + n.id] = pair.after;
      o.look = true;
      if (!n.fx.some((e) => e.on !== false)) o.lookOff = true;
    }
  }
  if (input.withFx && hasLooks(n)) {
    o.fx = n.fx;
    setIf(o, "range", n.range);
  }
  return o;
}

export async function reviewPayload(input: PayloadInput, deps: PayloadDeps): Promise<Obj> {
  const s = input.session;
  const media: Obj = {};
  const active = s.versions.find((v) => v.id === s.activeId) ?? s.versions.at(-1) ?? null;
  const rec = s.records?.[recordKey(s, active)] ?? null;
  const record = rec ? await recordOut(rec, input, deps, media) : undefined;
  const budget = { left: SHARE_VIDEO_MAX };
  const versions: Obj[] = [];
  // The newest version is served first: it gets the video budget first.
  for (const v of [...s.versions].reverse()) versions.unshift(await versionOut(v, input, deps, media, budget));
  if (record && Array.isArray(record.cursor) && Array.isArray(record.video)) {
    fillRecTimes(versions, s.versions, record.cursor as number[], record.video as number[]);
  }
  if (record?.fx) {
    const kept = new Set(versions.flatMap((v) => (v.comments as Obj[]).filter((c) => c.fx || c.look).map((c) => c.id as string)));
    const effects = new Set(s.versions.flatMap((v) => v.comments.filter((c) => kept.has(c.id)).flatMap((c) => c.fx.map((e) => String(e.id)))));
    record.fx = (record.fx as Array<[number, string, number]>).filter(([, id]) => effects.has(id) || kept.has(id));
  }
  const name = s.name || t("review.default_name");
  const out: Obj = { kind: "review", mode: s.mode };
  if (input.reviewer) out.reviewer = input.reviewer;
  Object.assign(out, {
    title: name,
    fileName: name,
    unitId: input.unit?.id ?? s.unitId,
    sessionId: s.id,
    exportedAt: (deps.now?.() ?? new Date()).toISOString(),
    scope: s.scope,
  });
  if (record) out.record = record;
  out.frames = [{ id: s.id, title: name, sessionId: s.id, canvasRef: null, versions }];
  out.media = media;
  return out;
}

/** The payload's name made safe for a file name, then the date as year-month-day. */
export function shareFileName(payload: { fileName?: unknown; title?: unknown }, date: Date): string {
  const raw = typeof payload.fileName === "string" && payload.fileName ? payload.fileName : typeof payload.title === "string" ? payload.title : "";
  const name = raw.replace(/[\\/:*?"<>|]/g, "_").trim() || t("share.default_title");
  const two = (n: number) => String(n).padStart(2, "0");
  return `${name} ${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}
