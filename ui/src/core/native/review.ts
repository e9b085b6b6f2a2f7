// Typed calls of the native review commands, one per command, with the
// argument keys the commands read. A review command fails with the object
// {http, code, message, data}; reviewError() gives that shape to whatever
// arrived, so that callers read one form.
import { invoke, listen, type Unlisten } from "../bridge";

export interface FbError {
  code: string;
  message?: string;
  http?: number | null;
  data?: Record<string, unknown> | null;
}

type Json = unknown;

export function reviewError(e: unknown): FbError {
  if (typeof e === "object" && e !== null && !(e instanceof Error)) {
    const r = e as Record<string, unknown>;
    const out: FbError = { code: typeof r.code === "string" ? r.code : String(r.code ?? "") };
    if (typeof r.message === "string") out.message = r.message;
    if (typeof r.http === "number" || r.http === null) out.http = r.http as number | null;
    if (typeof r.data === "object" && r.data !== null && !Array.isArray(r.data)) out.data = r.data as Record<string, unknown>;
    return out;
  }
  return { code: e instanceof Error ? e.message : String(e) };
}

// The command's own rejection, reshaped; never anything else.
async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (e) {
    throw reviewError(e);
  }
}

export const FB_EVENT = "fb-event";

export const fbApi = {
  activate: () => call<Json>("fb_activate"),
  online: (on: boolean) => call<Json>("fb_online", { on }),
  status: () => call<Json>("fb_status"),
  inbox: () => call<Json>("fb_inbox"),
  queue: () => call<Json>("fb_queue"),
  links: () => call<Json>("fb_links"),
  me: () => call<Json>("fb_me"),
  meSave: (fields: Record<string, unknown>) => call<Json>("fb_me_save", fields),
  meDelete: () => call<Json>("fb_me_delete"),
  rotateCode: () => call<Json>("fb_rotate_code"),
  noticeNeeded: () => call<boolean>("fb_notice_needed"),
  noticeAck: () => call<Json>("fb_notice_ack"),
  linkRequest: (code: string, shareEmail: boolean, email: string | null) =>
    call<Json>("fb_link_request", { code, shareEmail, email }),
  linkDecide: (linkId: number, allow: boolean, until: string | null, label: string | null) =>
    call<Json>("fb_link_decide", { linkId, allow, until, label }),
  linkPreapprove: (code: string, label: string | null, until: string | null) =>
    call<Json>("fb_link_preapprove", { code, label, until }),
  linkUntil: (linkId: number, until: string | null) => call<Json>("fb_link_until", { linkId, until, label: null }),
  linkAlias: (linkId: number, alias: string | null) => call<Json>("fb_link_alias", { linkId, alias }),
  linkAskExtend: (linkId: number) => call<Json>("fb_link_ask_extend", { linkId }),
  linkRemove: (linkId: number) => call<Json>("fb_link_remove", { linkId }),
  folder: () => call<Json>("fb_folder"),
  folderSet: (path: string | null) => call<Json>("fb_folder_set", { path }),
  folderMove: () => call<Json>("fb_folder_move"),
  sendVersion: (req: Record<string, unknown>) => call<string>("fb_send_version", { req }),
  fileInfo: (paths: string[]) => call<Json>("fb_file_info", { paths }),
  stageImage: (name: string, b64: string) => call<Json>("fb_stage_image", { name, b64 }),
  shrinkImage: (path: string) => call<Json>("fb_shrink_image", { path }),
  reupload: (versionId: number) => call<string>("fb_reupload", { versionId }),
  jobRetry: (job: string) => call<Json>("fb_job_retry", { job }),
  jobDrop: (job: string) => call<Json>("fb_job_drop", { job }),
  redownload: (kind: string, id: number) => call<Json>("fb_redownload", { kind, id }),
  threadClose: (threadId: number) => call<Json>("fb_thread_close", { threadId }),
  threadReopen: (threadId: number) => call<Json>("fb_thread_reopen", { threadId }),
  versionWithdraw: (versionId: number) => call<Json>("fb_version_withdraw", { versionId }),
  answerStage: (name: string, text: string | null, from: string | null) => call<string>("fb_answer_stage", { name, text, from }),
  sendAnswer: (req: Record<string, unknown>) => call<string>("fb_send_answer", { req }),
  answerOpen: (answerId: number) => call<Json>("fb_answer_open", { answerId }),
  fileSha: (path: string) => call<Json>("fb_file_sha", { path }),
  messages: (threadId: number, after = 0, changesSince: number | null = null) =>
    call<Json>("fb_messages", { threadId, after, changesSince }),
  messageSend: (threadId: number, text: string, versionId: number | null, anchor: unknown) =>
    call<Json>("fb_message_send", { threadId, text, versionId, anchor }),
  threadRead: (threadId: number, upto: number) => call<Json>("fb_thread_read", { threadId, upto }),
  threadSeen: (threadId: number, upto: number) => call<Json>("fb_thread_seen", { threadId, upto }),
  messageDelete: (messageId: number) => call<Json>("fb_message_delete", { messageId }),
  messageReact: (messageId: number, emoji: string | null) => call<Json>("fb_message_react", { messageId, emoji }),
  drafts: () => call<Json>("fb_drafts"),
  draftSave: (threadId: number, text: string) => call<Json>("fb_draft_save", { threadId, text }),
  onEvent: (handler: (payload: unknown) => void): Promise<Unlisten> => listen(FB_EVENT, (e) => handler(e.payload)),
};

export type FbApi = typeof fbApi;
