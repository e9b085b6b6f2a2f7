// The stored shape of review sessions (the document key `reviews`) and the
// normaliser every loaded or changed session passes through. Members the
// rules do not name are carried through as stored.
import { uid } from "../../core/model/uid";
import { t as tr } from "../../core/texts";
import {
  EPOCH,
  boundedMap,
  filled,
  filledOr,
  firstChars,
  isEmpty,
  isPosInt,
  isRec,
  itemRef,
  keyOf,
  listOf,
  num,
  round,
  text,
  wholeAtLeast,
  type ItemRef,
  type Rec,
} from "./fields";

export const LAYOUT_MAX = 500;
export const MAP_MAX = 500;
export const SEGS_MAX = 200;
export const REPLIES_MAX = 50;
export const REPLY_TEXT_MAX = 2000;
export const REPLY_AUTHOR_MAX = 40;
export const BOARD_MAX = 1000;
export const SOURCE_MAX = 400;

export const NOTE_STATUSES = ["open", "doing", "done", "argued"] as const;
export type NoteStatus = (typeof NOTE_STATUSES)[number];
export const SHAPE_KINDS = ["pencil", "brush", "line", "arrow", "rect", "ellipse", "text", "pin"] as const;
export type ShapeKind = (typeof SHAPE_KINDS)[number];
export const BLENDS = ["multiply", "screen", "overlay", "darken", "lighten"] as const;
export const ATTACHMENT_KINDS = ["image", "video", "audio", "doc"] as const;
export const LOOK_TYPES = ["color", "curves", "levels", "hue", "balance", "blur", "sharpen", "glow", "noise", "halation", "vignette"] as const;

export const DRAW_DEFAULTS = { color: "#FF4D4D", w: 3, brushW: 24, size: 24, hard: 0.8, op: 1 } as const;
export const PALETTE = ["#FF4D4D", "#FFB020", "#FFE24D", "#5ED17C", "#4DA6FF", "#FFFFFF", "#000000"] as const;

export type Point = [number, number];

export interface ReviewShape {
  id: string;
  kind: ShapeKind;
  t: number;
  pts: Point[];
  color: string;
  w: number;
  op?: number;
  hidden?: true;
  recT?: number;
  from?: "extern";
  hard?: number;
  blend?: (typeof BLENDS)[number];
  text?: string;
  size?: number;
  [key: string]: unknown;
}

export interface ReviewAttachment {
  id: string;
  src: string;
  name: string;
  kind: (typeof ATTACHMENT_KINDS)[number];
}

export interface ReviewReply {
  id: string;
  author: string;
  text: string;
  at: string;
  editedAt: string | null;
  from?: "extern";
  attachments: ReviewAttachment[];
}

export interface ReviewNote {
  id: string;
  n: number;
  t: number;
  shapeIds: string[];
  shapeId: string | null;
  text: string;
  author: string;
  at: string;
  editedAt: string | null;
  status: NoteStatus;
  done: boolean;
  spent: number;
  billed: boolean;
  recT?: number;
  from?: "extern";
  attachments: ReviewAttachment[];
  fx: Rec[];
  range?: { a: number; b: number };
  replies: ReviewReply[];
  [key: string]: unknown;
}

export interface Guide {
  id: string;
  axis: "x" | "y";
  v: number;
}

export interface ReviewVersion {
  id: string;
  n: number;
  name: string;
  src: string;
  ref?: ItemRef;
  kind: "image" | "video";
  fbVersionId?: number;
  fbItemId?: string;
  fbGroupId?: string;
  fbFull?: true;
  dur: number;
  w: number;
  h: number;
  at: string;
  shapes: ReviewShape[];
  cuts: number[];
  guides: Guide[];
  comments: ReviewNote[];
  [key: string]: unknown;
}

export interface SideTrack {
  src: string;
  name: string;
  n: number;
}

export interface RecordSegment {
  start_sec: number;
  duration_sec: number;
  recorded_at: string;
  undo: Rec | null;
}

export type LookSwitch = [number, string, 0 | 1];

