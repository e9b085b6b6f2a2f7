// The page "Google Календарь": the user's own OAuth client, the device
// sign-in, the connection's health, a sync on demand, the sync mode and, in
// the manual mode, the events waiting for import.
import { createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { gcalApi, type GcalEvent } from "../../core/native/gcal";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import type { SyncCounts } from "../../core/store/gcalSync";
import { t } from "../../core/texts";
import { Section, type SectionProps } from "./GeneralSections";
import { SYNC_MODES, localWhen, saveCredentials, startPolling, syncModeOf, syncOutcome, type Poller, type SyncMode } from "./gcalModel";

/** What the manage area hands the page of the store's calendar sync. */
export interface GcalPageHost {
  gcalPending: readonly Pick<GcalEvent, "id" | "summary">[];
  onGcalSyncNow(): Promise<SyncCounts | null>;
  onGcalImportPending(eventId: string): void;
}

export const GcalPageContext = createContext<GcalPageHost | null>(null);

type Line = { text: string; danger: boolean } | null;

const HELP_STEPS = ["gc.help.1", "gc.help.2", "gc.help.3", "gc.help.4", "gc.help.5", "gc.help.6"] as const;
const CONSOLE_URL = "https://console.cloud.google.com/";

function HelpPopover({ onClose }: { onClose: () => void }) {
  return (
    <div className="qs-pop" role="dialog" aria-label={t("gc.help.title")} data-gcal-help>
      <div className="qs-pop__head">
        <b>{t("gc.help.title")}</b>
        <button type="button" className="qs-close" aria-label={t("set.close")} onClick={onClose}>
          ✕
        </button>
      </div>
      <ol className="qs-steps">
        {HELP_STEPS.map((key, i) => (
          <li key={key}>
            {t(key)}
            {i === 0 && (
              <>
                {" "}
                <a href={CONSOLE_URL} onClick={(e) => { e.preventDefault(); void openerApi.openUrl(CONSOLE_URL).catch(() => undefined); }}>
                  console.cloud.google.com
                </a>
              </>
            )}
          </li>
        ))}
      </ol>
    </div>
  );
}

function useGcalStates() {
  const [hasSecret, setHasSecret] = useState(false);
  const [connected, setConnected] = useState(false);
  const ask = useCallback(() => {
    gcalApi.hasClientSecret().then((v) => setHasSecret(v === true), () => setHasSecret(false));
    gcalApi.isConnected().then((v) => setConnected(v === true), () => setConnected(false));
  }, []);
  useEffect(ask, [ask]);
  return { hasSecret, connected, ask, setConnected };
}

function StatusLines({ settings, onReconnect }: { settings: Rec; onReconnect: () => void }) {
  const status = (typeof settings.gcalStatus === "object" && settings.gcalStatus !== null ? settings.gcalStatus : null) as Rec | null;
  const at = localWhen(status?.at);
  return (
    <>
      <p className="qs-line" data-gcal-connected>
        <span>
          <span className="qs-ok">{t("gc.connected_mark")}</span> · {t("gc.last_sync")} {localWhen(settings.gcalLastSync) || "—"}
        </span>
      </p>
      {status && status.ok !== true && status.kind === "reauth" && (
        <div className="qs-dangerbox" data-gcal-reauth>
          <p>{t("gc.reauth")}</p>
          <button type="button" className="qs-btn" onClick={onReconnect} data-gcal-reconnect>
            {t("gc.reconnect")}
          </button>
        </div>
      )}
      {status && status.ok !== true && status.kind !== "reauth" && (
        <p className="qs-danger" data-gcal-failed>{t("gc.failed_last", { v0: at ? ` (${at})` : "" })}</p>
      )}
      {status && status.ok === true && at && (
        <p className="qs-section__hint" data-gcal-checked>
          {t("gc.checked")} {at} {t("gc.no_errors")}
        </p>
      )}
    </>
  );
}

export function GcalSection({ settings, onData }: SectionProps) {
  const host = useContext(GcalPageContext);
  const { hasSecret, connected, ask, setConnected } = useGcalStates();
  const storedId = typeof settings.gcalClientId === "string" ? settings.gcalClientId : "";
  const [clientId, setClientId] = useState(storedId);
  const [secret, setSecret] = useState("");
  const [help, setHelp] = useState(false);
  const [saveLine, setSaveLine] = useState<Line>(null);
  const [line, setLine] = useState<Line>(null);
  const [syncLine, setSyncLine] = useState<Line>(null);
  const [code, setCode] = useState<{ user: string; uri: string } | null>(null);
  const poller = useRef<Poller | null>(null);
  const mode = syncModeOf(settings.gcalSyncMode);

  // Closing the window ends the sign-in's polling.
  useEffect(() => () => poller.current?.stop(), []);

  const patch = (next: Rec) => onData((doc: KestrixDocument) => ({ ...doc, settings: { ...doc.settings, ...next } }));

  const save = async () => {
    const shown = await saveCredentials(clientId, secret, { setClientId: (id) => patch({ gcalClientId: id }), setSecret: gcalApi.setClientSecret });
    if (!shown) return;
    setClientId(clientId.trim());
    setSecret("");
    setSaveLine({ text: shown.text, danger: !shown.ok });
    ask();
  };

  const syncNow = async () => {
    if (!host) return;
    setSyncLine({ text: t("gc.syncing"), danger: false });
    try {
      setSyncLine({ text: syncOutcome(await host.onGcalSyncNow()), danger: false });
    } catch {
      setSyncLine({ text: t("gc.sync_failed"), danger: true });
    }
  };

  const connect = async () => {
    if (!storedId || !hasSecret) {
      setLine({ text: t("gc.save_first"), danger: true });
      return;
    }
    poller.current?.stop();
    setLine(null);
    let auth;
    try {
      auth = await gcalApi.startDeviceAuth(storedId);
    } catch (e) {
      setLine({ text: messageOf(e) || t("gc.start_failed"), danger: true });
      return;
    }
    setCode({ user: String(auth.user_code ?? ""), uri: String(auth.verification_uri ?? auth.verification_url ?? "") });
    poller.current = startPolling(auth, (device) => gcalApi.pollDeviceAuth(storedId, device), (end) => {
      poller.current = null;
      setCode(null);
      if (!end.connected) {
        setLine({ text: end.error, danger: true });
        return;
      }
      setLine({ text: t("gc.now_connected"), danger: false });
      setConnected(true);
      ask();
      void syncNow();
    });
  };

  const disconnect = () => {
    gcalApi.disconnect().then(
      () => {
        setLine({ text: t("gc.disconnected"), danger: false });
        ask();
      },
      () => setLine({ text: t("gc.disconnect_failed"), danger: true }),
    );
  };

  const pending = host?.gcalPending ?? [];
  return (
    <Section id="gcal" title={t("set.i.gcal")}>
      <div className="qs-creds">
        <input className="qs-input" value={clientId} placeholder="Client ID" aria-label="Client ID" onChange={(e) => setClientId(e.target.value)} data-gcal-id />
        <input
          className="qs-input"
          type="password"
          value={secret}
          placeholder={hasSecret ? t("gc.secret_stored") : "Client Secret"}
          aria-label="Client Secret"
          autoComplete="off"
          onChange={(e) => setSecret(e.target.value)}
          data-gcal-secret={hasSecret ? "stored" : "none"}
        />
        <span className="qs-pop-anchor">
          <button type="button" className="qs-btn" aria-expanded={help} onClick={() => setHelp((h) => !h)} data-gcal-help-btn>
            ?
          </button>
          {help && <HelpPopover onClose={() => setHelp(false)} />}
        </span>
        <button type="button" className="qs-btn" onClick={() => void save()} data-gcal-save>
          {t("gc.save")}
        </button>
      </div>
      {saveLine && <p className={saveLine.danger ? "qs-danger" : "qs-section__hint"} data-gcal-save-line>{saveLine.text}</p>}

      {code && (
        <div className="qs-subbox" data-gcal-code={code.user}>
          <div>{t("gc.code")}</div>
          <div className="qs-bigcode">{code.user}</div>
          <p className="qs-section__hint">{t("gc.code_hint")}</p>
          <a href={code.uri} onClick={(e) => { e.preventDefault(); void openerApi.openUrl(code.uri).catch(() => undefined); }} data-gcal-link>
            {code.uri} →
          </a>
        </div>
      )}
      {connected && (
        <>
          <StatusLines settings={settings} onReconnect={() => void connect()} />
          <div className="qs-row-btns">
            <button
              type="button"
              className="qs-btn"
              onClick={() => {
                setLine(null);
                void syncNow();
              }}
              data-gcal-sync
            >
              {t("gc.sync_now")}
            </button>
            <button type="button" className="qs-btn" onClick={disconnect} data-gcal-disconnect>
              {t("gc.disconnect")}
            </button>
          </div>
          {syncLine && <p className={syncLine.danger ? "qs-danger" : "qs-section__hint"} data-gcal-sync-line>{syncLine.text}</p>}
        </>
      )}
      {!connected && !code && (
        <button type="button" className="qs-btn qs-btn--accent" disabled={!storedId || !hasSecret} onClick={() => void connect()} data-gcal-connect>
          {t("gc.connect")}
        </button>
      )}
      {line && <p className={line.danger ? "qs-danger" : "qs-ok"} data-gcal-line>{line.text}</p>}

      <h4 className="qs-sub">{t("gc.mode")}</h4>
      <div className="qs-radios" role="radiogroup">
        {SYNC_MODES.map((m: SyncMode) => (
          <label key={m} className="qs-radio" data-gcal-mode={m}>
            <input type="radio" name="gcal-mode" checked={mode === m} onChange={() => patch({ gcalSyncMode: m })} />
            <span>
              <span className="qs-radio__label">{t(`gc.mode.${m}`)}</span>
              <span className="qs-radio__text">{t(`gc.mode.${m}.text`)}</span>
            </span>
          </label>
        ))}
      </div>
      <p className="qs-section__hint">{t("gc.done_note")}</p>

      {mode === "manual" && pending.length > 0 && (
        <div className="qs-subbox" data-gcal-pending={pending.length}>
          <div className="qs-tool__title">
            {t("gc.pending")} {pending.length}
          </div>
          {pending.map((ev) => (
            <div key={ev.id} className="qs-line" data-gcal-event={ev.id}>
              <span>{ev.summary || t("gc.untitled")}</span>
              <button type="button" className="qs-btn" onClick={() => host?.onGcalImportPending(ev.id)} data-gcal-import>
                {t("gc.import")}
              </button>
            </div>
          ))}
        </div>
      )}
    </Section>
  );
}
