// One message of a request: its frame and text, the reaction bar and chips,
// the delete menu, and its files.
import { useEffect, useRef, useState } from "react";
import { t } from "../../core/texts";
import { confirmDialog } from "../../frame";
import { supportReactionErrorText } from "../composer/errors";
import {
  SUPPORT_EMOJIS,
  SUPPORT_QUICK_EMOJI,
  supportCanDelete,
  supportCanReact,
  supportTime,
  supportToggleReaction,
  type SupportMessage,
} from "../inbox/model";
import { supportDeleteMessage, supportReact, type SupportReactFail } from "../inbox/state";
import { MessageFiles } from "./Files";
import { supportDateTime } from "./useSupport";

const HOLD_MS = 480;
const FAIL_SHOWN_MS = 4000;

export interface MessageProps {
  message: SupportMessage;
  reactFail: SupportReactFail | null;
  onError: (error: unknown) => void;
}

export function Message({ message: m, reactFail, onError }: MessageProps) {
  const [hover, setHover] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [failText, setFailText] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mine = m.author !== "support";
  const reactable = supportCanReact(m);
  const deletable = supportCanDelete(m);
  const user = m.reactions.user;

  useEffect(() => {
    if (!reactFail || reactFail.id !== m.id) return;
    setFailText(supportReactionErrorText(reactFail.code));
    const timer = setTimeout(() => setFailText(""), FAIL_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [reactFail, m.id]);

  useEffect(() => {
    if (!hover && !menu) return;
    const away = (e: Event) => {
      if (box.current && !box.current.contains(e.target as Node)) {
        setHover(false);
        setMenu(null);
      }
    };
    const esc = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setHover(false);
      setMenu(null);
    };
    window.addEventListener("pointerdown", away, true);
    window.addEventListener("keydown", esc, true);
    return () => {
      window.removeEventListener("pointerdown", away, true);
      window.removeEventListener("keydown", esc, true);
    };
  }, [hover, menu]);

  if (m.deleted) {
    return (
      <div className={`sup-msg${mine ? " sup-msg--mine" : ""}`} data-msg={m.id ?? ""}>
        <div className="sup-msg__frame sup-msg__frame--deleted" data-deleted>
          <em>{t("sup.msg.deleted")}</em>
        </div>
      </div>
    );
  }

  const pick = (emoji: string) => {
    if (m.id === null) return;
    void supportReact(m.id, supportToggleReaction(user, emoji));
  };
  const askDelete = async () => {
    setMenu(null);
    if (m.id === null) return;
    const ok = await confirmDialog({ title: t("sup.msg.del_q"), message: t("sup.msg.del_note"), confirmLabel: t("sup.msg.del_yes"), cancelLabel: t("common.cancel") });
    if (!ok) return;
    try {
      await supportDeleteMessage(m.id);
    } catch (e) {
      onError(e);
    }
  };
  const support = m.reactions.support;
  const chips: { key: string; emoji: string; count: number; attr: string; title?: string }[] = [];
  if (user && user === support) chips.push({ key: "both", emoji: user, count: 2, attr: "both" });
  else {
    if (user) chips.push({ key: "mine", emoji: user, count: 1, attr: "mine", title: t("sup.react.mine") });
    if (support) chips.push({ key: "support", emoji: support, count: 1, attr: "support", title: t("sup.react.support") });
  }

  return (
    <div
      ref={box}
      className={`sup-msg${mine ? " sup-msg--mine" : ""}`}
      data-msg={m.id ?? ""}
      onPointerEnter={(e) => e.pointerType !== "touch" && setHover(true)}
      onPointerLeave={(e) => e.pointerType !== "touch" && !menu && setHover(false)}
      onTouchStart={() => {
        hold.current = setTimeout(() => setHover(true), HOLD_MS);
      }}
      onTouchEnd={() => hold.current && clearTimeout(hold.current)}
      onContextMenu={(e) => {
        if (!deletable) return;
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      {reactable && hover && (
        <div className="sup-react-bar" role="toolbar" aria-label={t("sup.react.bar")} data-react-bar>
          {SUPPORT_EMOJIS.map((e) => (
            <button key={e} type="button" data-emoji={e} aria-pressed={user === e} title={user === e ? t("sup.react.mine") : undefined} onClick={() => pick(e)}>
              {e}
            </button>
          ))}
        </div>
      )}
      <div
        className="sup-msg__frame"
        onDoubleClick={() => {
          if (!reactable) return;
          window.getSelection()?.removeAllRanges();
          if (user !== SUPPORT_QUICK_EMOJI) pick(SUPPORT_QUICK_EMOJI);
        }}
      >
        <div className="sup-msg__head sup-dim">
          {`${mine ? t("sup.author.you") : t("sup.author.support")} · ${supportDateTime(supportTime(m.at))}`}
          {deletable && hover && (
            <button
              type="button"
              className="sup-link sup-msg__more"
              data-msg-more
              title={t("sup.msg.more")}
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                setMenu({ x: r.left, y: r.bottom });
              }}
            >
              ⋯
            </button>
          )}
        </div>
        <div className="sup-msg__text">{typeof m.text === "string" ? m.text : ""}</div>
        <MessageFiles files={m.attachments} />
      </div>
      {chips.length > 0 && (
        <div className="sup-chips" data-chips>
          {chips.map((c) => (
            <button key={c.key} type="button" className="sup-chip" data-chip={c.attr} title={c.title} onClick={() => pick(c.emoji)}>
              {c.emoji}
              {c.count > 1 ? ` ${c.count}` : ""}
            </button>
          ))}
        </div>
      )}
      {failText !== "" && <div className="sup-danger" data-react-fail>{failText}</div>}
      {menu && (
        <div className="sup-menu" data-msg-menu style={{ left: menu.x, top: menu.y }}>
          <button type="button" className="sup-menu__item sup-danger" data-msg-delete onClick={() => void askDelete()}>
            {t("sup.msg.delete")}
          </button>
        </div>
      )}
    </div>
  );
}
