// Pure operations on review sessions: each takes a session and gives a new
// one; the input is never changed. Changes of versions, notes or drawings
// stamp `editedAt`.
import { nowIso, uid } from "../../core/model/uid";
import { t as tr } from "../../core/texts";
import { round } from "./fields";
import {
  DRAW_DEFAULTS,
  normalizeSession,
  normalizeShape,
  normalizeVersion,
  recordKey,
  type Guide,
  type NoteStatus,
  type ReviewNote,
  type ReviewShape,
  type ReviewSession,
  type ReviewVersion,
  type WalkthroughRecord,
} from "./session";

/** Drawings and cuts closer than this to a time count as at that time. */
export const NEAR_S = 0.02;

const near = (a: number, b: number): boolean => Math.abs(a - b) <= NEAR_S + 1e-9;

function edited(s: ReviewSession, versions: ReviewVersion[]): ReviewSession {
  return { ...s, versions, editedAt: nowIso() };
}

function mapVersion(s: ReviewSession, versionId: string, fn: (v: ReviewVersion) => ReviewVersion): ReviewSession {
  if (!s.versions.some((v) => v.id === versionId)) return s;
  return edited(
    s,
    s.versions.map((v) => (v.id === versionId ? fn(v) : v)),
  );
}

// ---- sessions and versions

export function newSession(name?: string): ReviewSession {
  return normalizeSession({ id: uid(), name: name && name.trim() !== "" ? name : tr("review.default_name"), at: nowIso(), versions: [] })!;
}

export interface NewVersion {
  src: string;
  dur?: number;
  w?: number;
  h?: number;
  name?: string;
  kind?: "image" | "video";
  ref?: { objectId: string; pageId: string; itemId: string } | null;
}

export function addVersion(s: ReviewSession, add: NewVersion): ReviewSession {
  const n = Math.max(0, ...s.versions.map((v) => v.n)) + 1;
  const v = normalizeVersion({ ...add, id: uid(), n, at: nowIso(), ref: add.ref ?? undefined }, s.versions.length)!;
  const first = s.versions.length === 0 && !s.canvasRef;
  return {
    ...edited(s, [...s.versions, v]),
    activeId: v.id,
    ...(first ? { mode: v.kind === "image" ? "static" : "video" } : {}),
  };
}

export const versionByItem = (s: ReviewSession, itemId: string): ReviewVersion | null =>
  s.versions.find((v) => v.ref?.itemId === itemId) ?? null;

export function updateVersion(s: ReviewSession, versionId: string, patch: Partial<ReviewVersion>): ReviewSession {
  return mapVersion(s, versionId, (v) => normalizeVersion({ ...v, ...patch, id: v.id }) ?? v);
}

export function removeVersion(s: ReviewSession, versionId: string): ReviewSession {
  const versions = s.versions.filter((v) => v.id !== versionId);
  if (versions.length === s.versions.length) return s;
  const activeId = versions.some((v) => v.id === s.activeId) ? s.activeId : (versions.at(-1)?.id ?? null);
  return { ...edited(s, versions), activeId };
}

export const activeVersion = (s: ReviewSession): ReviewVersion | null =>
  s.versions.find((v) => v.id === s.activeId) ?? s.versions.at(-1) ?? null;

export function comparePartner(s: ReviewSession, versionId: string, chosen?: string | null): ReviewVersion | null {
  if (s.versions.length < 2) return null;
  if (chosen && chosen !== versionId) {
    const c = s.versions.find((v) => v.id === chosen);
    if (c) return c;
  }
  const i = s.versions.findIndex((v) => v.id === versionId);
  if (i < 0) return null;
  return i === 0 ? s.versions[1]! : s.versions[i - 1]!;
}

/** The next version after `current` among those other than `except`, cycling. */
export function nextOtherVersion(s: ReviewSession, except: string, current: string | null): ReviewVersion | null {
  const others = s.versions.filter((v) => v.id !== except);
  if (others.length === 0) return null;
  const i = others.findIndex((v) => v.id === current);
  return others[(i + 1) % others.length]!;
}

// ---- notes

export interface NewNote {
  t: number;
  text?: string;
  author?: string;
  shapeIds?: string[];
  recT?: number;
}

const highestNote = (s: ReviewSession): number => Math.max(0, ...s.versions.flatMap((v) => v.comments.map((c) => c.n)));

