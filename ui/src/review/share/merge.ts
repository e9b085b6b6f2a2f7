// Merging a returned share file: the other side's drawings, notes, replies
// and "done" marks go into the session the file was made from. The file is
// someone else's data: everything passes the session normaliser and the
// note allow-list first, and marks reach only the session the file names.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { normalizeNote, normalizeSession, normalizeShape, type ReviewNote, type ReviewSession, type ReviewVersion } from "../model/session";
import { cleanNoteHtml } from "../session/noteHtml";
import { isSharePayload } from "./html";

export interface MergeResult {
  doc: KestrixDocument;
  report: string;
  merged: boolean;
}

interface Counts {
  notes: number;
  replies: number;
  shapes: number;
  done: number;
}

const isRec = (v: unknown): v is Rec => v !== null && typeof v === "object" && !Array.isArray(v);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

function framesOf(p: Rec): Rec[] {
  if (Array.isArray(p.frames)) return p.frames.filter(isRec);
  return [{ sessionId: p.sessionId, canvasRef: p.canvasRef, title: p.title, versions: p.versions }];
}

/** Every id the document already uses, so a new session cannot take one. */
function idsIn(value: unknown, out = new Set<string>(), depth = 0): Set<string> {
  if (depth > 12 || value === null || typeof value !== "object") return out;
  if (Array.isArray(value)) for (const v of value) idsIn(v, out, depth + 1);
  else {
    const id = (value as Rec).id;
    if (typeof id === "string") out.add(id);
    for (const v of Object.values(value)) idsIn(v, out, depth + 1);
  }
  return out;
}

function canvasSession(p: Rec, frame: Rec, doc: KestrixDocument): ReviewSession | null {
  const task = str(p.taskId) ?? str(frame.taskId) ?? str(p.unitId);
  if (p.kind !== "canvas" || (!task && !isRec(frame.canvasRef))) return null;
  const wanted = str(frame.sessionId);
  const id = wanted && !idsIn(doc).has(wanted) ? wanted : uid();
  const name = str(frame.title) ?? str(p.title) ?? t("share.merge_canvas_name");
  return normalizeSession({ id, name, unitId: task, canvasRef: frame.canvasRef ?? null, versions: [] });
}

/** A foreign note as the session would store it, its text through the allow-list, without attachments. */
function foreignNote(raw: unknown): ReviewNote | null {
  const n = normalizeNote(raw);
  if (!n) return null;
  return { ...n, text: cleanNoteHtml(n.text), from: "extern", attachments: [], replies: n.replies.map((r) => ({ ...r, from: "extern" as const, attachments: [] })) };
}

function mergeVersion(v: ReviewVersion, raw: Rec, c: Counts): ReviewVersion {
  const shapes = [...v.shapes];
  const seen = new Set(shapes.map((s) => s.id));
  for (const r of list(raw.shapes)) {
    if (!isRec(r) || r.from !== "extern" || seen.has(String(r.id))) continue;
    const s = normalizeShape({ ...r, kind: r.kind === "region" ? "pencil" : r.kind });
    if (!s || seen.has(s.id)) continue;
    shapes.push({ ...s, from: "extern" });
    seen.add(s.id);
    c.shapes++;
  }
  const theirs = new Map(list(raw.comments).filter(isRec).map((r) => [String(r.id), r]));
  const comments = v.comments.map((n) => {
    const r = theirs.get(n.id);
    if (!r) return n;
    const back = normalizeNote(r);
    let next = n;
    if (back && back.status !== n.status) {
      next = { ...next, status: back.status, done: back.status === "done" };
      c.done++;
    }
    const have = new Set(n.replies.map((x) => x.id));
    const added = (back?.replies ?? []).filter((x) => x.from === "extern" && !have.has(x.id)).map((x) => ({ ...x, attachments: [] }));
    if (added.length > 0) {
      next = { ...next, replies: [...next.replies, ...added] };
      c.replies += added.length;
    }
    return next;
  });
  const known = new Set(comments.map((n) => n.id));
  for (const r of theirs.values()) {
    if (r.from !== "extern" || known.has(String(r.id))) continue;
    const n = foreignNote(r);
    if (!n || known.has(n.id)) continue;
    comments.push(n);
    known.add(n.id);
    c.notes++;
  }
  comments.sort((a, b) => a.t - b.t);
  return { ...v, shapes, comments };
}

function mergeFrame(s: ReviewSession, frame: Rec, c: Counts): ReviewSession {
  const fileVersions = list(frame.versions).filter(isRec);
  let versions = s.versions;
  if (versions.length === 0) {
    const id = str(fileVersions[0]?.id) ?? "v1";
    versions = [{ id, n: 1, name: t("share.merge_placeholder"), src: "", kind: "image", dur: 0, w: 0, h: 0, at: new Date().toISOString(), shapes: [], cuts: [], guides: [], comments: [] }];
  }
  for (const raw of fileVersions) {
    const target = versions.find((v) => v.id === raw.id) ?? versions.find((v) => v.id === s.activeId) ?? versions.at(-1)!;
    versions = versions.map((v) => (v === target ? mergeVersion(v, raw, c) : v));
  }
  return normalizeSession({ ...s, versions }) ?? s;
}

/** The returned file's marks merged into the document, with the report to show. */
export function mergeReturned(doc: KestrixDocument, payload: Rec | null): MergeResult {
  if (!isSharePayload(payload)) return { doc, report: t("share.merge_not_share"), merged: false };
  let reviews = [...doc.reviews];
  const names: string[] = [];
  const reasons: string[] = [];
  const c: Counts = { notes: 0, replies: 0, shapes: 0, done: 0 };
  let created = false;
  for (const frame of framesOf(payload)) {
    const id = str(frame.sessionId);
    let s = id ? ((reviews.find((r) => r.id === id) as ReviewSession | undefined) ?? null) : null;
    let fresh = false;
    if (!s) {
      s = canvasSession(payload, frame, { ...doc, reviews });
      fresh = s !== null;
    }
    if (!s) {
      reasons.push(t("share.merge_no_session"));
      continue;
    }
    const next = mergeFrame(s, frame, c);
    reviews = fresh ? [...reviews, next] : reviews.map((r) => (r.id === next.id ? next : r));
    names.push(next.name);
    created ||= fresh;
  }
  if (names.length === 0) return { doc, report: reasons[0] ?? t("share.merge_nothing"), merged: false };
  let report = t("share.merge_counts", { v0: names.join(", "), v1: c.notes, v2: c.replies, v3: c.shapes });
  if (c.done > 0) report += t("share.merge_done", { v0: c.done });
  if (created) report += t("share.merge_created");
  return { doc: { ...doc, reviews }, report, merged: true };
}