export interface WalkthroughRecord {
  id: string;
  src: string;
  name: string;
  dur: number;
  at: string;
  size: number;
  cursor?: SideTrack;
  video?: SideTrack;
  view?: SideTrack;
  bcursor?: SideTrack;
  noVoice?: true;
  fx?: LookSwitch[];
  segments?: RecordSegment[];
  [key: string]: unknown;
}

export type BoardBox = [number, number, number, number];
export interface ReviewBoard {
  pos: Record<string, BoardBox>;
  hot: Record<string, BoardBox>;
}

export type SessionOwner =
  | { kind: "fb_thread"; thread_id: number }
  | {
      kind: "fb_answer";
      thread_id: number;
      version_id: number;
      answer_id: number;
      share_fx: boolean;
      addition?: number;
      open?: 2;
    };

export interface FbAnswerMark {
  at: string;
  dur: number;
  segs: [number, number][];
}

export type SessionScope = "current" | "dim" | "all";

export interface ReviewSession {
  id: string;
  name: string;
  at: string;
  editedAt: string | null;
  activeId: string | null;
  scope: SessionScope;
  mode: "static" | "video";
  canvasRef: ItemRef | null;
  unitId: string | null;
  fbThreadId?: number;
  fbLinkId?: number;
  fbSource?: string;
  fbLayout?: { order: string[]; off: string[] };
  owner?: SessionOwner;
  fbFrameMode?: Record<string, "full" | "items">;
  fbAnswers?: Record<string, FbAnswerMark>;
  fbStates?: Record<string, NoteStatus>;
  fbReplies?: Record<string, Array<{ id: string; author: string; text: string; at: string }>>;
  board?: ReviewBoard;
  records?: Record<string, WalkthroughRecord>;
  versions: ReviewVersion[];
  [key: string]: unknown;
}

const defaultAuthor = (): string => tr("review.author_default");
const optTime = (v: unknown): number | undefined => {
  const n = num(v, NaN, 0);
  return Number.isNaN(n) ? undefined : n;
};
// The recording time and the other side's mark, which drawings and notes share.
function keepMarks(out: { recT?: number; from?: "extern" }, raw: Rec): void {
  const recT = optTime(raw.recT);
  if (recT === undefined) delete out.recT;
  else out.recT = recT;
  if (raw.from === "extern") out.from = "extern";
  else delete out.from;
}
const clampCoord = (v: unknown): number => num(v, 0, -0.5, 1.5);
// A number below the floor is no number of that kind: the default stands.
const countFrom = (v: unknown, def: number): number => {
  const n = Math.round(num(v, def));
  return n >= 1 ? n : def;
};
const isNoteStatus = (v: unknown): v is NoteStatus => NOTE_STATUSES.includes(v as NoteStatus);

function points(v: unknown): Point[] {
  const out: Point[] = [];
  for (const p of listOf(v)) {
    if (Array.isArray(p) && p.length >= 2) out.push([clampCoord(p[0]), clampCoord(p[1])]);
    else if (isRec(p)) out.push([clampCoord(p.x), clampCoord(p.y)]);
  }
  return out;
}

/** The drawing as stored, or null when it lacks the points its kind needs. */
export function normalizeShape(raw: unknown): ReviewShape | null {
  if (!isRec(raw)) return null;
  const kind: ShapeKind = SHAPE_KINDS.includes(raw.kind as ShapeKind) ? (raw.kind as ShapeKind) : "pencil";
  const all = points(raw.pts);
  const need = kind === "text" || kind === "pin" ? 1 : 2;
  if (all.length < need) return null;
  const pts = kind === "pencil" || kind === "brush" ? all : all.slice(0, need);
  const brush = kind === "brush";
  const out: ReviewShape = {
    ...raw,
    id: filledOr(raw.id, uid()),
    kind,
    t: num(raw.t, 0, 0),
    pts,
    color: filledOr(raw.color, DRAW_DEFAULTS.color),
    w: num(raw.w, brush ? DRAW_DEFAULTS.brushW : DRAW_DEFAULTS.w, 0.5),
  };
  delete out.op;
  const op = num(raw.op, DRAW_DEFAULTS.op, 0.02, 1);
  if (op < 1 || brush) out.op = op;
  if (raw.hidden === true) out.hidden = true;
  else delete out.hidden;
  keepMarks(out, raw);
  delete out.hard;
  delete out.blend;
  if (brush) {
    out.hard = num(raw.hard, DRAW_DEFAULTS.hard, 0, 1);
    if (BLENDS.includes(raw.blend as (typeof BLENDS)[number])) out.blend = raw.blend as (typeof BLENDS)[number];
  }
  delete out.text;
  delete out.size;
  if (kind === "text") {
    out.text = text(raw.text);
    out.size = num(raw.size, DRAW_DEFAULTS.size, 6);
  }
  return out;
}

