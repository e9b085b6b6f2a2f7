// The assistant's conversations inside the document: every operation takes
// the section and gives a new one; nothing is changed in place. Writing the
// result goes through `updateAssistant`, which starts from the store's
// current document, so that a turn that ends late never writes over
// messages that arrived meanwhile.
import type { KestrixDocument } from "../core/model/types";
import { uid } from "../core/model/uid";
import { appStore } from "../core/store";
import { t } from "../core/texts";
import {
  LIMITS,
  addSpend,
  cutText,
  emptyLedger,
  readAssistant,
  readChat,
  readMessage,
  type AssistantSection,
  type Attachment,
  type Bucket,
  type Chat,
  type Fact,
  type Folder,
  type Message,
  type Spend,
} from "./chatRead";
import { DEFAULT_MODEL } from "./models";

export * from "./chatRead";

const lastOf = <T>(list: T[], n: number): T[] => (list.length > n ? list.slice(list.length - n) : list);
const isTalk = (m: Message): boolean => m.role === "user" || m.role === "assistant";

export const findChat = (s: AssistantSection, id: string | null | undefined): Chat | null =>
  (id ? s.chats.find((c) => c.id === id) : undefined) ?? null;

export const chatsByRecency = (s: AssistantSection): Chat[] => [...s.chats].sort((a, b) => b.editedAt - a.editedAt);

/** The user and assistant messages: what the model is shown of a chat. */
export const conversation = (msgs: readonly Message[]): Message[] => msgs.filter(isTalk);

function withChat(s: AssistantSection, id: string, change: (c: Chat) => Chat | null): AssistantSection {
  const at = s.chats.findIndex((c) => c.id === id);
  if (at < 0) return s;
  const next = change(s.chats[at]!);
  if (next === null) return s;
  const chats = [...s.chats];
  chats[at] = next;
  return { ...s, chats };
}

// The sections this page read or wrote, by the stored value: reading a
// section it wrote itself costs nothing.
const readBefore = new WeakMap<object, AssistantSection>();

/** The section of a document, read once per stored value. */
export function sectionOf(doc: KestrixDocument | null | undefined): AssistantSection {
  const stored = doc?.assistant;
  if (stored === null || typeof stored !== "object") return readAssistant(stored);
  let section = readBefore.get(stored);
  if (!section) {
    section = readAssistant(stored);
    readBefore.set(stored, section);
    readBefore.set(section, section);
  }
  return section;
}

/** The store's document with the section changed; an unchanged section writes nothing. */
export function updateAssistant(change: (s: AssistantSection) => AssistantSection): AssistantSection | null {
  const doc: KestrixDocument | null = appStore.getState().data;
  if (!doc) return null;
  const before = sectionOf(doc);
  const after = change(before);
  if (after === before) return after;
  readBefore.set(after, after);
  appStore.getState().persist({ ...doc, assistant: after as unknown as KestrixDocument["assistant"] });
  return after;
}

// Chats.

/** `model`, when given, is the new chat's instead of the section's default. */
export function newChat(s: AssistantSection, now: number, folderId: string | null = null, model: string | null = null): AssistantSection {
  const taken = new Set<string>();
  const note = (text: string, kind?: string): Message => readMessage({ role: "note", text, at: now, ...(kind ? { kind } : {}) }, taken);
  const id = uid();
  const chat: Chat = {
    id,
    title: "",
    at: now,
    editedAt: now,
    folderId,
    model: model ?? s.model ?? DEFAULT_MODEL,
    cost: emptyLedger(),
    msgs: [note(t("sys.cost1")), note(t("sys.cost2"), "charge")],
  };
  return { ...s, chats: lastOf([...s.chats, chat], LIMITS.chats), openId: id };
}

export function appendMessage(s: AssistantSection, chatId: string, message: unknown, now: number): AssistantSection {
  return withChat(s, chatId, (c) => {
    const m = readMessage({ ...(message as object), at: now }, new Set(c.msgs.map((x) => x.id)));
    return { ...c, msgs: lastOf([...c.msgs, m], LIMITS.msgs), editedAt: now };
  });
}

