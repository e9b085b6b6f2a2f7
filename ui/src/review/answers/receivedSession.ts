// The session of an incoming thread, built from the versions the engine
// downloaded: each new local version becomes one video or a set of
// pictures, the other side's note statuses and replies that travel in its
// layout land on the notes they name, and the works board takes the
// layout's places.
import type { InboxThread } from "../client/inbox";
import { hotFromFrames, mergeReceivedBoard } from "../board/exchange";
import { isRec, listOf, recOf, type Rec } from "../model/fields";
import {
  NOTE_STATUSES,
  normalizeSession,
  type BoardBox,
  type NoteStatus,
  type ReviewNote,
  type ReviewReply,
  type ReviewSession,
  type ReviewVersion,
} from "../model/session";
import { regItem, type RegFile } from "./registry";

const ID_MAX = 64;
const goodId = (v: unknown): v is string => typeof v === "string" && v !== "" && [...v].length <= ID_MAX;
const isStatus = (v: unknown): v is NoteStatus => NOTE_STATUSES.includes(v as NoteStatus);

export function layoutStates(layout: Rec | null): Map<string, NoteStatus> {
  const out = new Map<string, NoteStatus>();
  for (const s of listOf(layout?.remark_states)) {
    const r = recOf(s);
    if (goodId(r.id) && isStatus(r.status)) out.set(r.id, r.status);
  }
  return out;
}

export function layoutReplies(layout: Rec | null): Map<string, Rec[]> {
  const out = new Map<string, Rec[]>();
  for (const s of listOf(layout?.remark_replies)) {
    const r = recOf(s);
    if (goodId(r.id)) out.set(r.id, listOf(r.replies).filter(isRec));
  }
  return out;
}

interface Planned {
  name: string;
  file: RegFile;
  kind: "image" | "video";
  extra: Partial<ReviewVersion>;
}

const itemOrder = (ids: readonly string[]) => (a: RegFile, b: RegFile): number => {
  const at = (f: RegFile) => {
    const i = f.item_id ? ids.indexOf(f.item_id) : -1;
    return i < 0 ? Number.MAX_SAFE_INTEGER : i;
  };
  return at(a) - at(b);
};

function layoutItemIds(items: unknown): string[] {
  return listOf(items)
    .map((i) => recOf(i).item_id)
    .filter((id): id is string => typeof id === "string");
}

function framePlan(n: number, files: readonly RegFile[], layout: Rec | null): Planned[] {
  const frames = listOf(layout?.frames).map(recOf);
  const groups: Array<{ id: string; name: string; items: string[] }> = [];
  for (const f of frames) {
    if (typeof f.group_id === "string" && !groups.some((g) => g.id === f.group_id))
      groups.push({ id: f.group_id, name: typeof f.name === "string" ? f.name : "", items: layoutItemIds(f.items) });
  }
  for (const file of files) if (file.group_id && !groups.some((g) => g.id === file.group_id)) groups.push({ id: file.group_id, name: "", items: [] });
  const out: Planned[] = [];
  groups.forEach((g, i) => {
    const name = `v${n} · ${g.name || i + 1}`;
    const full = files.find((f) => f.group_id === g.id && f.role === "frame_full");
    if (full) out.push({ name, file: full, kind: "image", extra: { fbGroupId: g.id, fbFull: true, fbItemId: full.item_id ?? g.id } });
    const parts = files.filter((f) => f.group_id === g.id && f.role === "image").sort(itemOrder(g.items));
    parts.forEach((f, k) => out.push({ name: `${name} · ${k + 1}`, file: f, kind: "image", extra: { fbGroupId: g.id, ...(f.item_id ? { fbItemId: f.item_id } : {}) } }));
  });
  return out;
}

function plan(kind: string, n: number, files: readonly RegFile[], layout: Rec | null): Planned[] {
  if (kind === "frame" || files.some((f) => f.role === "frame_full")) return framePlan(n, files, layout);
  if (kind === "images") {
    const ids = layoutItemIds(layout?.items);
    return files
      .filter((f) => f.role === "image")
      .sort(itemOrder(ids))
      .map((file, k) => ({ name: `v${n} · ${k + 1}`, file, kind: "image", extra: file.item_id ? { fbItemId: file.item_id } : {} }));
  }
  const video = files.find((f) => f.role === "video") ?? files[0];
  return video ? [{ name: `v${n}`, file: video, kind: "video", extra: {} }] : [];
}

