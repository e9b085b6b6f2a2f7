// The Blender chip: whether this chat uses the bridge and how the link
// stands, with a menu to switch it for the chat, connect, reconnect or
// disconnect.
import { useState } from "react";
import { t } from "../../core/texts";
import { patchChat, updateAssistant, type Chat } from "../chats";
import { connectBlender, disconnectBlender, type BlenderLink } from "../blenderLink";
import type { ChatModel } from "../models";

const fileName = (path: unknown): string => (typeof path === "string" && path ? (path.split(/[\\/]/).pop() ?? path) : "");

function trustName(trust: unknown): string {
  if (trust === "inspect" || trust === "normal" || trust === "full") return t(`br.t.${trust}`);
  return typeof trust === "string" && trust ? trust : t("br.trust_unknown");
}

/** The chip's label, tone and tooltip. */
export function blenderChipFace(link: BlenderLink, chatOn: boolean): { label: string; tone: "on" | "calling" | "off"; tip: string } {
  const tip =
    link.status === "ok"
      ? t("bl.tip_ok", { v0: String(link.info.blender_version ?? ""), v1: fileName(link.info.blend_file) || t("bl.unsaved") })
      : link.status === "err"
        ? t("bl.tip_err", { v0: link.error })
        : t("bl.tip");
  if (!chatOn) return { label: t("bl.chip_off"), tone: "off", tip };
  if (link.status === "calling") return { label: t("bl.chip_calling"), tone: "calling", tip };
  if (link.status === "ok") return { label: t("bl.chip", { v0: trustName(link.info.trust).toLocaleLowerCase() }), tone: "on", tip };
  return { label: t("bl.chip_lost"), tone: "off", tip };
}

export interface BlenderChipProps {
  link: BlenderLink;
  chat: Chat | null;
  port: number;
  model: ChatModel | null;
  onSettings?: () => void;
}

export function BlenderChip({ link, chat, port, model, onSettings }: BlenderChipProps) {
  const [open, setOpen] = useState(false);
  const chatOn = chat?.blender !== false;
  const face = blenderChipFace(link, chatOn);
  const toggle = () => {
    if (!chat) return;
    updateAssistant((s) => patchChat(s, chat.id, { blender: chatOn ? false : undefined }));
  };
  return (
    <span className="qn-chip-wrap">
      <button type="button" className="qn-chip" data-tone={face.tone} title={face.tip} onClick={() => setOpen(!open)} data-blender-chip={face.tone}>
        {face.label}
      </button>
      {open && (
        <div className="qn-as-menu" role="menu" onMouseLeave={() => setOpen(false)}>
          <div className="qn-as-menu-head">{t("bl.this_chat")}</div>
          <button type="button" role="menuitemcheckbox" aria-checked={chatOn} title={t(chatOn ? "bl.on_tip" : "bl.off_tip")} onClick={toggle} disabled={!chat}>
            {t(chatOn ? "bl.on" : "bl.off")}
          </button>
          {chatOn && (
            <>
              <div className="qn-as-menu-head">{t("bl.link")}</div>
              {link.status === "ok" ? (
                <>
                  <button type="button" onClick={() => void connectBlender(port)}>
                    {t("bl.reconnect")}
                  </button>
                  <button type="button" onClick={disconnectBlender}>
                    {t("bl.disconnect")}
                  </button>
                </>
              ) : (
                <button type="button" title={t("bl.connect_tip")} onClick={() => void connectBlender(port)} disabled={link.status === "calling"} data-blender-connect>
                  {t("bl.connect")}
                </button>
              )}
              {link.status === "err" && <div className="qn-as-menu-note">{link.error}</div>}
            </>
          )}
          {model?.toolsWeak && (
            <>
              <div className="qn-as-menu-head">{t("bl.weak")}</div>
              <button type="button" title={t("bl.weak_model_tip")} onClick={onSettings}>
                {t("panel.settings_btn")}
              </button>
            </>
          )}
        </div>
      )}
    </span>
  );
}