/** Merges fields into a chat; without `now` (or with its own `editedAt`) the list order stays. */
export function patchChat(s: AssistantSection, chatId: string, fields: Partial<Chat>, now?: number): AssistantSection {
  return withChat(s, chatId, (c) => {
    const merged = readChat({ ...c, ...fields, id: c.id });
    return { ...merged, editedAt: now ?? c.editedAt };
  });
}

export function updateMessage(s: AssistantSection, chatId: string, messageId: string, fields: Partial<Message>, now: number): AssistantSection {
  return withChat(s, chatId, (c) => {
    const at = c.msgs.findIndex((m) => m.id === messageId);
    if (at < 0) return null;
    const msgs = [...c.msgs];
    msgs[at] = readMessage({ ...c.msgs[at], ...fields, id: messageId });
    return { ...c, msgs, editedAt: now };
  });
}

/** Removes messages; a deleted user or assistant message inside the folded part drops the fold. */
export function deleteMessages(s: AssistantSection, chatId: string, ids: readonly string[]): AssistantSection {
  const gone = new Set(ids);
  return withChat(s, chatId, (c) => {
    if (!c.msgs.some((m) => gone.has(m.id))) return null;
    let talk = -1;
    let highest = -1;
    for (const m of c.msgs) {
      if (!isTalk(m)) continue;
      talk += 1;
      if (gone.has(m.id)) highest = talk;
    }
    const { ctxUsed: _used, fold, ...rest } = c;
    const next: Chat = { ...rest, msgs: c.msgs.filter((m) => !gone.has(m.id)) };
    if (fold && (highest < 0 || highest >= fold.upto)) next.fold = fold;
    return next;
  });
}

/** For a user message: the ids after it up to the next user message. */
export function repliesOf(chat: Chat, userMessageId: string): string[] {
  const at = chat.msgs.findIndex((m) => m.id === userMessageId);
  if (at < 0 || chat.msgs[at]!.role !== "user") return [];
  const out: string[] = [];
  for (const m of chat.msgs.slice(at + 1)) {
    if (m.role === "user") break;
    out.push(m.id);
  }
  return out;
}

export function deleteChat(s: AssistantSection, chatId: string): AssistantSection {
  if (!findChat(s, chatId)) return s;
  return { ...s, chats: s.chats.filter((c) => c.id !== chatId), openId: s.openId === chatId ? null : s.openId };
}

export const deleteAll = (s: AssistantSection): AssistantSection => ({ ...s, chats: [], folders: [], openId: null });

export function addCostEntry(s: AssistantSection, chatId: string, bucket: Bucket, spend: Spend): AssistantSection {
  return withChat(s, chatId, (c) => ({ ...c, cost: addSpend(c.cost, bucket, spend) }));
}

// Folders.

export function newFolder(s: AssistantSection, name: string, chatIds: readonly string[]): AssistantSection {
  const folder: Folder = {
    id: uid(),
    name: cutText(name.trim(), 80) || t("chat.folder_n", { v0: s.folders.length + 1 }),
    open: true,
  };
  const next = { ...s, folders: lastOf([...s.folders, folder], LIMITS.folders) };
  return moveToFolder(next, chatIds, folder.id);
}

function withFolder(s: AssistantSection, id: string, change: (f: Folder) => Folder): AssistantSection {
  if (!s.folders.some((f) => f.id === id)) return s;
  return { ...s, folders: s.folders.map((f) => (f.id === id ? change(f) : f)) };
}

export function renameFolder(s: AssistantSection, id: string, name: string): AssistantSection {
  const cut = cutText(name.trim(), 80);
  return cut === "" ? s : withFolder(s, id, (f) => ({ ...f, name: cut }));
}

export const toggleFolder = (s: AssistantSection, id: string): AssistantSection => withFolder(s, id, (f) => ({ ...f, open: !f.open }));