function makeNote(s: ReviewSession, add: NewNote): ReviewNote {
  const raw: Record<string, unknown> = { ...add, id: uid(), n: highestNote(s) + 1, at: nowIso() };
  // Normalised the same way as a loaded note, so that both read alike.
  return normalizeVersion({ comments: [raw] })!.comments[0]!;
}

const sortNotes = (list: ReviewNote[]): ReviewNote[] => [...list].sort((a, b) => a.t - b.t);

export function addNote(s: ReviewSession, versionId: string, add: NewNote): { session: ReviewSession; note: ReviewNote | null } {
  if (!s.versions.some((v) => v.id === versionId)) return { session: s, note: null };
  const note = makeNote(s, add);
  return { session: mapVersion(s, versionId, (v) => ({ ...v, comments: sortNotes([...v.comments, note]) })), note };
}

export function patchNote(s: ReviewSession, versionId: string, noteId: string, patch: Partial<ReviewNote>): ReviewSession {
  return mapVersion(s, versionId, (v) => ({
    ...v,
    comments: sortNotes(
      v.comments.map((c) => {
        if (c.id !== noteId) return c;
        const next = { ...c, ...patch };
        if (patch.status !== undefined && patch.done === undefined) next.done = patch.status === "done";
        if (patch.done !== undefined && patch.status === undefined) next.status = (patch.done ? "done" : "open") as NoteStatus;
        return next;
      }),
    ),
  }));
}

export function deleteNote(s: ReviewSession, versionId: string, noteId: string): ReviewSession {
  return mapVersion(s, versionId, (v) => {
    const note = v.comments.find((c) => c.id === noteId);
    if (!note) return v;
    const gone = new Set(note.shapeIds);
    return { ...v, comments: v.comments.filter((c) => c.id !== noteId), shapes: v.shapes.filter((sh) => !gone.has(sh.id)) };
  });
}

export function setNoteRange(s: ReviewSession, versionId: string, noteId: string, range: { a: number; b: number } | null): ReviewSession {
  return mapVersion(s, versionId, (v) => ({
    ...v,
    comments: v.comments.map((c) => {
      if (c.id !== noteId) return c;
      const { range: _old, ...rest } = c;
      return range && range.a >= 0 && range.b > range.a ? { ...rest, range: { a: range.a, b: range.b } } : (rest as ReviewNote);
    }),
  }));
}

// ---- drawings

/**
 * Adds a drawing. With a note given it joins that note; otherwise the note
 * at the drawing's time (within 0.02 s) takes it, else a new empty note is
 * made for it. `fresh` makes the new note even when one lies at that time.
 */
export function addShape(
  s: ReviewSession,
  versionId: string,
  raw: Readonly<Record<string, unknown>>,
  opts: { noteId?: string | null; author?: string; fresh?: boolean } = {},
): { session: ReviewSession; shape: ReviewShape | null; noteId: string | null } {
  const shape = normalizeShape({ ...raw, id: raw.id ?? uid() });
  const version = s.versions.find((v) => v.id === versionId);
  if (!shape || !version) return { session: s, shape: null, noteId: null };
  const target =
    (opts.noteId ? version.comments.find((c) => c.id === opts.noteId) : undefined) ??
    (opts.fresh ? undefined : version.comments.find((c) => near(c.t, shape.t)));
  if (target) {
    const session = mapVersion(s, versionId, (v) => ({
      ...v,
      shapes: [...v.shapes, shape],
      comments: v.comments.map((c) =>
        c.id === target.id ? { ...c, shapeIds: [...c.shapeIds, shape.id], shapeId: c.shapeId ?? shape.id } : c,
      ),
    }));
    return { session, shape, noteId: target.id };
  }
  const note = makeNote(s, {
    t: shape.t,
    text: "",
    shapeIds: [shape.id],
    ...(opts.author ? { author: opts.author } : {}),
    ...(shape.recT !== undefined ? { recT: shape.recT } : {}),
  });
  const session = mapVersion(s, versionId, (v) => ({ ...v, shapes: [...v.shapes, shape], comments: sortNotes([...v.comments, note]) }));
  return { session, shape, noteId: note.id };
}

export function deleteShape(s: ReviewSession, versionId: string, shapeId: string): ReviewSession {
  return mapVersion(s, versionId, (v) => ({
    ...v,
    shapes: v.shapes.filter((sh) => sh.id !== shapeId),
    comments: v.comments.map((c) => {
      if (!c.shapeIds.includes(shapeId)) return c;
      const shapeIds = c.shapeIds.filter((id) => id !== shapeId);
      return { ...c, shapeIds, shapeId: shapeIds[0] ?? null };
    }),
  }));
}

