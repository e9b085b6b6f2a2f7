// Typed calls of the support correspondence: new requests and replies with
// pictures, the inbox, the ticket actions, forgetting the account's e-mail
// address, and the files support attaches (preview, save with progress).
// Errors are short codes ("support:…", "net:…", "http:…") the caller translates.
import { invoke, listen, type Unlisten } from "../bridge";

export type SupportKind = "support" | "bugreport" | "suggestion";

/** One picture sent inline: its type and its bytes in Base64 (no "data:" prefix). */
export interface SupportAttach {
  mime: "image/jpeg" | "image/webp" | "image/png";
  data: string;
}

export interface SupportSendArgs {
  kind: SupportKind;
  text: string;
  email?: string | null;
  attachments?: SupportAttach[] | null;
  diag?: unknown;
  /** The same on every retry of one message, so the service stores it once. */
  retryKey?: string | null;
}

export interface SupportReplyArgs {
  ticketId: number;
  text: string;
  attachments?: SupportAttach[] | null;
  diag?: unknown;
  retryKey?: string | null;
}

export interface SupportSendResult {
  id: number;
  diag_dropped: boolean;
  message_id: number | null;
}

export interface SupportReplyResult {
  ok: boolean;
  diag_dropped: boolean;
  message_id: number | null;
}

export interface InboxAttachment {
  id: string;
  name: string;
  size: number;
  mime: string;
  inline_safe: boolean;
}

export interface InboxMessage {
  ticket_id: number;
  author: string;
  text: string;
  at: string;
  status: string;
  id: number | null;
  deleted: boolean;
  reactions: { user: string | null; support: string | null };
  attachments: InboxAttachment[];
}

export interface SupportFilePreview {
  /** "data:{type found in the bytes};base64,…" */
  data: string;
  bytes: number;
  cached: boolean;
}

export interface SupportFileProgress {
  id: string;
  done: number;
  total: number;
}

export interface SavedSupportFile {
  path: string;
  bytes: number;
}

/** The addresses the build names for writing to support by e-mail and for documents. */
export interface SupportContacts {
  support: string;
  docs: string;
  /** The maker's site ("https://" and the service host). */
  site: string;
}

export const supportApi = {
  send: (args: SupportSendArgs) =>
    invoke<SupportSendResult>("support_send", {
      kind: args.kind,
      text: args.text,
      email: args.email ?? null,
      attachments: args.attachments ?? null,
      diag: args.diag ?? null,
      retryKey: args.retryKey ?? null,
    }),
  reply: (args: SupportReplyArgs) =>
    invoke<SupportReplyResult>("support_reply", {
      ticketId: args.ticketId,
      text: args.text,
      attachments: args.attachments ?? null,
      diag: args.diag ?? null,
      retryKey: args.retryKey ?? null,
    }),
  inbox: () => invoke<InboxMessage[]>("support_inbox"),
  /** The last good inbox of this account, kept for when the service cannot be reached; null without one. */
  inboxSaved: () => invoke<{ saved_at: number; items: InboxMessage[] } | null>("support_inbox_saved"),
  contacts: () => invoke<SupportContacts>("support_contacts"),
  /** A null or blank emoji clears the user's reaction. */
  react: (messageId: number, emoji: string | null) => invoke<boolean>("support_react", { messageId, emoji }),
  deleteMessage: (messageId: number) => invoke<boolean>("support_delete", { messageId }),
  close: (ticketId: number) => invoke<boolean>("support_close", { ticketId }),
  deleteEmail: () => invoke<boolean>("account_email_delete"),
  preview: (attachment: Pick<InboxAttachment, "id" | "mime" | "inline_safe">) =>
    invoke<SupportFilePreview>("support_file_preview", {
      id: attachment.id,
      mime: attachment.mime,
      inlineSafe: attachment.inline_safe,
    }),
  /** Null when the user dismissed the save dialog. */
  save: (id: string, name: string) => invoke<SavedSupportFile | null>("support_file_save", { id, name }),
};

/** Progress of the downloads of support files, every 256 KiB and once at the end. */
export function onSupportFileProgress(handler: (progress: SupportFileProgress) => void): Promise<Unlisten> {
  return listen<SupportFileProgress>("support-file-progress", (e) => handler(e.payload));
}