export function ungroup(s: AssistantSection, id: string): AssistantSection {
  if (!s.folders.some((f) => f.id === id)) return s;
  return {
    ...s,
    folders: s.folders.filter((f) => f.id !== id),
    chats: s.chats.map((c) => (c.folderId === id ? { ...c, folderId: null } : c)),
  };
}

export function moveToFolder(s: AssistantSection, chatIds: readonly string[], folderId: string | null): AssistantSection {
  if (folderId !== null && !s.folders.some((f) => f.id === folderId)) return s;
  const moving = new Set(chatIds);
  return { ...s, chats: s.chats.map((c) => (moving.has(c.id) ? { ...c, folderId } : c)) };
}

export function grouped(s: AssistantSection): { folders: { folder: Folder; chats: Chat[] }[]; loose: Chat[] } {
  const known = new Set(s.folders.map((f) => f.id));
  const sorted = chatsByRecency(s);
  return {
    folders: s.folders.map((folder) => ({ folder, chats: sorted.filter((c) => c.folderId === folder.id) })),
    loose: sorted.filter((c) => c.folderId === null || !known.has(c.folderId)),
  };
}

// Titles, search and memory.

export function chatTitle(chat: Chat): string {
  if (chat.title) return chat.title;
  const first = chat.msgs.find((m) => m.role === "user" && m.text.trim() !== "");
  if (!first) return t("common.untitled");
  const text = first.text.replace(/\s+/g, " ").trim();
  return text.length > 48 ? `${cutText(text, 47)}…` : text;
}

/** Lower case with "ё" read as "е", as search compares. */
const folded = (text: string): string => text.toLowerCase().replaceAll("ё", "е");

export function searchWords(query: string): string[] {
  return folded(query)
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => [...w].length >= 3);
}

export function searchChats(
  s: AssistantSection,
  query: string,
  { exceptId = null, limit = 6 }: { exceptId?: string | null; limit?: number } = {},
): Chat[] {
  const words = searchWords(query);
  if (words.length === 0) return [];
  const hits = s.chats.filter((c) => {
    if (c.id === exceptId) return false;
    const hay = folded([c.title, c.digest?.text ?? "", ...conversation(c.msgs).map((m) => m.text)].join(" "));
    return words.every((w) => hay.includes(w));
  });
  return hits.sort((a, b) => b.editedAt - a.editedAt).slice(0, limit);
}

export function chatSummary(chat: Chat): { id: string; title: string; when: string; messages: number; digest: string } {
  return {
    id: chat.id,
    title: chatTitle(chat),
    when: chat.editedAt > 0 ? new Date(chat.editedAt).toISOString().slice(0, 10) : "",
    messages: conversation(chat.msgs).length,
    digest: chat.digest?.text ?? t("chat.no_digest"),
  };
}

/** The first three words, lower case, with everything but letters, digits and spaces blanked. */
export function factKey(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, " ")
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 3)
    .join(" ");
}

export function mergeMemory(facts: Fact[], newFacts: readonly string[], now: number): Fact[] {
  let out = facts;
  for (const raw of newFacts) {
    const text = cutText(typeof raw === "string" ? raw.trim() : "", 400);
    if ([...text].length <= 2) continue;
    const key = factKey(text);
    const at = out.findIndex((f) => factKey(f.text) === key);
    if (at >= 0) {
      if (out[at]!.text === text) continue;
      out = out.map((f, i) => (i === at ? { ...f, text, at: now } : f));
    } else {
      out = [...out, { id: uid(), text, at: now, from: "" }];
    }
  }
  return out === facts ? facts : lastOf(out, LIMITS.memory);
}

export function memoryText(s: AssistantSection): string {
  if (s.memory.length === 0) return "";
  return [t("chat.memory_head"), ...s.memory.map((f) => `- ${f.text}`)].join("\n");
}

export function needsDigest(chat: Chat): boolean {
  const n = conversation(chat.msgs).length;
  if (n < 3) return false;
  return !chat.digest?.text || n - chat.digest.n >= 8;
}

