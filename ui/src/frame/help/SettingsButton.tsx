// The settings button of the area header. An unread support reply puts a
// dot on it, and then the button opens the support page directly.
import { t, useLanguage } from "../../core/texts";
import { SettingsIcon } from "../icons";
import "./HelpMenu.css";

export interface SettingsButtonProps {
  /** A support reply waits to be read. */
  supportUnread: boolean;
  /** Opens the settings window at a place, or at its start page for null. */
  onOpen: (place: string | null) => void;
}

/** Where the settings button leads. */
export const settingsPlace = (supportUnread: boolean): string | null => (supportUnread ? "support" : null);

export function SettingsButton({ supportUnread, onOpen }: SettingsButtonProps) {
  useLanguage();
  return (
    <button
      type="button"
      className="qn-icon-btn qn-settings-btn"
      title={t("gate.settings_tip")}
      aria-label={supportUnread ? `${t("gate.settings_tip")} · ${t("shell.support_unread")}` : t("gate.settings_tip")}
      data-settings-button
      data-unread={supportUnread ? "" : undefined}
      onClick={() => onOpen(settingsPlace(supportUnread))}
    >
      <SettingsIcon size={18} />
      {supportUnread && <span className="qn-settings-btn__dot" data-support-dot title={t("sup.row.unread")} aria-hidden="true" />}
    </button>
  );
}
