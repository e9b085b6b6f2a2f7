// Native error strings of the support commands as texts for the user.
import { errorText, messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { supportContacts } from "./contacts";

export const SUPPORT_SHOTS_MAX = 10;
const TEXT_MAX = 4000;

const FIXED: Readonly<Record<string, () => string>> = {
  "support:no_key": () => t("sup.err.no_key", { v0: supportContacts().support }),
  "support:unknown_key": () => t("sup.err.unknown_key", { v0: supportContacts().support }),
  "support:too_long": () => t("sup.err.too_long", { v0: TEXT_MAX }),
  "support:empty": () => t("sup.err.empty"),
  "support:closed": () => t("sup.err.closed"),
  "support:att_many": () => t("sup.shot.full", { v0: SUPPORT_SHOTS_MAX }),
  "support:att_big": () => t("sup.err.att_big"),
  "support:att_kind": () => t("sup.err.att_kind"),
  "support:msg_gone": () => t("sup.err.msg_gone"),
  "support:react_bad": () => t("sup.err.react_bad"),
  "support:no_route": () => t("sup.err.no_route", { v0: supportContacts().support }),
  "support:kind": () => t("sup.err.kind"),
  "support:file_gone": () => t("sup.err.file_gone"),
  "support:file_big": () => t("sup.err.file_big"),
  "support:file_not_image": () => t("sup.err.file_not_image"),
};

export function supportErrorText(error: unknown): string {
  const code = messageOf(error);
  if (code === "") return "";
  if (code.startsWith("support:said:")) return code.slice("support:said:".length);
  const fixed = Object.hasOwn(FIXED, code) ? FIXED[code] : undefined;
  if (fixed) return fixed();
  return errorText(code);
}

/** Whether an error means the request is closed. */
export function supportClosedError(error: unknown): boolean {
  const code = messageOf(error);
  if (code === "support:closed") return true;
  if (!code.startsWith("support:said:")) return false;
  const said = code.slice("support:said:".length).toLowerCase();
  return said.includes("закрыт") || said.includes("closed");
}

export function supportReactionErrorText(code: unknown): string {
  const c = messageOf(code);
  return c === "support:msg_gone" || c === "support:react_bad" ? supportErrorText(c) : t("sup.err.react");
}
