// Opening a received answer over the sender's own files: each version of the
// package is matched to a file here (picked by the user, sent from here, or
// a picture the answer carries), and the read-only answer session is built
// from the package, which is someone else's data: notes and drawings pass
// the session normaliser and the note allow-list.
import { mergeReceivedBoard } from "../board/exchange";
import { isRec, listOf, recOf, type Rec } from "../model/fields";
import { normalizeNote, normalizeSession, normalizeShape, type ReviewNote, type ReviewSession, type ReviewVersion } from "../model/session";
import { cleanNoteHtml } from "../session/noteHtml";

export interface OpenedAnswer {
  answer_id: number;
  package: Rec;
  /** Media key -> local path. */
  media: Record<string, string>;
  audio: string | null;
}

export function openedAnswer(raw: unknown): OpenedAnswer | null {
  const r = recOf(raw);
  if (typeof r.answer_id !== "number" || !isRec(r.package)) return null;
  const media: Record<string, string> = {};
  for (const [k, v] of Object.entries(recOf(r.media))) if (typeof v === "string" && v !== "") media[k] = v;
  return { answer_id: r.answer_id, package: r.package, media, audio: typeof r.audio === "string" && r.audio !== "" ? r.audio : null };
}

export interface SentFile {
  path: string;
  role: string;
  item_id: string | null;
}

/** What the package says of the received version's files: name, item, digest, size. */
export interface PackageFile {
  name: string;
  item_id: string | null;
  sha256: string;
  size: number;
}

export const packageVersions = (pack: Rec): Rec[] => listOf(listOf(pack.frames).map(recOf)[0]?.versions).filter(isRec);

export const packageFiles = (pack: Rec): PackageFile[] =>
  listOf(recOf(pack.fb).files)
    .map(recOf)
    .map((f) => ({
      name: typeof f.name === "string" ? f.name : "",
      item_id: typeof f.item_id === "string" && f.item_id !== "" ? f.item_id : null,
      sha256: typeof f.sha256 === "string" ? f.sha256.toLowerCase() : "",
      size: typeof f.size === "number" ? f.size : 0,
    }));

/** The key a version's file is matched by: its item id, else "video". */
export const itemKeyOf = (v: Rec): string => (typeof v.fbItemId === "string" && v.fbItemId !== "" ? v.fbItemId : "video");

/** The package's file record for an item key. */
export function fileForKey(files: readonly PackageFile[], key: string): PackageFile | null {
  if (key === "video") return files.find((f) => f.item_id === null) ?? files[0] ?? null;
  return files.find((f) => f.item_id === key) ?? null;
}

export interface MatchInput {
  pack: Rec;
  media: Record<string, string>;
  /** Files the user picked, by item key. */
  picked: Readonly<Record<string, string>>;
  /** The files sent from here for the version, those that exist. */
  sent: readonly SentFile[];
  /** The sources of an earlier answer session, by item key, those that exist. */
  earlier: Readonly<Record<string, string>>;
}

/** The file of each package version by its id; versions without any are left out. */
export function matchFiles(m: MatchInput): Map<string, string> {
  const out = new Map<string, string>();
  for (const v of packageVersions(m.pack)) {
    const id = String(v.id ?? "");
    const key = itemKeyOf(v);
    const sent = key === "video" ? (m.sent.find((f) => f.role === "video") ?? m.sent[0]) : m.sent.find((f) => f.item_id === key);
    const src = m.picked[key] ?? sent?.path ?? m.media[`__img_${id}`] ?? m.earlier[key];
    if (src) out.set(id, src);
  }
  return out;
}

export interface Candidate {
  key: string;
  path: string;
}

/** The files here whose SHA-256 is the one the package names for their item; a file that cannot be read is left out. */
export async function verified(pack: Rec, list: readonly Candidate[], shaOf: (path: string) => Promise<string | null>): Promise<Candidate[]> {
  const out: Candidate[] = [];
  for (const c of list) {
    const sha = await shaOf(c.path).catch(() => null);
    if (sha && pickAccepted(pack, c.key, sha)) out.push(c);
  }
  return out;
}

export interface MissingFile {
  key: string;
  name: string;
  size: number;
}

export function missingFiles(pack: Rec, matched: ReadonlyMap<string, string>): MissingFile[] {
  const files = packageFiles(pack);
  const out: MissingFile[] = [];
  for (const v of packageVersions(pack)) {
    if (matched.has(String(v.id ?? ""))) continue;
    const key = itemKeyOf(v);
    if (out.some((x) => x.key === key)) continue;
    const f = fileForKey(files, key);
    out.push({ key, name: f?.name || recOf(v.file).name?.toString() || String(v.name ?? ""), size: f?.size ?? 0 });
  }
  return out;
}

/** A picked file is taken only when its digest is the one the package names for the item. */
export function pickAccepted(pack: Rec, key: string, sha256: string): boolean {
  const f = fileForKey(packageFiles(pack), key);
  return !!f && f.sha256 !== "" && f.sha256 === sha256.toLowerCase();
}

