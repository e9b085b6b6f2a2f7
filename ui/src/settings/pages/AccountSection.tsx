// The section "Аккаунт": the account key entered masked (with a reveal
// toggle), checked with the service on saving and kept only in the
// system's password store; checked again or removed ("Выйти"). Below it,
// for administrators, the service host without rebuilding.
import { useCallback, useEffect, useRef, useState } from "react";
import { logAction } from "../../core/actionlog";
import { setKeyPresence } from "../../core/accountKey";
import { accountApi, reviewError, serviceHostApi, type ServiceHost } from "../../core/native";
import { t } from "../../core/texts";
import { Section, type SectionProps } from "./GeneralSections";
import { accountLine, errorView, viewOfCheck, type AccountView } from "./accountModel";
import "./AccountSection.css";

function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);
  return alive;
}

function ServiceHostBlock() {
  const alive = useAlive();
  const [host, setHost] = useState<ServiceHost | null>(null);
  const [text, setText] = useState("");
  const [line, setLine] = useState<{ text: string; danger: boolean } | null>(null);
  useEffect(() => {
    serviceHostApi.get().then(
      (h) => {
        if (!alive.current) return;
        setHost(h);
        setText(h.chosen);
      },
      () => undefined,
    );
  }, [alive]);
  const save = (value: string | null) => {
    serviceHostApi.set(value).then(
      (h) => {
        if (!alive.current) return;
        setHost(h);
        setText(h.chosen);
        setLine({ text: t("acct.host_saved", { v0: h.host }), danger: false });
        logAction("app", "ui", "account.host.set", { source: h.source }, true);
      },
      (e: unknown) => alive.current && setLine({ text: e instanceof Error ? e.message : String(e), danger: true }),
    );
  };
  return (
    <details className="qs-subbox qs-account__host" data-service-host-box>
      <summary>{t("acct.host_title")}</summary>
      <p className="qs-section__hint">{t("acct.host_hint", { v0: host?.build ?? "—" })}</p>
      {host?.source === "env" && <p className="qs-section__hint" data-service-host-env>{t("acct.host_env", { v0: host.host })}</p>}
      <div className="qs-creds">
        <input
          className="qs-input"
          value={text}
          placeholder={host?.build ?? ""}
          aria-label={t("acct.host_title")}
          spellCheck={false}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && save(text)}
          data-service-host={host?.host ?? ""}
        />
        <button type="button" className="qs-btn" onClick={() => save(text)} data-service-host-save>
          {t("acct.host_save")}
        </button>
        <button type="button" className="qs-btn" disabled={!host?.chosen} onClick={() => save(null)} data-service-host-reset>
          {t("acct.host_reset")}
        </button>
      </div>
      {line && <p className={line.danger ? "qs-danger" : "qs-section__hint"} data-service-host-line>{line.text}</p>}
    </details>
  );
}

export function AccountSection(_props: SectionProps) {
  const alive = useAlive();
  const [view, setView] = useState<AccountView>({ kind: "loading" });
  const [present, setPresent] = useState(false);
  const [key, setKey] = useState("");
  const [revealed, setRevealed] = useState(false);
  const busy = view.kind === "checking" || view.kind === "loading";

  const knowPresent = (yes: boolean) => {
    setPresent(yes);
    setKeyPresence(yes ? "present" : "absent");
  };
  const fail = (e: unknown) => alive.current && setView(errorView(reviewError(e)));

  const check = useCallback(() => {
    setView({ kind: "checking" });
    accountApi.check().then((c) => {
      if (!alive.current) return;
      knowPresent(c.state !== "none");
      setView(viewOfCheck(c));
    }, fail);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [alive]);

  useEffect(() => {
    accountApi.present().then((yes) => {
      if (!alive.current) return;
      knowPresent(yes);
      if (yes) check();
      else setView({ kind: "empty" });
    }, fail);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [alive, check]);

  const save = () => {
    if (busy) return;
    if (key.trim() === "") return setView({ kind: "error", text: t("acct.err.empty") });
    setView({ kind: "checking" });
    accountApi.save(key).then((saved) => {
      if (!alive.current) return;
      if (saved.stored) {
        setKey("");
        setRevealed(false);
        knowPresent(true);
      }
      setView(viewOfCheck(saved));
      logAction("app", "ui", "account.key.save", { state: saved.state }, saved.stored);
    }, fail);
  };

  const signOut = () => {
    accountApi.remove().then(() => {
      if (!alive.current) return;
      knowPresent(false);
      setKey("");
      setView({ kind: "signed_out" });
      logAction("app", "ui", "account.key.remove", null, true);
    }, fail);
  };

  const line = accountLine(view);
  const tone = line.tone === "ok" ? "qs-ok" : line.tone === "danger" ? "qs-danger" : "qs-section__hint";
  return (
    <Section id="account" title={t("acct.title")} hint={t("acct.hint")}>
      <p className={`qs-account__state ${tone}`} data-account-state={view.kind} aria-live="polite">
        {line.text}
      </p>
      {line.hint && <p className="qs-section__hint">{line.hint}</p>}
      <label className="qs-field qs-account__field">
        <span className="qs-field__label">{t("acct.key_label")}</span>
        <div className="qs-creds">
          <input
            className="qs-input"
            type={revealed ? "text" : "password"}
            value={key}
            placeholder={present ? t("acct.key_ph_stored") : t("acct.key_ph")}
            autoComplete="off"
            spellCheck={false}
            // Read-only, not disabled, while checking: the field keeps the focus, and Escape still reaches the window.
            readOnly={busy}
            onChange={(e) => setKey(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                save();
              }
            }}
            data-account-key={revealed ? "shown" : "masked"}
          />
          <button
            type="button"
            className="qs-btn"
            aria-pressed={revealed}
            onClick={() => setRevealed((r) => !r)}
            data-account-reveal=""
          >
            {revealed ? t("acct.hide") : t("acct.show")}
          </button>
          <button type="button" className="qs-btn qs-btn--accent" disabled={busy || key.trim() === ""} onClick={save} data-account-save="">
            {t("acct.save")}
          </button>
        </div>
      </label>
      {present && (
        <div className="qs-row-btns qs-account__actions">
          <button type="button" className="qs-btn" disabled={busy} onClick={check} data-account-check="">
            {t("acct.check_again")}
          </button>
          <button type="button" className="qs-btn qs-btn--danger" disabled={busy} onClick={signOut} data-account-sign-out="">
            {t("acct.sign_out")}
          </button>
        </div>
      )}
      <ServiceHostBlock />
    </Section>
  );
}