export function patchShape(s: ReviewSession, versionId: string, shapeId: string, patch: Partial<ReviewShape>): ReviewSession {
  return mapVersion(s, versionId, (v) => ({
    ...v,
    shapes: v.shapes.map((sh) => (sh.id === shapeId ? (normalizeShape({ ...sh, ...patch, id: sh.id }) ?? sh) : sh)),
  }));
}

const noteOfShape = (v: ReviewVersion, shapeId: string): ReviewNote | null =>
  v.comments.find((c) => c.shapeIds.includes(shapeId)) ?? null;

/** One step up (+1) or down (-1) among the drawings of the same note. */
export function stepShape(s: ReviewSession, versionId: string, shapeId: string, dir: 1 | -1): ReviewSession {
  return mapVersion(s, versionId, (v) => {
    const i = v.shapes.findIndex((sh) => sh.id === shapeId);
    if (i < 0) return v;
    const note = noteOfShape(v, shapeId);
    const sameNote = (sh: ReviewShape): boolean => (note ? note.shapeIds.includes(sh.id) : noteOfShape(v, sh.id) === null);
    let j = i + dir;
    while (j >= 0 && j < v.shapes.length && !sameNote(v.shapes[j]!)) j += dir;
    if (j < 0 || j >= v.shapes.length) return v;
    const shapes = [...v.shapes];
    [shapes[i], shapes[j]] = [shapes[j]!, shapes[i]!];
    return { ...v, shapes };
  });
}

export function shapeToEdge(s: ReviewSession, versionId: string, shapeId: string, edge: "top" | "bottom"): ReviewSession {
  return mapVersion(s, versionId, (v) => {
    const shape = v.shapes.find((sh) => sh.id === shapeId);
    if (!shape) return v;
    const rest = v.shapes.filter((sh) => sh.id !== shapeId);
    return { ...v, shapes: edge === "top" ? [...rest, shape] : [shape, ...rest] };
  });
}

// ---- cuts and segments

export function addCut(s: ReviewSession, versionId: string, at: number): ReviewSession {
  const v = s.versions.find((x) => x.id === versionId);
  const cut = round(at, 3);
  if (!v || !(cut > 0) || v.cuts.some((c) => near(c, cut))) return s;
  return mapVersion(s, versionId, (x) => ({ ...x, cuts: [...x.cuts, cut].sort((a, b) => a - b) }));
}

export function removeCut(s: ReviewSession, versionId: string, at: number): ReviewSession {
  const v = s.versions.find((x) => x.id === versionId);
  if (!v || !v.cuts.some((c) => near(c, at))) return s;
  return mapVersion(s, versionId, (x) => ({ ...x, cuts: x.cuts.filter((c) => !near(c, at)) }));
}

export function segments(v: Pick<ReviewVersion, "cuts" | "dur">): Array<{ a: number; b: number }> {
  const marks = [0, ...v.cuts.filter((c) => c < v.dur || v.dur <= 0), ...(v.dur > 0 ? [v.dur] : [])];
  const out: Array<{ a: number; b: number }> = [];
  for (let i = 0; i + 1 < marks.length; i += 1) out.push({ a: marks[i]!, b: marks[i + 1]! });
  return out;
}

// ---- guides and frame modes

const guidePos = (v: number): number => Math.max(0, Math.round(v));

export function addGuide(s: ReviewSession, versionId: string, axis: "x" | "y", at: number): ReviewSession {
  const guide: Guide = { id: uid(), axis, v: guidePos(at) };
  return mapVersion(s, versionId, (v) => ({ ...v, guides: [...v.guides, guide] }));
}

export function moveGuide(s: ReviewSession, versionId: string, guideId: string, at: number): ReviewSession {
  return mapVersion(s, versionId, (v) => ({ ...v, guides: v.guides.map((g) => (g.id === guideId ? { ...g, v: guidePos(at) } : g)) }));
}

export function removeGuide(s: ReviewSession, versionId: string, guideId: string): ReviewSession {
  return mapVersion(s, versionId, (v) => ({ ...v, guides: v.guides.filter((g) => g.id !== guideId) }));
}