function attachments(v: unknown): ReviewAttachment[] {
  const out: ReviewAttachment[] = [];
  for (const a of listOf(v)) {
    if (!isRec(a) || !filled(a.src)) continue;
    const kind = ATTACHMENT_KINDS.includes(a.kind as ReviewAttachment["kind"]) ? (a.kind as ReviewAttachment["kind"]) : "doc";
    out.push({ id: filledOr(a.id, uid()), src: a.src, name: text(a.name), kind });
  }
  return out;
}

const editedAtOf = (v: unknown): string | null => (filled(v) ? v : null);

function normalizeReply(raw: unknown): ReviewReply | null {
  if (!isRec(raw)) return null;
  const out: ReviewReply = {
    id: filledOr(raw.id, uid()),
    author: filledOr(raw.author, defaultAuthor()),
    text: text(raw.text),
    at: filledOr(raw.at, EPOCH),
    editedAt: editedAtOf(raw.editedAt),
    attachments: attachments(raw.attachments),
  };
  if (raw.from === "extern") out.from = "extern";
  return out;
}

function lookEffects(v: unknown): Rec[] {
  return listOf(v)
    .filter((e): e is Rec => isRec(e) && filled(e.type))
    .map((e) => ({ ...e, id: filledOr(e.id, uid()), on: e.on !== false }));
}

export function normalizeNote(raw: unknown, index = 0): ReviewNote | null {
  if (!isRec(raw)) return null;
  const ids: string[] = [];
  for (const id of [...listOf(raw.shapeIds), raw.shapeId]) if (filled(id) && !ids.includes(id)) ids.push(id);
  const status: NoteStatus = isNoteStatus(raw.status) ? raw.status : raw.done === true ? "done" : "open";
  const out: ReviewNote = {
    ...raw,
    id: filledOr(raw.id, uid()),
    n: countFrom(raw.n, index + 1),
    t: num(raw.t, 0, 0),
    shapeIds: ids,
    shapeId: ids[0] ?? null,
    text: text(raw.text),
    author: filledOr(raw.author, defaultAuthor()),
    at: filledOr(raw.at, EPOCH),
    editedAt: editedAtOf(raw.editedAt),
    status,
    done: status === "done",
    spent: wholeAtLeast(raw.spent, 0, 0),
    billed: raw.billed === true,
    attachments: attachments(raw.attachments),
    fx: lookEffects(raw.fx),
    replies: listOf(raw.replies).map(normalizeReply).filter((r): r is ReviewReply => r !== null),
  };
  keepMarks(out, raw);
  delete out.range;
  if (isRec(raw.range)) {
    const a = num(raw.range.a, NaN);
    const b = num(raw.range.b, NaN);
    if (a >= 0 && b > a) out.range = { a, b };
  }
  return out;
}

/** Seconds above 0, rounded to a millisecond, each once, ascending. */
export function normalizeCuts(v: unknown): number[] {
  const set = new Set<number>();
  for (const c of listOf(v)) {
    const s = round(num(c, NaN), 3);
    if (s > 0) set.add(s);
  }
  return [...set].sort((a, b) => a - b);
}