export interface AnswerOwnerFacts {
  threadId: number;
  versionId: number;
  shareFx: boolean;
  /** Seconds of the appended part, 0 for none. */
  addition: number;
}

function noteOf(raw: unknown, i: number, media: Record<string, string>, states: Readonly<Record<string, string>>): ReviewNote | null {
  const r = recOf(raw);
  // Attachments travel without a source: the opened media give it, and one without a file is dropped.
  const given = listOf(r.attachments)
    .map(recOf)
    .filter((a) => typeof a.id === "string" && media[a.id])
    .map((a) => ({ ...a, src: media[a.id as string] }));
  const n = normalizeNote({ ...r, attachments: given }, i);
  if (!n) return null;
  const attachments = n.attachments;
  const status = (states[n.id] as ReviewNote["status"] | undefined) ?? n.status;
  return { ...n, text: cleanNoteHtml(n.text), attachments, status, done: status === "done" };
}

const recordTrack = (v: unknown, name: string): Rec | undefined => {
  const r = recOf(v);
  return typeof r.src === "string" && r.src !== "" ? { src: r.src, name, n: typeof r.n === "number" ? r.n : 0 } : undefined;
};

/** The answer session of an opened answer, rebuilt over `existing` keeping what the user set locally. */
export function buildAnswerSession(
  opened: OpenedAnswer,
  files: ReadonlyMap<string, string>,
  owner: AnswerOwnerFacts,
  existing: ReviewSession | null,
  makeId: () => string,
): ReviewSession {
  const pack = opened.package;
  const states = existing?.fbStates ?? {};
  const earlierByKey = new Map((existing?.versions ?? []).map((v) => [v.fbItemId || "video", v]));
  const versions: Rec[] = packageVersions(pack).map((v, i) => {
    const key = itemKeyOf(v);
    const before = earlierByKey.get(key);
    return {
      id: before?.id ?? makeId(),
      n: typeof v.n === "number" ? v.n : i + 1,
      name: v.name,
      kind: v.kind === "image" ? "image" : "video",
      src: files.get(String(v.id ?? "")) ?? "",
      w: v.w,
      h: v.h,
      dur: v.dur,
      at: v.at,
      fbVersionId: owner.versionId,
      ...(typeof v.fbItemId === "string" ? { fbItemId: v.fbItemId } : {}),
      ...(typeof v.fbGroupId === "string" ? { fbGroupId: v.fbGroupId } : {}),
      ...(v.fbFull === true ? { fbFull: true } : {}),
      shapes: listOf(v.shapes).map(normalizeShape).filter((s) => s !== null),
      comments: listOf(v.comments)
        .map((c, k) => noteOf(c, k, opened.media, states))
        .filter((c) => c !== null),
      cuts: [],
      guides: [],
    };
  });
  const r = recOf(pack.record);
  const records: Rec = {};
  if (opened.audio || isRec(pack.record)) {
    const name = typeof r.name === "string" ? r.name : "";
    records.answer = {
      id: "answer",
      src: opened.audio ?? "",
      name,
      dur: r.dur,
      at: pack.exportedAt,
      cursor: recordTrack(r.cursor, name),
      video: recordTrack(r.video, name),
      view: recordTrack(r.view, name),
      bcursor: recordTrack(r.bcursor, name),
      noVoice: r.noVoice === true ? true : undefined,
      fx: r.fx,
      segments: r.segments,
    };
  }
  const still = pack.mode === "static";
  const keptActive = existing?.activeId && versions.some((v) => v.id === existing.activeId) ? existing.activeId : null;
  const active = keptActive ?? (versions.find((v) => v.fbFull === true) ?? (still ? versions[0] : versions.at(-1)))?.id ?? null;
  const base = normalizeSession({
    ...(existing ?? {}),
    id: existing?.id ?? makeId(),
    name: typeof pack.title === "string" ? pack.title : "",
    at: existing?.at ?? pack.exportedAt,
    mode: still ? "static" : "video",
    owner: {
      kind: "fb_answer",
      thread_id: owner.threadId,
      version_id: owner.versionId,
      answer_id: opened.answer_id,
      open: 2,
      share_fx: owner.shareFx,
      ...(owner.addition > 0 ? { addition: owner.addition } : {}),
    },
    activeId: active,
    versions,
    records,
  })!;
  return mergeReceivedBoard(base, recOf(pack.fb).board);
}

/** Whether an answer session must be built anew: another answer, or other files. */
export function needsRebuild(existing: ReviewSession | null, answerId: number, files: ReadonlyMap<string, string>): boolean {
  if (!existing || existing.owner?.kind !== "fb_answer" || existing.owner.answer_id !== answerId) return true;
  const now = [...files.values()].sort().join("\n");
  const had = existing.versions.map((v: ReviewVersion) => v.src).sort().join("\n");
  return now !== had;
}
