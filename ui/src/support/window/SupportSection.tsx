// The support section of the settings window: the requests on the left, the
// open request or the new-request form on the right; one side at a time
// when the box is narrow.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { logAction } from "../../core/actionlog";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { t, useLanguage } from "../../core/texts";
import { useBoxSize } from "../../core/widgets/useBoxSize";
import { confirmDialog } from "../../frame";
import { supportContacts, loadSupportContacts } from "../composer/contacts";
import { useLiveCode } from "../composer/countdown";
import { supportErrorText } from "../composer/errors";
import { NewRequestForm, ReplyBox } from "../composer/Forms";
import { supportInitialPick, supportSplitThreads, supportThreadTitle, type SupportStatus, type SupportThread } from "../inbox/model";
import {
  supportCloseTicket,
  supportIsUnread,
  supportMarkSeen,
  supportRefresh,
  supportSetDraft,
  supportTakeOpenRequest,
  supportWatchThread,
  type SupportSnapshot,
} from "../inbox/state";
import { Message } from "./Message";
import { supportDateTime, useSupportSnapshot } from "./useSupport";
import "./support.css";

const NARROW_PX = 460;
type Selection = "new" | number | null;

function StatusBadge({ status }: { status: SupportStatus }) {
  const label = status === "open" ? t("sup.status.open") : status === "answered" ? t("sup.status.answered") : t("sup.status.closed");
  return (
    <span className={`sup-badge sup-badge--${status}`} data-status={status} title={status === "open" ? t("sup.status.open_tip") : undefined}>
      <span className="sup-badge__dot" aria-hidden="true" />
      {label}
    </span>
  );
}

function Row({ thread, selected, onPick }: { thread: SupportThread; selected: boolean; onPick: () => void }) {
  const unread = supportIsUnread(thread);
  return (
    <button type="button" className="sup-row" data-ticket-row={thread.id} aria-pressed={selected} onClick={onPick}>
      <span className="sup-row__top">
        <span>№{thread.id}</span>
        {unread && <span className="sup-unread" data-unread title={t("sup.row.unread")} />}
        <span className="sup-dim sup-row__time">{supportDateTime(thread.last)}</span>
      </span>
      <span className={`sup-row__title${unread ? " sup-row__title--unread" : ""}`}>{supportThreadTitle(thread) || "—"}</span>
      <StatusBadge status={thread.status} />
    </button>
  );
}

function Ticket({ thread, snap, narrow, onBack, onNew }: { thread: SupportThread; snap: SupportSnapshot; narrow: boolean; onBack: () => void; onNew: () => void }) {
  const [closedHere, setClosedHere] = useState(false);
  const [error, setError] = useState("");
  const list = useRef<HTMLDivElement>(null);
  const closed = closedHere || thread.status === "closed";
  useEffect(() => supportWatchThread(), [thread.id]);
  useEffect(() => supportMarkSeen(thread.id), [thread.id, thread.lastReply]);
  useEffect(() => {
    setClosedHere(false);
    setError("");
  }, [thread.id]);
  useLayoutEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [thread.id, thread.messages.length]);

  const close = async () => {
    const ok = await confirmDialog({ title: t("sup.close_q", { v0: thread.id }), message: t("sup.close_note"), confirmLabel: t("sup.close_yes"), cancelLabel: t("common.cancel") });
    if (!ok) return;
    setError("");
    try {
      await supportCloseTicket(thread.id);
      setClosedHere(true);
      supportSetDraft(thread.id, null);
    } catch (e) {
      setError(supportErrorText(e));
    }
  };

  return (
    <div className="sup-ticket" data-ticket={thread.id}>
      <div className="sup-ticket__head">
        {narrow && <button type="button" className="sup-link" data-support-back onClick={onBack}>{t("sup.back")}</button>}
        <h3>{t("sup.ticket", { v0: thread.id })}</h3>
        <StatusBadge status={closed ? "closed" : thread.status} />
        {!closed && (
          <button type="button" className="qs-btn sup-ticket__close" data-support-close title={t("sup.close_tip")} onClick={() => void close()}>
            {t("sup.close")}
          </button>
        )}
      </div>
      <div className="sup-ticket__msgs" ref={list}>
        {thread.messages.map((m, i) => (
          <Message key={m.id ?? `i${i}`} message={m} reactFail={snap.reactFail} onError={(e) => setError(supportErrorText(e))} />
        ))}
        {!closed && thread.status === "answered" && <div className="sup-hint">{t("sup.autoclose")}</div>}
      </div>
      {closed ? (
        <div className="sup-ticket__closed">
          <span className="sup-dim">{t("sup.closed_note")}</span>
          <button type="button" className="qs-btn" data-support-write-new onClick={onNew}>{t("sup.write_new")}</button>
        </div>
      ) : (
        <ReplyBox key={thread.id} ticketId={thread.id} onClosed={() => setClosedHere(true)} />
      )}
      {error !== "" && <div className="sup-danger" data-ticket-error>{error}</div>}
    </div>
  );
}

