// One row of the chat: the user's bubble with its attachments, the
// assistant's rendered answer (typed out when it is new), or a note.
import { memo, useState } from "react";
import { assetUrl } from "../../core/media/assetUrl";
import { shellApi } from "../../core/native/shell";
import { t } from "../../core/texts";
import type { Message } from "../chats";
import { fmtQnt, fmtRoubles, knownRate } from "../paidMoney";
import { CodeCard } from "./CodeCard";
import { GenCard } from "./GenCard";
import { GEN_TOOL, type GenAsk } from "./genCard";
import { Markdown } from "./markdown";
import { FileCard, RefCard } from "./NoteCards";
import { useTyped } from "./typing";

/** A picture by its path: a refused load asks for the path once and tries again; a second failure hides it. */
function Thumb({ path, name }: { path: string; name: string }) {
  const [tries, setTries] = useState(0);
  if (tries > 1) return null;
  const src = tries === 0 ? assetUrl(path) : `${assetUrl(path)}?qn=1`;
  const failed = () => {
    if (tries === 0) void shellApi.allowAssetPath(path).catch(() => undefined).finally(() => setTries(1));
    else setTries(2);
  };
  return <img className="qn-as-thumb" src={src} alt={name} title={name} onError={failed} />;
}

function Attachments({ msg }: { msg: Message }) {
  if (!msg.files?.length) return null;
  return (
    <div className="qn-as-files">
      {msg.files.map((f) =>
        f.kind === "image" ? (
          <Thumb key={f.id} path={f.path} name={f.name} />
        ) : (
          <span key={f.id} className="qn-as-file">
            {f.kind === "other" ? "▢" : "▤"} {f.name}
          </span>
        ),
      )}
    </div>
  );
}

/** The spend of a turn; unfolded, its tokens in and out and, at a known rate, its roubles. */
export function SpendNote({ msg }: { msg: Message }) {
  const [open, setOpen] = useState(false);
  const s = msg.spend;
  if (!s) return null;
  const rate = knownRate();
  return (
    <span data-assistant-spend>
      {s.free ? t("panel.spend_free") : t("panel.spend_paid", { v0: fmtQnt(s.tokens ?? 0) })}
      <button type="button" className="qn-as-spend-more" onClick={() => setOpen(!open)}>
        {t(open ? "panel.less" : "panel.more")}
      </button>
      {open && (
        <span className="qn-as-spend-detail" data-assistant-spend-detail>
          {t("panel.spend_tokens", { v0: s.tokensIn, v1: s.tokensOut })}
          {rate !== null && s.tokens !== null && !s.free && (
            <>
              <br />
              {t("panel.spend_rate", { v0: fmtRoubles(s.kopecks), v1: fmtRoubles(rate) })}
            </>
          )}
        </span>
      )}
    </span>
  );
}

export interface MessageViewProps {
  msg: Message;
  typing: boolean;
  busy: boolean;
  persona: string;
  hasReplies: boolean;
  onDelete: (withReplies: boolean) => void;
  /** The add-on's trust level, for a card of Blender code. */
  trust?: string | null;
  onCode?: (run: boolean) => void;
  /** A picture card: a pick of a step, or the press. */
  onGen?: (fields: Partial<GenAsk> | null) => void;
  onGenCancel?: () => void;
  genReady?: boolean;
  /** Shows a file of a note in its folder. */
  onReveal?: ((path: string) => void) | undefined;
}

function MessageRow({ msg, typing, busy, persona, hasReplies, onDelete, trust = null, onCode, onGen, onGenCancel, genReady = false, onReveal }: MessageViewProps) {
  const [menu, setMenu] = useState(false);
  const typed = useTyped(msg.text, typing && msg.role === "assistant");
  const actions = (
    <div className="qn-msg-actions">
      <button type="button" title={t("panel.msg_actions")} onClick={() => setMenu(!menu)} disabled={busy}>
        ⋯
      </button>
      {menu && !busy && (
        <div className="qn-as-menu" role="menu" onMouseLeave={() => setMenu(false)}>
          <button type="button" role="menuitem" onClick={() => onDelete(false)}>
            {t(hasReplies ? "panel.delete_msg" : "panel.delete")}
          </button>
          {hasReplies && (
            <button type="button" role="menuitem" onClick={() => onDelete(true)}>
              {t("panel.delete_with")}
            </button>
          )}
        </div>
      )}
    </div>
  );
  if (msg.role === "note") {
    return (
      <div className="qn-msg qn-msg--note" data-msg-role="note" data-err={msg.err ? "" : undefined}>
        <span className="qn-note-mark">{msg.err ? "✕" : "◆"}</span>{" "}
        {msg.kind === "spend" ? <SpendNote msg={msg} /> : msg.kind === "charge" ? <span title={msg.text}>{t("panel.charge")}</span> : <span>{msg.text}</span>}
        {(msg.ref || msg.files?.length) && (
          <div className="qn-as-cards">
            {msg.files?.map((f) => <FileCard key={f.id} file={f} onReveal={onReveal} />)}
            {msg.ref && <RefCard value={msg.ref} />}
          </div>
        )}
        {msg.pic && (
          <img
            className="qn-as-pic"
            src={msg.pic.startsWith("data:image/") ? msg.pic : assetUrl(msg.pic)}
            alt=""
            data-gen-result={msg.tool === GEN_TOOL ? msg.pic : undefined}
          />
        )}
        {msg.ask?.kind === "gen" && (
          <GenCard msg={msg} busy={busy} canRun={genReady} onPick={(f) => onGen?.(f)} onGenerate={() => onGen?.(null)} {...(onGenCancel ? { onCancel: onGenCancel } : {})} />
        )}
        {msg.ask?.kind === "code" && <CodeCard msg={msg} trust={trust} busy={busy} onRun={() => onCode?.(true)} onSkip={() => onCode?.(false)} />}
        {actions}
      </div>
    );
  }
  if (msg.role === "user") {
    return (
      <div className="qn-msg qn-msg--user" data-msg-role="user">
        <div className="qn-bubble">
          <Attachments msg={msg} />
          <div className="qn-bubble-text">{msg.text}</div>
        </div>
        {actions}
      </div>
    );
  }
  return (
    <div className="qn-msg qn-msg--bot" data-msg-role="assistant" onClick={typed.typing ? typed.finish : undefined}>
      <div className="qn-who">{persona}</div>
      <Markdown text={typed.shown} />
      {msg.stopped && <div className="qn-dim qn-msg-stopped" data-msg-stopped>{t("panel.stopped")}</div>}
      {actions}
    </div>
  );
}

/** A row renders again only when its own message or state changes, not on every streamed piece. */
export const MessageView = memo(MessageRow, (a, b) => a.msg === b.msg && a.typing === b.typing && a.busy === b.busy && a.persona === b.persona && a.hasReplies === b.hasReplies && a.trust === b.trust && a.genReady === b.genReady && a.onReveal === b.onReveal);

export function LiveAnswer({ text, persona }: { text: string; persona: string }) {
  return (
    <div className="qn-msg qn-msg--bot qn-msg--live" data-msg-role="live">
      <div className="qn-who">{persona}</div>
      {text ? <Markdown text={text} cursor /> : <div className="qn-thinking">{t("panel.thinking")}</div>}
    </div>
  );
}
