// The board's comment pins, the open thread beside its pin, and the list of
// comments. Each change is one commit; a comment's text is committed when
// its field is left, not per keystroke.
import { useEffect, useState } from "react";
import { observable, useSlice } from "../../core/store/observable";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import type { BoardEditor } from "../board/editor";
import { toScreen } from "../board/view";
import { useBoardDoc } from "../draw/BoardLayers";
import { cvText } from "../texts";
import { errorText } from "../../core/native/errors";
import { getMediaPath } from "../../core/media/refs";
import { openerApi } from "../../core/native/opener";
import { translate } from "../../core/texts";
import { useSrc } from "../draw/useSrc";
import { attachmentOf, pageAttachDeps, withAttachment, withoutAttachment, type Attachment } from "./attachments";
import { addReply, commentsOf, commentTitle, deleteReply, editReply, messageCount, newComment, pinAt, RESOLVE_LINGER_MS, withComment, type Comment } from "./model";

/** The comment open for editing and whether the list shows, per board. */
const open = observable<{ id: string | null; list: boolean; key: string | null }>({ id: null, list: false, key: null });

export function placeComment(editor: BoardEditor, at: { x: number; y: number }, itemId: string | null): void {
  if (editor.readOnly()) return editor.warnReadOnly();
  const doc = editor.doc();
  const item = itemId ? (doc.items.find((i) => i.id === itemId) ?? null) : null;
  const c = newComment(doc, at, item, editor.newId(), new Date());
  if (editor.board.commit({ ...doc, comments: [...commentsOf(doc), c] })) open.setState({ id: c.id, key: editor.viewKey });
}

const change = (editor: BoardEditor, id: string, f: (c: Comment) => Comment | null) => editor.board.commit(withComment(editor.doc(), id, f));

/** Each file pasted or dropped into the thread is stored, then added; one that fails is named and left out. */
async function attach(editor: BoardEditor, id: string, files: readonly File[]): Promise<void> {
  if (editor.readOnly()) return editor.warnReadOnly();
  const deps = pageAttachDeps(editor.newId, editor.imports.library);
  for (const file of files) {
    try {
      const a = await attachmentOf(file, deps, cvText("comments.picture"));
      change(editor, id, (x) => withAttachment(x, a));
    } catch (e) {
      editor.warn(cvText("comments.attach_failed", file.name || cvText("comments.picture"), errorText(e)));
    }
  }
}

async function openAttachment(editor: BoardEditor, a: Attachment): Promise<void> {
  try {
    await openerApi.openPath(await getMediaPath(a.ref));
  } catch (e) {
    editor.warn(translate("common.reveal_failed_of", { v0: errorText(e) }));
  }
}

function AttachmentRow({ editor, c, a, ro }: { editor: BoardEditor; c: Comment; a: Attachment; ro: boolean }) {
  const url = useSrc(a.kind === "image" ? a.ref : null);
  return (
    <div className="cv-thread__file" data-comment-attachment={a.id} data-attachment-kind={a.kind}>
      {a.kind === "image" ? (
        url ? <img src={url} alt={a.name} /> : <span>{a.name}</span>
      ) : (
        <button type="button" title={cvText("comments.open_file")} onClick={() => void openAttachment(editor, a)}>
          {a.name}
        </button>
      )}
      {!ro && (
        <button type="button" title={cvText("comments.remove_attachment")} onClick={() => change(editor, c.id, (x) => withoutAttachment(x, a.id))}>
          ×
        </button>
      )}
    </div>
  );
}

const filesOf = (list: DataTransferItemList | null | undefined, files: FileList | null | undefined): File[] => {
  const fromItems = [...(list ?? [])].filter((i) => i.kind === "file").map((i) => i.getAsFile()).filter((f): f is File => !!f);
  return fromItems.length ? fromItems : [...(files ?? [])];
};

