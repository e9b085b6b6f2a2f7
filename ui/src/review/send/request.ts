// The request of fb_send_version: the source, the chosen link and thread,
// the files or the preparation, the layout, and the note states and replies
// of the user's answer sessions of that thread.
import type { ReviewSession } from "../model/session";
import { jsonBytes, LAYOUT_BYTES } from "./layout";
import type { SendKind, Target, ThreadOption } from "./targets";

export type SourceKind = "session" | "montage" | "canvas";
export type FileRole = "video" | "image" | "frame_full";

export interface SendFile {
  path: string;
  role: FileRole;
  mime: "";
  item_id: string | null;
  group_id: string | null;
}

export interface SendSource {
  kind: SourceKind;
  id: string;
  /** A session's id, "montage:<task id>.<composition id>" or "canvas:" + the sorted frame ids joined by "+". */
  key: string;
  name: string;
  threadId: number | null;
  lastLinkId: number | null;
  unitId?: string | null;
}

/** What the chosen content contributes to the request. */
export interface RequestPart {
  kind: SendKind;
  files: SendFile[];
  layout: Record<string, unknown> | null;
  preset: "standard" | "high" | null;
  prep: { kind: "transcode"; dur: number; snapshot: Record<string, unknown> } | { kind: "montage"; dur: number; snapshot: unknown } | null;
}

export const sendFile = (path: string, role: FileRole, item_id: string | null = null, group_id: string | null = null): SendFile => ({
  path,
  role,
  mime: "",
  item_id,
  group_id,
});

const TITLE_MAX = 100;
const MARKS_MAX = 500;
const cutTitle = (s: string): string => [...s.trim()].slice(0, TITLE_MAX).join("");

/** A new thread takes the typed title, otherwise the thread's title, else the source's name. */
export function requestTitle(option: ThreadOption, typed: string, sourceName: string): string {
  if (option.id === "new") return cutTitle(typed);
  return cutTitle(option.title) || cutTitle(sourceName);
}

export interface RemarkMarks {
  states: Array<{ id: string; status: string }>;
  replies: Array<{ id: string; replies: unknown[] }>;
}

/** The note statuses and replies the user gave in the answer sessions of a thread, at most 500 each. */
export function remarkMarks(sessions: readonly ReviewSession[], threadId: number): RemarkMarks {
  const states: RemarkMarks["states"] = [];
  const replies: RemarkMarks["replies"] = [];
  for (const s of sessions) {
    if (s.owner?.kind !== "fb_answer" || s.owner.thread_id !== threadId) continue;
    for (const [id, status] of Object.entries(s.fbStates ?? {})) if (!states.some((x) => x.id === id)) states.push({ id, status });
    for (const [id, list] of Object.entries(s.fbReplies ?? {})) if (list.length && !replies.some((x) => x.id === id)) replies.push({ id, replies: list });
  }
  return { states: states.slice(0, MARKS_MAX), replies: replies.slice(0, MARKS_MAX) };
}

/** The layout with the marks added while its JSON stays within 64 KiB (states alone when both do not fit). */
export function withMarks(layout: Record<string, unknown> | null, marks: RemarkMarks): { layout: Record<string, unknown> | null; states: number; replies: number } {
  if (!marks.states.length && !marks.replies.length) return { layout, states: 0, replies: 0 };
  const base = layout ?? {};
  const both = { ...base, remark_states: marks.states, remark_replies: marks.replies };
  if (jsonBytes(both) <= LAYOUT_BYTES) return { layout: both, states: marks.states.length, replies: marks.replies.length };
  const states = { ...base, remark_states: marks.states };
  if (marks.states.length && jsonBytes(states) <= LAYOUT_BYTES) return { layout: states, states: marks.states.length, replies: 0 };
  return { layout, states: 0, replies: 0 };
}

export interface Request {
  session: string;
  link_id: number;
  title: string;
  thread_id: number | null;
  new_thread: boolean;
  source: SourceKind;
  kind: SendKind;
  files: SendFile[];
  layout: Record<string, unknown> | null;
  preset: "standard" | "high" | null;
  prep: RequestPart["prep"];
}

export function buildRequest(o: { source: SendSource; target: Target; option: ThreadOption; title: string; part: RequestPart; layout?: Record<string, unknown> | null }): Request {
  const fresh = o.option.id === "new";
  return {
    session: o.source.key,
    link_id: o.target.link_id,
    title: requestTitle(o.option, o.title, o.source.name),
    thread_id: fresh ? null : o.option.threadId,
    new_thread: fresh,
    source: o.source.kind,
    kind: o.part.kind,
    files: o.part.files,
    layout: o.layout === undefined ? o.part.layout : o.layout,
    preset: o.part.preset,
    prep: o.part.prep,
  };
}
