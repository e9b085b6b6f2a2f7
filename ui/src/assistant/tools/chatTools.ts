// The tools over past chats: a search by key words and a closer look at one
// chat, its digest and its last messages.
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { t } from "../../core/texts";
import { chatSummary, conversation, findChat, searchChats, sectionOf } from "../chats";
import type { ToolDef } from "../tools";
import { fail, str, trimmed } from "./lookup";
import { n, namedTool, s } from "./schema";
import { markOutside, turnChatId } from "./turnState";

const MESSAGE_CHARS = 1200;
const MESSAGES_DEFAULT = 12;
const MESSAGES_MAX = 40;

const section = () => sectionOf(appStore.getState().data);

function search(args: Rec) {
  const query = trimmed(args.query);
  if (query === "") return fail(t("tool.err.nothing_to_find"));
  const found = searchChats(section(), query, { exceptId: turnChatId() });
  if (found.length === 0) return { ok: true, found: [], note: t("tool.chats.none", { v0: query }) };
  markOutside();
  return { ok: true, found: found.map(chatSummary) };
}

function read(args: Rec) {
  const id = trimmed(args.id);
  const chat = id ? findChat(section(), id) : null;
  if (!chat) return fail(t("tool.err.no_chat", { v0: str(args.id) }));
  const wanted = typeof args.messages === "number" && Number.isFinite(args.messages) ? Math.trunc(args.messages) : MESSAGES_DEFAULT;
  const count = Math.min(MESSAGES_MAX, Math.max(1, wanted));
  markOutside();
  return {
    ok: true,
    ...chatSummary(chat),
    messages: conversation(chat.msgs)
      .slice(-count)
      .map((m) => ({ who: m.role === "user" ? t("tool.chats.user") : t("tool.chats.you"), text: m.text.slice(0, MESSAGE_CHARS) })),
  };
}

export function chatTools(): ToolDef[] {
  return [
    namedTool("tool.group.chats", "search_chats", ["query"], { query: s("tool.arg.chat_query") }, search),
    namedTool("tool.group.chats", "read_chat", ["id"], { id: s("tool.arg.chat_id"), messages: n("tool.arg.chat_messages") }, read),
  ];
}