function guides(v: unknown, w: number, h: number): Guide[] {
  const out: Guide[] = [];
  for (const g of listOf(v)) {
    if (!isRec(g) || (g.axis !== "x" && g.axis !== "y")) continue;
    const pos = wholeAtLeast(g.v, 0, NaN);
    if (Number.isNaN(pos)) continue;
    const limit = g.axis === "x" ? w : h;
    if (limit > 0 && pos > limit) continue;
    out.push({ id: filledOr(g.id, uid()), axis: g.axis, v: pos });
  }
  return out;
}

export function normalizeVersion(raw: unknown, index = 0): ReviewVersion | null {
  if (!isRec(raw)) return null;
  const w = wholeAtLeast(raw.w, 0, 0);
  const h = wholeAtLeast(raw.h, 0, 0);
  const out: ReviewVersion = {
    ...raw,
    id: filledOr(raw.id, uid()),
    n: countFrom(raw.n, index + 1),
    name: text(raw.name),
    src: text(raw.src),
    kind: raw.kind === "image" ? "image" : "video",
    dur: num(raw.dur, 0, 0),
    w,
    h,
    at: filledOr(raw.at, EPOCH),
    shapes: listOf(raw.shapes).map(normalizeShape).filter((s): s is ReviewShape => s !== null),
    cuts: normalizeCuts(raw.cuts),
    guides: guides(raw.guides, w, h),
    comments: listOf(raw.comments)
      .map((c, i) => normalizeNote(c, i))
      .filter((c): c is ReviewNote => c !== null)
      .sort((a, b) => a.t - b.t),
  };
  const ref = itemRef(raw.ref);
  if (ref) out.ref = ref;
  else delete out.ref;
  if (isPosInt(raw.fbVersionId)) out.fbVersionId = raw.fbVersionId;
  else delete out.fbVersionId;
  if (filled(raw.fbItemId)) out.fbItemId = raw.fbItemId;
  else delete out.fbItemId;
  const group = typeof raw.fbGroupId === "string" && keyOf(raw.fbGroupId, 64) ? raw.fbGroupId : undefined;
  delete out.fbGroupId;
  delete out.fbFull;
  if (group !== undefined) {
    out.fbGroupId = group;
    if (raw.fbFull === true) out.fbFull = true;
  }
  return out;
}

function sideTrack(v: unknown): SideTrack | null {
  if (!isRec(v) || !filled(v.src)) return null;
  return { src: v.src, name: text(v.name), n: wholeAtLeast(v.n, 0, 0) };
}

const SIDE_TRACKS = ["cursor", "video", "view", "bcursor"] as const;

function lookSwitches(v: unknown): LookSwitch[] {
  const kept: Array<{ e: LookSwitch; i: number }> = [];
  listOf(v).forEach((e, i) => {
    if (!Array.isArray(e) || !filled(e[1])) return;
    const at = num(e[0], NaN);
    if (!(at >= 0)) return;
    kept.push({ e: [round(at, 3), e[1], e[2] === 1 || e[2] === true ? 1 : 0], i });
  });
  return kept.sort((a, b) => a.e[0] - b.e[0] || a.i - b.i).map((k) => k.e);
}

export function normalizeRecord(raw: unknown): WalkthroughRecord | null {
  if (!isRec(raw) || !filled(raw.src)) return null;
  const out: WalkthroughRecord = {
    ...raw,
    id: filledOr(raw.id, uid()),
    src: raw.src,
    name: filledOr(raw.name, tr("rec.default_name")),
    dur: num(raw.dur, 0, 0),
    at: filledOr(raw.at, EPOCH),
    size: num(raw.size, 0, 0),
  };
  for (const key of SIDE_TRACKS) {
    const track = sideTrack(raw[key]);
    if (track) out[key] = track;
    else delete out[key];
  }
  if (raw.noVoice === true) out.noVoice = true;
  else delete out.noVoice;
  delete out.fx;
  if (raw.fx !== undefined) out.fx = lookSwitches(raw.fx);
  delete out.segments;
  const segs = listOf(raw.segments)
    .filter(isRec)
    .map((s) => ({
      start_sec: num(s.start_sec, 0, 0),
      duration_sec: num(s.duration_sec, 0, 0),
      recorded_at: filledOr(s.recorded_at, EPOCH),
      undo: isRec(s.undo) ? withoutSegments(s.undo) : null,
    }));
  if (segs.length >= 2) out.segments = segs;
  return out;
}