export function SupportSection() {
  useLanguage();
  const snap = useSupportSnapshot();
  const [selection, setSelection] = useState<Selection>(null);
  const [explicit, setExplicit] = useState(false);
  const [mode, setMode] = useState<"list" | "detail">("list");
  const [showClosed, setShowClosed] = useState(false);
  const [sound, setSound] = useState(() => getUiPrefs().supportSound !== false);
  const [, setContactsTick] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const boxWidth = useBoxSize(box).w;
  const narrow = boxWidth > 0 && boxWidth < NARROW_PX;
  const count = useRef(-1);

  const select = (s: Selection, byUser = true) => {
    setSelection(s);
    if (byUser) setExplicit(true);
    if (s !== null) setMode("detail");
  };

  useEffect(() => {
    logAction("app", "ui", "support.open");
    const open = supportTakeOpenRequest();
    if (open !== null) select(open);
    void supportRefresh();
    void loadSupportContacts().then(() => setContactsTick((n) => n + 1));
  }, []);

  // A notice's "Open" while the section is shown.
  useEffect(() => {
    const open = supportTakeOpenRequest();
    if (open !== null) select(open);
  }, [snap]);

  useEffect(() => {
    // A list kept from an earlier run is shown like a loaded one.
    if (explicit || (!snap.loaded && snap.savedAt === 0) || snap.threads.length === count.current) return;
    count.current = snap.threads.length;
    const pick = supportInitialPick(snap.threads, supportIsUnread);
    setSelection(pick);
    setMode(pick === "new" ? "detail" : "list");
  }, [snap, explicit]);

  const { live, closed } = supportSplitThreads(snap.threads, supportIsUnread);
  const picked = typeof selection === "number" ? snap.threads.find((th) => th.id === selection) ?? null : null;
  useEffect(() => {
    if (picked?.status === "closed") setShowClosed(true);
  }, [picked?.id, picked?.status]);

  // The wait a refused load names counts down, and the list is asked again once it is over.
  const liveErr = useLiveCode(snap.err, snap.errAt);
  const waiting = /^net:cooldown:/.test(snap.err);
  const waitOver = waiting && liveErr === "net:cooldown:0";
  useEffect(() => {
    if (waitOver) void supportRefresh();
  }, [waitOver]);
  const offline = snap.err !== "" && snap.err !== "support:no_key" && snap.threads.length > 0;

  const showList = !narrow || mode === "list";
  const showDetail = !narrow || mode === "detail";
  const contacts = supportContacts();
  const listNote =
    !snap.loaded && snap.threads.length === 0 && snap.err === ""
      ? t("sup.loading")
      : snap.err !== "" && snap.threads.length === 0 && snap.err !== "support:no_key"
        ? supportErrorText(liveErr)
        : snap.loaded && snap.threads.length === 0
          ? t("sup.none")
          : "";

  return (
    <section className="qs-section sup-section" data-set-section="support">
      <p className="sup-hint">{t("sup.intro")}</p>
      <div className={`sup-box${narrow ? " sup-box--narrow" : ""}`} ref={box} data-support-box>
        {showList && (
          <div className="sup-list" data-support-list>
            <button type="button" className="qs-btn sup-list__new" data-support-new aria-pressed={selection === "new"} onClick={() => select("new")}>
              {t("sup.new")}
            </button>
            {listNote !== "" && <div className="sup-dim sup-list__note" data-support-list-note>{listNote}</div>}
            {offline && (
              <div className="sup-dim sup-list__note" data-support-offline={snap.savedAt > 0 ? "saved" : "kept"}>
                {snap.savedAt > 0 ? t("sup.offline_saved", { v0: supportDateTime(snap.savedAt) }) : t("sup.offline_kept")}{" "}
                <span data-support-offline-why>{supportErrorText(liveErr)}</span>
              </div>
            )}
            {live.map((th) => (
              <Row key={th.id} thread={th} selected={selection === th.id} onPick={() => select(th.id)} />
            ))}
            {closed.length > 0 && (
              <button type="button" className="sup-link sup-list__closed" data-support-closed aria-expanded={showClosed} onClick={() => setShowClosed((v) => !v)}>
                {`${showClosed ? "▾" : "▸"} ${t("sup.closed_group", { v0: closed.length })}`}
              </button>
            )}
            {showClosed && closed.map((th) => <Row key={th.id} thread={th} selected={selection === th.id} onPick={() => select(th.id)} />)}
          </div>
        )}
        {showDetail && (
          <div className="sup-detail">
            {selection === "new" ? (
              <NewRequestForm
                narrow={narrow}
                onBack={() => setMode("list")}
                onSent={(id) => select(id)}
                // Requests arriving while the user writes must not swap the form, and its text, away.
                onStarted={() => setExplicit(true)}
              />
            ) : picked ? (
              <Ticket thread={picked} snap={snap} narrow={narrow} onBack={() => setMode("list")} onNew={() => select("new")} />
            ) : (
              <div className="sup-empty sup-dim" data-support-empty>
                {narrow && <button type="button" className="sup-link" data-support-back onClick={() => setMode("list")}>{t("sup.back")}</button>}
                {t("sup.empty")}
              </div>
            )}
          </div>
        )}
      </div>
      <label className="sup-check">
        <input
          type="checkbox"
          checked={sound}
          data-support-sound
          onChange={(e) => {
            const on = e.currentTarget.checked;
            setSound(on);
            patchUiPrefs({ supportSound: on });
          }}
        />
        <span>{t("sup.sound")}</span>
      </label>
      <div className="sup-hint">{t("sup.sound_hint")}</div>
      {contacts.support !== "" && (
        <div className="sup-mail" data-support-mail>
          {t("sup.mail")} <span className="sup-select">{contacts.support}</span>
        </div>
      )}
      {contacts.docs !== "" && (
        <div className="sup-mail" data-support-mail-docs>
          {t("sup.mail_docs")} <span className="sup-select">{contacts.docs}</span>
        </div>
      )}
    </section>
  );
}