function Thread({ editor, c }: { editor: BoardEditor; c: Comment }) {
  const [text, setText] = useState(c.text);
  const [reply, setReply] = useState("");
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  useEffect(() => setText(c.text), [c.text]);
  const ro = editor.readOnly();
  return (
    <div
      className="cv-thread"
      data-comment-thread={c.id}
      data-board-ui
      onPointerDown={(e) => e.stopPropagation()}
      onPaste={(e) => {
        const files = filesOf(e.clipboardData?.items, e.clipboardData?.files);
        if (!files.length) return;
        e.preventDefault();
        e.stopPropagation();
        void attach(editor, c.id, files);
      }}
      onDragOver={(e) => {
        if (ro || ![...e.dataTransfer.types].includes("Files")) return;
        e.preventDefault();
        e.stopPropagation();
      }}
      onDrop={(e) => {
        const files = filesOf(e.dataTransfer.items, e.dataTransfer.files);
        if (!files.length) return;
        e.preventDefault();
        e.stopPropagation();
        void attach(editor, c.id, files);
      }}
    >
      <textarea data-comment-text value={text} readOnly={ro} autoFocus={!c.text} onChange={(e) => setText(e.target.value)} onBlur={() => text !== c.text && change(editor, c.id, (x) => ({ ...x, text }))} />
      {(c.attachments ?? []).map((a) => (
        <AttachmentRow key={a.id} editor={editor} c={c} a={a} ro={ro} />
      ))}
      {(c.replies ?? []).map((r) => (
        <div key={r.id} className="cv-thread__reply" data-comment-reply={r.id}>
          {editing?.id === r.id ? (
            <input
              autoFocus
              value={editing.text}
              onChange={(e) => setEditing({ id: r.id, text: e.target.value })}
              onBlur={() => {
                if (editing.text.trim() && editing.text !== r.text) change(editor, c.id, (x) => editReply(x, r.id, editing.text, new Date()));
                setEditing(null);
              }}
            />
          ) : (
            <span onDoubleClick={() => !ro && setEditing({ id: r.id, text: r.text })}>{r.text}</span>
          )}
          {!ro && (
            <button type="button" title={cvText("comments.delete_reply")} onClick={() => change(editor, c.id, (x) => deleteReply(x, r.id))}>
              ×
            </button>
          )}
        </div>
      ))}
      {!ro && (
        <>
          <div className="cv-thread__row">
            <input
              data-comment-reply-input
              placeholder={cvText("comments.reply")}
              value={reply}
              onChange={(e) => setReply(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && reply.trim()) {
                  change(editor, c.id, (x) => addReply(x, editor.newId(), reply.trim(), new Date()));
                  setReply("");
                }
              }}
            />
          </div>
          <div className="cv-thread__row">
            <button type="button" data-comment-resolve onClick={() => change(editor, c.id, (x) => ({ ...x, done: !x.done }))}>
              {c.done ? cvText("comments.reopen") : cvText("comments.resolve")}
            </button>
            <button
              type="button"
              data-comment-delete
              onClick={() => {
                change(editor, c.id, () => null);
                open.setState({ id: null });
              }}
            >
              {cvText("comments.delete")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function CommentList({ editor, comments, showDone, onShowDone }: { editor: BoardEditor; comments: Comment[]; showDone: boolean; onShowDone: (v: boolean) => void }) {
  const shown = comments.filter((c) => showDone || !c.done);
  return (
    <div className="cv-comments" data-comments-panel data-board-ui onPointerDown={(e) => e.stopPropagation()}>
      <label>
        <input type="checkbox" data-comments-done checked={showDone} onChange={(e) => onShowDone(e.target.checked)} />
        {cvText("comments.show_done")}
      </label>
      {!comments.length && <div className="cv-comments__empty">{cvText("comments.none")}</div>}
      {comments.length > 0 && !shown.length && <div className="cv-comments__empty">{cvText("comments.all_done")}</div>}
      {shown.map((c) => (
        <button
          key={c.id}
          type="button"
          data-comment-row={c.id}
          onClick={() => {
            open.setState({ id: c.id, key: editor.viewKey });
            const at = pinAt(c, editor.doc().items);
            const a = editor.area();
            const v = editor.view();
            editor.setView({ ...v, x: a.w / 2 - at.x * v.k, y: a.h / 2 - at.y * v.k });
          }}
        >
          <b>{c.n}</b> {commentTitle(c) ?? cvText("comments.untitled")} <small>{cvText("comments.messages", messageCount(c))}</small>
        </button>
      ))}
    </div>
  );
}

export function CommentPins({ editor }: { editor: BoardEditor }) {
  const doc = useBoardDoc(editor);
  const view = useSlice(editor.viewStore, (v) => v);
  const state = useSlice(open, (s) => s);
  const [showDone, setShowDone] = useState(getUiPrefs().showDoneComments === true);
  const [linger, setLinger] = useState<Set<string>>(new Set());
  const comments = commentsOf(doc);
  // A pin just resolved stays a moment before it goes.
  const doneKey = comments.filter((c) => c.done).map((c) => c.id).join(",");
  const [seenDone, setSeenDone] = useState(() => new Set(comments.filter((c) => c.done).map((c) => c.id)));
  useEffect(() => {
    const fresh = comments.filter((c) => c.done && !seenDone.has(c.id)).map((c) => c.id);
    setSeenDone(new Set(comments.filter((c) => c.done).map((c) => c.id)));
    if (!fresh.length) return;
    setLinger((l) => new Set([...l, ...fresh]));
    const t = setTimeout(() => setLinger((l) => new Set([...l].filter((id) => !fresh.includes(id)))), RESOLVE_LINGER_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doneKey]);
  const mine = state.key === editor.viewKey;
  const openOne = mine ? comments.find((c) => c.id === state.id) : undefined;
  if (!comments.length && !(mine && state.list)) return <CommentsToggle editor={editor} count={0} />;
  return (
    <div className="cv-pins">
      {comments
        .filter((c) => !c.done || showDone || linger.has(c.id) || c.id === openOne?.id)
        .map((c) => {
          const at = toScreen(view, pinAt(c, doc.items));
          return (
            <button
              key={c.id}
              type="button"
              className={`cv-pin${c.done ? " cv-pin--done" : ""}`}
              data-board-ui
              data-comment-pin={c.n}
              data-comment-id={c.id}
              style={{ left: at.x, top: at.y }}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => open.setState({ id: openOne?.id === c.id ? null : c.id, key: editor.viewKey })}
            >
              {c.n}
            </button>
          );
        })}
      {openOne && (
        <div className="cv-thread__at" style={{ left: toScreen(view, pinAt(openOne, doc.items)).x + 18, top: toScreen(view, pinAt(openOne, doc.items)).y }}>
          <Thread key={openOne.id} editor={editor} c={openOne} />
        </div>
      )}
      <CommentsToggle editor={editor} count={comments.filter((c) => !c.done).length} />
      {mine && state.list && (
        <CommentList
          editor={editor}
          comments={comments}
          showDone={showDone}
          onShowDone={(v) => {
            setShowDone(v);
            patchUiPrefs({ showDoneComments: v });
          }}
        />
      )}
    </div>
  );
}

function CommentsToggle({ editor, count }: { editor: BoardEditor; count: number }) {
  const state = useSlice(open, (s) => s);
  const on = state.key === editor.viewKey && state.list;
  return (
    <button type="button" className="cv-comments__toggle" data-board-ui data-comments-toggle aria-pressed={on} onPointerDown={(e) => e.stopPropagation()} onClick={() => open.setState({ list: !on, key: editor.viewKey })}>
      {cvText("comments.title")}
      {count ? ` · ${count}` : ""}
    </button>
  );
}