function withoutSegments(r: Rec): Rec {
  const { segments: _drop, ...rest } = r;
  return rest;
}

function owner(v: unknown): SessionOwner | null {
  if (!isRec(v)) return null;
  if (v.kind === "fb_thread" && isPosInt(v.thread_id)) return { kind: "fb_thread", thread_id: v.thread_id };
  if (v.kind !== "fb_answer" || !isPosInt(v.thread_id) || !isPosInt(v.version_id) || !isPosInt(v.answer_id)) return null;
  const out: SessionOwner = {
    kind: "fb_answer",
    thread_id: v.thread_id,
    version_id: v.version_id,
    answer_id: v.answer_id,
    share_fx: v.share_fx === true,
  };
  if (isPosInt(v.addition)) out.addition = v.addition;
  if (v.open === 2) out.open = 2;
  return out;
}

const idList = (v: unknown): string[] => listOf(v).filter(filled).slice(0, LAYOUT_MAX);

function board(v: unknown): ReviewBoard | null {
  if (!isRec(v)) return null;
  const box = (b: unknown): number[] | null =>
    Array.isArray(b) && b.length === 4 && b.every((x) => typeof x === "number" && Number.isFinite(x)) ? (b as number[]) : null;
  const pos = boundedMap(v.pos, BOARD_MAX, (k, b) => {
    const x = box(b);
    if (!keyOf(k, 80) || !x) return null;
    return [Math.round(x[0]!), Math.round(x[1]!), Math.max(1, Math.round(x[2]!)), Math.max(1, Math.round(x[3]!))] as BoardBox;
  });
  const hot = boundedMap(v.hot, BOARD_MAX, (k, b) => {
    const x = box(b);
    if (!keyOf(k, 80) || !x) return null;
    return x.map((f) => round(Math.min(1, Math.max(0, f)), 4)) as BoardBox;
  });
  return isEmpty(pos) && isEmpty(hot) ? null : { pos, hot };
}

function answerMark(v: unknown): FbAnswerMark | null {
  if (!isRec(v)) return null;
  const segs: [number, number][] = [];
  for (const s of listOf(v.segs)) {
    if (segs.length >= SEGS_MAX) break;
    if (!Array.isArray(s) || s.length < 2) continue;
    const a = num(s[0], NaN);
    const d = num(s[1], NaN);
    if (a >= 0 && d >= 0) segs.push([a, d]);
  }
  return { at: text(v.at), dur: num(v.dur, 0, 0), segs };
}

function replyMap(v: unknown): NonNullable<ReviewSession["fbReplies"]> {
  return boundedMap(v, MAP_MAX, (k, list) => {
    if (!keyOf(k, 64) || !Array.isArray(list)) return null;
    const out: Array<{ id: string; author: string; text: string; at: string }> = [];
    for (const r of list) {
      if (out.length >= REPLIES_MAX) break;
      if (!isRec(r) || typeof r.id !== "string" || !keyOf(r.id, 64)) continue;
      const body = firstChars(text(r.text).trim(), REPLY_TEXT_MAX);
      if (body === "") continue;
      out.push({ id: r.id, author: firstChars(text(r.author), REPLY_AUTHOR_MAX), text: body, at: text(r.at) });
    }
    return out.length > 0 ? out : null;
  });
}

/** Where a version's walkthrough record is kept. */
export function recordKey(session: Pick<ReviewSession, "owner" | "mode">, version: Pick<ReviewVersion, "id" | "fbVersionId"> | null): string {
  if (session.owner?.kind === "fb_answer") return "answer";
  if (version && isPosInt(version.fbVersionId)) return `fb:${version.fbVersionId}`;
  if (session.mode === "static") return "set";
  return version?.id ?? "set";
}