function layoutBoard(s: ReviewSession, layout: Rec | null, versionId: number): ReviewSession {
  const pos: Record<string, BoardBox> = {};
  for (const raw of listOf(layout?.items)) {
    const it = recOf(raw);
    const box = [it.x, it.y, it.w, it.h];
    if (typeof it.item_id === "string" && box.every((x) => typeof x === "number" && Number.isFinite(x))) pos[`i:${it.item_id}`] = box as BoardBox;
  }
  return hotFromFrames(mergeReceivedBoard(s, { pos, hot: {} }, versionId), layout, versionId);
}

function reply(raw: Rec): ReviewReply | null {
  if (!goodId(raw.id) || typeof raw.text !== "string" || raw.text.trim() === "") return null;
  return {
    id: raw.id,
    author: typeof raw.author === "string" ? raw.author : "",
    text: raw.text,
    at: typeof raw.at === "string" ? raw.at : "",
    editedAt: null,
    from: "extern",
    attachments: [],
  };
}

function applyMarks(s: ReviewSession, states: Map<string, NoteStatus>, before: Map<string, NoteStatus>, replies: Map<string, Rec[]>): ReviewSession {
  const note = (c: ReviewNote): ReviewNote => {
    let out = c;
    const st = states.get(c.id);
    if (st !== undefined && st !== before.get(c.id) && st !== c.status) out = { ...out, status: st, done: st === "done" };
    const add = (replies.get(c.id) ?? []).map(reply).filter((r): r is ReviewReply => r !== null && !out.replies.some((x) => x.id === r.id));
    if (add.length > 0) out = { ...out, replies: [...out.replies, ...add] };
    return out;
  };
  return { ...s, versions: s.versions.map((v) => ({ ...v, comments: v.comments.map(note) })) };
}

export interface BuildDeps {
  makeId: () => string;
  /** ISO time of now. */
  now: string;
}

/** The session with the thread's new local versions added; null when nothing is new. */
export function buildReceivedSession(thread: InboxThread, registry: Rec, existing: ReviewSession | null, deps: BuildDeps): ReviewSession | null {
  if (thread.thread_id === null) return null;
  const still = thread.kind === "images" || thread.kind === "frame";
  let s: ReviewSession =
    existing ??
    normalizeSession({
      id: deps.makeId(),
      name: thread.title,
      at: deps.now,
      mode: still ? "static" : "video",
      owner: { kind: "fb_thread", thread_id: thread.thread_id },
      versions: [],
    })!;
  const versions = [...thread.versions].filter((v) => v.version_id !== null).sort((a, b) => (a.n ?? 0) - (b.n ?? 0));
  let prevLayout: Rec | null = null;
  let added = false;
  let lastVideo: string | null = null;
  let newestFirst: string | null = null;
  for (const tv of versions) {
    const id = tv.version_id!;
    const entry = regItem(registry, `v:${id}`);
    const before = prevLayout;
    if (entry) prevLayout = entry.layout;
    if (!entry || entry.local !== "ok" || s.versions.some((v) => v.fbVersionId === id)) continue;
    const n = tv.n ?? 0;
    const planned = plan(thread.kind, n, entry.files, entry.layout);
    if (planned.length === 0) continue;
    let high = Math.max(0, ...s.versions.map((v) => v.n));
    const made: ReviewVersion[] = planned.map((p) => ({
      id: deps.makeId(),
      n: p.kind === "video" ? n : ++high,
      name: p.name,
      src: p.file.path,
      kind: p.kind,
      fbVersionId: id,
      ...p.extra,
      dur: 0,
      w: 0,
      h: 0,
      at: deps.now,
      shapes: [],
      cuts: [],
      guides: [],
      comments: [],
    }));
    s = applyMarks({ ...s, versions: [...s.versions, ...made] }, layoutStates(entry.layout), layoutStates(before), layoutReplies(entry.layout));
    s = layoutBoard(s, entry.layout, id);
    added = true;
    const video = made.filter((v) => v.kind === "video").at(-1);
    if (video) lastVideo = video.id;
    else newestFirst = made[0]!.id;
  }
  if (!added) return null;
  const active = lastVideo ?? newestFirst ?? s.activeId;
  return normalizeSession({ ...s, activeId: active });
}