export function setFrameMode(s: ReviewSession, groupId: string, mode: unknown): ReviewSession {
  const next = { ...(s.fbFrameMode ?? {}) };
  if (mode === "full" || mode === "items") next[groupId] = mode;
  else delete next[groupId];
  const { fbFrameMode: _old, ...rest } = s;
  return Object.keys(next).length > 0 ? { ...rest, fbFrameMode: next } : (rest as ReviewSession);
}

// ---- walkthrough records

export const recordOf = (s: ReviewSession, key: string): WalkthroughRecord | null => s.records?.[key] ?? null;

export function setRecord(s: ReviewSession, key: string, record: WalkthroughRecord | null): ReviewSession {
  const records = { ...(s.records ?? {}) };
  if (record) records[key] = record;
  else delete records[key];
  const { records: _old, ...rest } = s;
  return Object.keys(records).length > 0 ? { ...rest, records } : (rest as ReviewSession);
}

/** Whether a version's notes and drawings belong to the record under `key`. */
export const inRecordScope = (s: ReviewSession, key: string, v: ReviewVersion): boolean => key === "answer" || key === "set" || recordKey(s, v) === key;

/** Forgets the recording times at or after `from` in the record's scope (a recording cut back). */
export function stripRecTimes(s: ReviewSession, key: string, from: number): ReviewSession {
  const inScope = (v: ReviewVersion): boolean => inRecordScope(s, key, v);
  const strip = <T extends { recT?: number }>(x: T): T => {
    if (x.recT === undefined || x.recT < from) return x;
    const { recT: _drop, ...rest } = x;
    return rest as T;
  };
  return edited(
    s,
    s.versions.map((v) => (inScope(v) ? { ...v, shapes: v.shapes.map(strip), comments: v.comments.map(strip) } : v)),
  );
}

// ---- what is shown

export interface ShownNote extends ReviewNote {
  versionId: string;
  versionN: number;
  alpha: number;
}

function versionAlpha(s: ReviewSession, v: ReviewVersion, active: ReviewVersion | null): number | null {
  if (active && v.id === active.id) return 1;
  if (s.scope === "all") return 1;
  if (s.scope === "dim") return 0.4;
  return null;
}

export function shownNotes(s: ReviewSession, recT?: number | null): ShownNote[] {
  const active = activeVersion(s);
  const out: ShownNote[] = [];
  for (const v of s.versions) {
    const alpha = versionAlpha(s, v, active);
    if (alpha === null) continue;
    for (const c of v.comments) {
      if (recT != null && c.recT !== undefined && c.recT > recT) continue;
      out.push({ ...c, versionId: v.id, versionN: v.n, alpha });
    }
  }
  return out.sort((a, b) => a.t - b.t || a.n - b.n);
}

export interface ShownShape {
  shape: ReviewShape;
  noteId: string | null;
  noteN: number | null;
  done: boolean;
  alpha: number;
}

export function shapesAt(s: ReviewSession, at: number, opts: { recT?: number | null; selectedNoteId?: string | null } = {}): ShownShape[] {
  const active = activeVersion(s);
  const out: ShownShape[] = [];
  for (const v of s.versions) {
    const alpha = versionAlpha(s, v, active);
    if (alpha === null) continue;
    for (const sh of v.shapes) {
      if (sh.hidden || !near(sh.t, at)) continue;
      if (opts.recT != null && sh.recT !== undefined && sh.recT > opts.recT) continue;
      const note = noteOfShape(v, sh.id);
      const dimmed = opts.selectedNoteId && note?.id !== opts.selectedNoteId ? 0.25 : 1;
      out.push({ shape: sh, noteId: note?.id ?? null, noteN: note?.n ?? null, done: note?.done ?? false, alpha: alpha * dimmed });
    }
  }
  return out;
}

/** Notes whose look applies at `at` on a version. */
export function lookNotesAt(v: ReviewVersion, at: number, selectedNoteId?: string | null): ReviewNote[] {
  const withFx = v.comments.filter((c) => c.fx.length > 0);
  const ranged = withFx.filter((c) => c.range && c.range.a <= at && at < c.range.b);
  if (ranged.length > 0) return ranged;
  if (v.cuts.length > 0) {
    const seg = segments(v).find((g) => g.a <= at && at < g.b);
    return seg ? withFx.filter((c) => !c.range && seg.a <= c.t && c.t < seg.b) : [];
  }
  return withFx.filter((c) => !c.range && (c.id === selectedNoteId || near(c.t, at)));
}