type Optional = "fbThreadId" | "fbLinkId" | "fbSource" | "fbLayout" | "owner" | "fbFrameMode" | "fbAnswers" | "fbStates" | "fbReplies" | "board" | "records";

function setOrDrop<K extends Optional>(out: ReviewSession, key: K, value: ReviewSession[K] | null | undefined): void {
  if (value === null || value === undefined) delete out[key];
  else out[key] = value as ReviewSession[K];
}

const nonEmpty = <T extends object>(o: T): T | null => (isEmpty(o) ? null : o);

export function normalizeSession(raw: unknown): ReviewSession | null {
  if (!isRec(raw)) return null;
  const versions = listOf(raw.versions)
    .map((v, i) => normalizeVersion(v, i))
    .filter((v): v is ReviewVersion => v !== null);
  const canvasRef = itemRef(raw.canvasRef);
  const activeId =
    typeof raw.activeId === "string" && versions.some((v) => v.id === raw.activeId) ? raw.activeId : (versions.at(-1)?.id ?? null);
  const mode =
    raw.mode === "static" || raw.mode === "video"
      ? raw.mode
      : !canvasRef && versions.length > 0 && versions.every((v) => v.kind === "image")
        ? "static"
        : "video";
  const out: ReviewSession = {
    ...raw,
    id: filledOr(raw.id, uid()),
    name: filledOr(raw.name, tr("review.default_name")),
    at: filledOr(raw.at, EPOCH),
    editedAt: editedAtOf(raw.editedAt),
    activeId,
    scope: raw.scope === "dim" || raw.scope === "all" ? raw.scope : "current",
    mode,
    canvasRef,
    unitId: filled(raw.unitId) ? raw.unitId : null,
    versions,
  };
  setOrDrop(out, "fbThreadId", isPosInt(raw.fbThreadId) ? raw.fbThreadId : null);
  setOrDrop(out, "fbLinkId", isPosInt(raw.fbLinkId) ? raw.fbLinkId : null);
  const source = raw.fbSource;
  setOrDrop(
    out,
    "fbSource",
    typeof source === "string" && /^(montage|canvas):/.test(source) && [...source].length <= SOURCE_MAX ? source : null,
  );
  const layout = isRec(raw.fbLayout) ? { order: idList(raw.fbLayout.order), off: idList(raw.fbLayout.off) } : null;
  setOrDrop(out, "fbLayout", layout && (layout.order.length > 0 || layout.off.length > 0) ? layout : null);
  setOrDrop(out, "owner", owner(raw.owner));
  setOrDrop(
    out,
    "fbFrameMode",
    nonEmpty(boundedMap(raw.fbFrameMode, MAP_MAX, (k, v) => (keyOf(k, 64) && (v === "full" || v === "items") ? v : null))),
  );
  setOrDrop(out, "fbAnswers", nonEmpty(boundedMap(raw.fbAnswers, MAP_MAX, (k, v) => (/^[1-9]\d{0,15}$/.test(k) ? answerMark(v) : null))));
  setOrDrop(out, "fbStates", nonEmpty(boundedMap(raw.fbStates, MAP_MAX, (k, v) => (keyOf(k, 64) && isNoteStatus(v) ? v : null))));
  setOrDrop(out, "fbReplies", nonEmpty(replyMap(raw.fbReplies)));
  setOrDrop(out, "board", board(raw.board));
  const records = boundedMap(raw.records, Infinity, (k, v) => (keyOf(k, 200) ? normalizeRecord(v) : null));
  delete out.record;
  if (raw.record !== undefined) {
    const legacy = normalizeRecord(raw.record);
    const key = recordKey(out, versions.find((v) => v.id === activeId) ?? null);
    if (legacy && !records[key]) records[key] = legacy;
  }
  setOrDrop(out, "records", nonEmpty(records));
  return out;
}

/** The document key `reviews`: a list, or an object read as its values. */
export function normalizeSessions(value: unknown): ReviewSession[] {
  return listOf(value)
    .map(normalizeSession)
    .filter((s): s is ReviewSession => s !== null);
}