export function chatModelId(s: AssistantSection): string | null {
  return findChat(s, s.openId)?.model ?? s.model;
}

// Context estimate.

export const IMAGE_TOKENS = 1200;
export const FILE_TOKENS = 600;
export const SHOT_TOKENS = 1700;

export const textTokens = (text: string): number => Math.ceil(text.length / 3);
export const fileTokens = (f: Pick<Attachment, "kind"> & { bridgeShot?: boolean }): number =>
  f.bridgeShot ? SHOT_TOKENS : f.kind === "image" ? IMAGE_TOKENS : FILE_TOKENS;
export const messageTokens = (m: { text: string; files?: readonly Attachment[] }): number =>
  textTokens(m.text) + (m.files ?? []).reduce((sum, f) => sum + fileTokens(f), 0);
export const historyTokens = (msgs: readonly { text: string; files?: readonly Attachment[] }[]): number =>
  msgs.reduce((sum, m) => sum + messageTokens(m), 0);

// Deletion records for undo.

export const UNDO_RECORDS = 30;

export type UndoRecord =
  | { kind: "chats"; chats: { chat: Chat; index: number }[]; openId: string | null; folders: Folder[] }
  | { kind: "msgs"; chatId: string; removed: { message: Message; index: number }[]; fold: Chat["fold"] | null };

/** The list with one more record, the oldest dropped past 30. */
export const pushRecord = (list: readonly UndoRecord[], record: UndoRecord | null): UndoRecord[] =>
  record ? lastOf([...list, record], UNDO_RECORDS) : [...list];

/** What deleting these chats (null: all of them, with the folders) takes away. */
export function chatsRecord(s: AssistantSection, ids: readonly string[] | null): UndoRecord | null {
  const wanted = ids === null ? null : new Set(ids);
  const chats = s.chats.map((chat, index) => ({ chat, index })).filter(({ chat }) => wanted === null || wanted.has(chat.id));
  if (chats.length === 0) return null;
  return { kind: "chats", chats, openId: s.openId, folders: ids === null ? s.folders : [] };
}

export function messagesRecord(s: AssistantSection, chatId: string, ids: readonly string[]): UndoRecord | null {
  const chat = findChat(s, chatId);
  if (!chat) return null;
  const wanted = new Set(ids);
  const removed = chat.msgs.map((message, index) => ({ message, index })).filter(({ message }) => wanted.has(message.id));
  if (removed.length === 0) return null;
  return { kind: "msgs", chatId, removed, fold: chat.fold ?? null };
}

function reinsert<T>(list: readonly T[], items: readonly { item: T; index: number }[]): T[] {
  const out = [...list];
  for (const { item, index } of [...items].sort((a, b) => a.index - b.index)) out.splice(Math.min(index, out.length), 0, item);
  return out;
}

export function restore(s: AssistantSection, record: UndoRecord): AssistantSection {
  if (record.kind === "chats") {
    const present = new Set(s.chats.map((c) => c.id));
    const back = record.chats.filter(({ chat }) => !present.has(chat.id));
    const chats = lastOf(reinsert(s.chats, back.map(({ chat, index }) => ({ item: chat, index }))), LIMITS.chats);
    const folderIds = new Set(s.folders.map((f) => f.id));
    const folders = lastOf([...s.folders, ...record.folders.filter((f) => !folderIds.has(f.id))], LIMITS.folders);
    const restored = back.map(({ chat }) => chat.id);
    const openId =
      record.openId !== null && restored.includes(record.openId) ? record.openId : (s.openId ?? restored[0] ?? null);
    return { ...s, chats, folders, openId };
  }
  return withChat(s, record.chatId, (c) => {
    const present = new Set(c.msgs.map((m) => m.id));
    const back = record.removed.filter(({ message }) => !present.has(message.id));
    const msgs = lastOf(reinsert(c.msgs, back.map(({ message, index }) => ({ item: message, index }))), LIMITS.msgs);
    const next: Chat = { ...c, msgs };
    if (record.fold) next.fold = record.fold;
    return next;
  });
}