export const lookGroupId = (noteId: string | null | undefined): string => `rev-${noteId || "x"}`;

export interface Pin {
  n: number;
  noteId: string;
  at: [number, number];
  color: string;
  text: string;
  status: NoteStatus;
}

export const plainText = (html: string): string =>
  html
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ")
    .trim();

export function pins(s: ReviewSession): Pin[] {
  const v = activeVersion(s);
  if (!v) return [];
  const out: Pin[] = [];
  for (const c of v.comments) {
    const first = c.shapeIds.map((id) => v.shapes.find((sh) => sh.id === id)).find((sh) => sh !== undefined);
    if (!first || first.pts.length === 0) continue;
    out.push({ n: c.n, noteId: c.id, at: first.pts[0]!, color: first.color || DRAW_DEFAULTS.color, text: plainText(c.text), status: c.status });
  }
  return out;
}

/** "mm:ss.hh" */
export function timecode(seconds: number): string {
  const s = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const whole = Math.floor(s);
  const hundredths = Math.min(99, Math.round((s - whole) * 100));
  const two = (n: number): string => String(n).padStart(2, "0");
  return `${two(Math.floor(whole / 60))}:${two(whole % 60)}.${two(hundredths)}`;
}

// ---- own source sessions (montage and canvas sends)

export function ownSourceSession(key: string, name: string, unitId?: string | null): ReviewSession {
  const s = newSession(name.trim() || "—");
  return { ...s, name: name.trim() || "—", fbSource: key, mode: key.startsWith("canvas:") ? "static" : "video", unitId: unitId || null };
}

interface SentFile {
  name: string;
  path: string;
  role: string;
  item_id: string;
  group_id: string;
}

const sentFiles = (v: unknown): SentFile[] =>
  (Array.isArray(v) ? v : [])
    .filter((f): f is Record<string, unknown> => typeof f === "object" && f !== null)
    .map((f) => ({
      name: typeof f.name === "string" ? f.name : "",
      path: typeof f.path === "string" ? f.path : "",
      role: typeof f.role === "string" ? f.role : "",
      item_id: typeof f.item_id === "string" ? f.item_id : "",
      group_id: typeof f.group_id === "string" ? f.group_id : "",
    }));

/**
 * Appends the versions the queue reports as sent from this session's source
 * key and not yet present, in order of their number; the session takes the
 * thread and the first new version becomes active. Unchanged when nothing is new.
 */
export function takeSentEntries(s: ReviewSession, sent: Readonly<Record<string, unknown>>): ReviewSession {
  if (!s.fbSource) return s;
  const present = new Set(s.versions.map((v) => v.fbVersionId).filter((id) => id !== undefined));
  const entries = Object.values(sent)
    .filter((e): e is Record<string, unknown> => typeof e === "object" && e !== null)
    .filter((e) => e.session === s.fbSource && typeof e.version_id === "number" && e.version_id > 0 && !present.has(e.version_id))
    .sort((a, b) => Number(a.n) - Number(b.n));
  if (entries.length === 0) return s;
  let n = Math.max(0, ...s.versions.map((v) => v.n));
  const added: ReviewVersion[] = [];
  let thread: number | undefined;
  for (const e of entries) {
    const files = sentFiles(e.files);
    const label = `v${Number(e.n) || ""}`;
    const base = { fbVersionId: e.version_id, at: nowIso() };
    const video = files.find((f) => f.role === "video") ?? (e.thread_kind === "video" ? files[0] : undefined);
    if (video) added.push(normalizeVersion({ ...base, id: uid(), n: ++n, name: label, src: video.path, kind: "video" })!);
    else
      files
        .filter((f) => f.role === "frame_full" || f.role === "image")
        .forEach((f, i) => {
          const raw: Record<string, unknown> = { ...base, id: uid(), n: ++n, name: `${label} · ${f.name || i + 1}`, src: f.path, kind: "image" };
          if (f.item_id) raw.fbItemId = f.item_id;
          if (f.group_id) raw.fbGroupId = f.group_id;
          if (f.role === "frame_full") raw.fbFull = true;
          added.push(normalizeVersion(raw)!);
        });
    if (typeof e.thread_id === "number" && e.thread_id > 0) thread = e.thread_id;
  }
  if (added.length === 0) return s;
  return { ...edited(s, [...s.versions, ...added]), activeId: added[0]!.id, ...(thread ? { fbThreadId: thread } : {}) };
}
