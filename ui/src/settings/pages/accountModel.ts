// What the account section says in each of its states: while it looks for a
// stored key, without one, while a key is checked, and what the check told.
import type { FbError, KeyCheck } from "../../core/native";
import { t } from "../../core/texts";

export type AccountView =
  | { kind: "loading" }
  | { kind: "empty" }
  | { kind: "checking" }
  | { kind: "signed_in"; who: string }
  | { kind: "refused" }
  | { kind: "offline" }
  | { kind: "unchecked"; code: string }
  | { kind: "stored" }
  | { kind: "signed_out" }
  | { kind: "error"; text: string };

export interface AccountLine {
  text: string;
  tone: "ok" | "danger" | "muted";
  hint?: string;
}

/** The profile's name with its e-mail, either alone, or the share code when both are blank. */
export function whoOf(name: unknown, email: unknown, code: unknown): string {
  const n = typeof name === "string" ? name.trim() : "";
  const e = typeof email === "string" ? email.trim() : "";
  if (n && e) return `${n} (${e})`;
  return n || e || (typeof code === "string" ? code.trim() : "");
}

export function viewOfCheck(check: KeyCheck): AccountView {
  switch (check.state) {
    case "signed_in":
      return { kind: "signed_in", who: whoOf(check.name, check.email, check.code) };
    case "refused":
      return { kind: "refused" };
    case "offline":
      return { kind: "offline" };
    case "unchecked":
      return { kind: "unchecked", code: check.code };
    case "none":
      return { kind: "empty" };
  }
}

/** A failed command: the key's own refusal, the password store, or anything else without its raw code. */
export function errorView(error: FbError): AccountView {
  if (error.code === "key_bad") return { kind: "error", text: t(error.message === "пустой ключ" ? "acct.err.empty" : "acct.err.bad") };
  if (error.code === "key_store") return { kind: "error", text: t("acct.err.store") };
  return { kind: "error", text: t("acct.err.other") };
}

export function accountLine(view: AccountView): AccountLine {
  switch (view.kind) {
    case "loading":
      return { text: t("acct.st.loading"), tone: "muted" };
    case "empty":
      return { text: t("acct.st.empty"), tone: "muted" };
    case "checking":
      return { text: t("acct.st.checking"), tone: "muted" };
    case "signed_in":
      return { text: t("acct.st.signed_in", { v0: view.who }), tone: "ok" };
    case "refused":
      return { text: t("acct.st.refused"), tone: "danger", hint: t("acct.st.refused_hint") };
    case "offline":
      return { text: t("acct.st.offline"), tone: "muted" };
    case "unchecked":
      return { text: t(view.code === "fb_off" ? "acct.st.fb_off" : "acct.st.unchecked"), tone: "muted" };
    case "stored":
      return { text: t("acct.st.stored"), tone: "muted" };
    case "signed_out":
      return { text: t("acct.st.signed_out"), tone: "muted" };
    case "error":
      return { text: view.text, tone: "danger" };
  }
}
