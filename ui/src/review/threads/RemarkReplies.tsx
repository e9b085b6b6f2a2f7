// The replies under one note: the student's, which leave with the next
// version, or the reviewer's, which leave with the review.
import { useState } from "react";
import { t, useLanguage } from "../../core/texts";
import { REPLY_TEXT_MAX } from "../model/session";
import { MessageText } from "./Discussion";
import type { Reply } from "./replies";
import "./threads.css";

export interface RemarkRepliesContext {
  role: "student" | "teacher";
  replies: Readonly<Record<string, readonly Reply[]>>;
  add: (noteId: string, text: string) => void;
  drop: (noteId: string, replyId: string) => void;
}

export function RemarkReplies({ noteId, ctx }: { noteId: string; ctx: RemarkRepliesContext }) {
  useLanguage();
  const [text, setText] = useState("");
  const list = ctx.replies[noteId] ?? [];
  const add = () => {
    if (text.trim() === "") return;
    ctx.add(noteId, text);
    setText("");
  };
  return (
    <div className="qn-fbreplies" data-fb-replies={noteId}>
      {list.map((r) => (
        <div key={r.id} className="qn-fbreplies__item">
          <span className="qn-fbchat__author">{r.author}</span>
          <div className="qn-fbchat__text">
            <MessageText text={r.text} />
          </div>
          {ctx.role === "student" && <span className="qn-fbss__note">{t("fb.reply.pending")}</span>}
          <button type="button" className="qn-fbchat__link-btn" onClick={() => ctx.drop(noteId, r.id)}>
            {t("fb.reply.remove")}
          </button>
        </div>
      ))}
      <textarea
        className="qn-fbchat__input"
        rows={2}
        maxLength={REPLY_TEXT_MAX}
        value={text}
        placeholder={t("fb.reply.placeholder")}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="qn-fbchat__row">
        <span className="qn-fbss__note">{ctx.role === "student" ? t("fb.reply.note_student") : t("fb.reply.note_teacher")}</span>
        <button type="button" className="qn-fbchat__send" disabled={text.trim() === ""} onClick={add}>
          {t("fb.reply.add")}
        </button>
      </div>
    </div>
  );
}
