// The two link blocks of the feedback settings: the people the user sends
// to (by their code) and the people they accept works from.
import { useState, type ReactNode } from "react";
import { logAction } from "../../core/actionlog";
import type { Rec } from "../../core/model/types";
import { reviewError } from "../../core/native";
import { t } from "../../core/texts";
import { confirmDialog } from "../../frame";
import type { FbLink } from "../client/inbox";
import { useFb, useFbSnapshot } from "../client/react";
import { eventTimeText, fbErrorText } from "../client/texts";
import { linkTitle } from "../send/targets";
import { recOf } from "../model/fields";
import { Block } from "./Block";
import { allowedDateText, allowedGroups, ALIAS_MAX, CODE_MAX, codeOf, expired, knownLabels, LABEL_MAX, labelUntil, sendDateText, sendStatusText } from "./feedbackModel";

/** Today in Moscow time, as "YYYY-MM-DD". */
export const moscowToday = (unixNow: number): string => new Date((unixNow + 3 * 3600) * 1000).toISOString().slice(0, 10);

type Choice = string | "none" | null;

function DateChoice({ value, onChange, now }: { value: Choice; onChange(v: Choice): void; now: number }) {
  return (
    <span className="qn-fbset__row">
      <label>
        {t("fb.set.access_until")}{" "}
        <input type="date" min={moscowToday(now)} value={value && value !== "none" ? value : ""} onChange={(e) => onChange(e.target.value || null)} />
      </label>
      <label className="qn-fbset__check">
        <input type="checkbox" checked={value === "none"} onChange={(e) => onChange(e.target.checked ? "none" : null)} /> {t("fb.set.no_end")}
      </label>
      <small className="qn-fbset__dim">{t("fb.set.until_note")}</small>
    </span>
  );
}

const untilOf = (c: Choice): string | null => (c && c !== "none" ? c : null);

function useAct(): [string, (name: string | null, work: () => Promise<unknown>) => Promise<unknown>] {
  const [error, setError] = useState("");
  const act = async (name: string | null, work: () => Promise<unknown>) => {
    try {
      const got = await work();
      if (name) logAction("review", "cmd", name, null, true);
      setError("");
      return got;
    } catch (e) {
      if (name) logAction("review", "cmd", name, null, false);
      const err = reviewError(e);
      setError(fbErrorText(err));
      throw err;
    }
  };
  return [error, act];
}

function SendRow({ l, now, email, shared }: { l: FbLink; now: number; email: string; shared: boolean }) {
  const fb = useFb();
  const snap = useFbSnapshot();
  const [error, act] = useAct();
  const [alias, setAlias] = useState<string | null>(null);
  const ended = expired(l, now);
  const ask = recOf(snap.asks[String(l.link_id)]);
  const askedAt = typeof ask.asked_at === "number" ? ask.asked_at : l.extend_asked_at;
  const retryAt = typeof ask.retry_at === "number" ? ask.retry_at : l.extend_retry_at;
  const canAsk = ended && (retryAt === null || now >= retryAt);
  const saveAlias = () => {
    if (alias === null) return;
    const next = [...alias.trim()].slice(0, ALIAS_MAX).join("");
    setAlias(null);
    if (next !== l.alias) void act("fb.link.alias", () => fb.setLinkAlias(l.link_id!, next || null)).catch(() => undefined);
  };
  const remove = async () => {
    const ok = await confirmDialog({ title: t("fb.set.remove_q"), message: t("fb.set.remove_body", { name: linkTitle(l) }), confirmLabel: t("fb.set.remove") });
    if (ok) await act("fb.link.remove", () => fb.removeLink(l.link_id!)).catch(() => undefined);
  };
  return (
    <li className="qn-fbset__link" data-fb-send-link={l.link_id ?? ""}>
      {alias !== null ? (
        <input autoFocus maxLength={ALIAS_MAX} value={alias} onChange={(e) => setAlias(e.target.value)} onBlur={saveAlias} onKeyDown={(e) => e.key === "Enter" && saveAlias()} />
      ) : (
        <b onDoubleClick={() => setAlias(l.alias)} onContextMenu={(e) => (e.preventDefault(), setAlias(l.alias))} title={t("fb.set.rename")}>
          {linkTitle(l)}
        </b>
      )}
      <span className="qn-fbset__dim">
        {l.name} {l.code}
      </span>
      <span className="qn-fbset__dim">{sendDateText(l, now)}</span>
      {ended && (
        <button type="button" className="qn-btn" disabled={!canAsk} title={!canAsk && retryAt ? t("fb.set.ask_again", { when: eventTimeText(retryAt) }) : ""} onClick={() => void act("fb.link.extend", () => fb.askExtend(l.link_id!)).catch(() => undefined)}>
          {t("fb.set.ask_extend")}
        </button>
      )}
      {askedAt && ended ? <span className="qn-fbset__dim">{t("fb.set.asked", { date: eventTimeText(askedAt).slice(0, 5) })}</span> : null}
      {(l.status === "pending" || l.status === "allowed" || (ended && shared)) && (
        <label className="qn-fbset__check">
          <input type="checkbox" checked={shared} disabled={email === ""} onChange={(e) => void act("fb.link.request", () => fb.requestLink(l.code, e.target.checked)).catch(() => undefined)} />{" "}
          {t("fb.set.show_email")}
        </label>
      )}
      <span>{sendStatusText(l, now)}</span>
      <button type="button" className="qn-btn" onClick={() => void remove()}>
        {t("fb.set.remove")}
      </button>
      {error && <span className="qn-error">{error}</span>}
    </li>
  );
}

export function SendingBlock({ settings, now, focusName }: { settings: Rec; onChange(s: Rec): void; now: number; focusName(): void }) {
  const fb = useFb();
  const snap = useFbSnapshot();
  const [code, setCode] = useState("");
  const [share, setShare] = useState(false);
  const [said, setSaid] = useState<ReactNode>(null);
  const [error, act] = useAct();
  const email = typeof settings.fbEmail === "string" ? settings.fbEmail.trim() : "";
  const name = typeof recOf(snap.me).name === "string" ? String(recOf(snap.me).name) : "";
  const add = async () => {
    const c = codeOf(code);
    if (c === "") return;
    try {
      const got = recOf(await act("fb.link.request", () => fb.requestLink(c, share && email !== "")));
      setCode("");
      setSaid(got.status === "allowed" ? t("fb.set.added_allowed") : t("fb.set.added_pending"));
    } catch (e) {
      if (recOf(e).code === "name_required") {
        setSaid(t("fb.set.name_first"));
        focusName();
      } else setSaid(null);
    }
  };
  const links = snap.links?.send_to ?? [];
  return (
    <Block id="sending" title={t("fb.set.sending")}>
      <div className="qn-fbset__row">
        <input
          type="text"
          data-fb-settings-teacher-code=""
          maxLength={CODE_MAX}
          placeholder={t("fb.set.teacher_code")}
          value={code}
          onChange={(e) => setCode(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void add()}
        />
        <button type="button" className="qn-btn" data-fb-settings-add="" disabled={codeOf(code) === ""} onClick={() => void add()}>
          {t("fb.set.add")}
        </button>
        <label className="qn-fbset__check">
          <input type="checkbox" checked={share && email !== ""} disabled={email === ""} onChange={(e) => setShare(e.target.checked)} /> {t("fb.set.show_email")}
        </label>
      </div>
      {said && <p>{said}</p>}
      <p className="qn-fbset__dim">
        {name ? t("fb.set.sees_name", { name }) : t("fb.set.name_needed")}
        {share && email ? ` ${t("fb.set.sees_email", { email })}` : ""}
      </p>
      <p className="qn-fbset__dim">{email ? t("fb.set.email_hint") : t("fb.set.email_hint_none")}</p>
      {links.length === 0 ? (
        <p>{t("fb.set.no_targets")}</p>
      ) : (
        <ul className="qn-fbset__links">
          {links.map((l) => (
            <SendRow key={l.link_id} l={l} now={now} email={email} shared={snap.prefs.share[String(l.link_id)] === true} />
          ))}
        </ul>
      )}
      {error && <p className="qn-error">{error}</p>}
    </Block>
  );
}

function RequestRow({ l, now, labels }: { l: FbLink; now: number; labels: string[] }) {
  const fb = useFb();
  const snap = useFbSnapshot();
  const [label, setLabel] = useState(labels[0] ?? "");
  const [until, setUntil] = useState<Choice>(() => labelUntil(snap.links?.accept_from ?? [], labels[0] ?? "", now));
  const [error, act] = useAct();
  const decide = (allow: boolean) =>
    void act(allow ? "fb.link.allow" : "fb.link.decline", () => fb.decideLink(l.link_id!, allow, allow ? untilOf(until) : null, allow ? [...label.trim()].slice(0, LABEL_MAX).join("") || null : null)).catch(() => undefined);
  return (
    <li className="qn-fbset__link" data-fb-request={l.link_id ?? ""}>
      <b>{l.name || l.code}</b> <span className="qn-fbset__dim">{l.code}</span> {l.email && <span className="qn-fbset__dim">{l.email}</span>}
      <label>
        {t("fb.set.label")}{" "}
        <input list="qn-fb-labels" maxLength={LABEL_MAX} value={label} onChange={(e) => setLabel(e.target.value)} />
      </label>
      <DateChoice value={until} onChange={setUntil} now={now} />
      <button type="button" className="qn-btn qn-btn--accent" data-fb-allow={l.link_id ?? ""} disabled={until === null} onClick={() => decide(true)}>
        {t("fb.set.allow")}
      </button>
      <button type="button" className="qn-btn" onClick={() => decide(false)}>
        {t("fb.set.decline")}
      </button>
      {error && <span className="qn-error">{error}</span>}
    </li>
  );
}

function UntilEditor({ l, now, onDone }: { l: FbLink; now: number; onDone(): void }) {
  const fb = useFb();
  const [until, setUntil] = useState<Choice>(null);
  const [error, act] = useAct();
  return (
    <span className="qn-fbset__row">
      <DateChoice value={until} onChange={setUntil} now={now} />
      <button type="button" className="qn-btn" disabled={until === null} onClick={() => void act("fb.link.extend", () => fb.setLinkUntil(l.link_id!, untilOf(until))).then(onDone, () => undefined)}>
        {t("fb.set.save_until")}
      </button>
      {error && <span className="qn-error">{error}</span>}
    </span>
  );
}

function AllowedRow({ l, now }: { l: FbLink; now: number }) {
  const fb = useFb();
  const [extending, setExtending] = useState(false);
  const [error, act] = useAct();
  const remove = async () => {
    const ok = await confirmDialog({ title: t("fb.set.remove_q"), message: t("fb.set.remove_in_body", { name: l.name || l.code }), confirmLabel: t("fb.set.remove") });
    if (ok) await act("fb.link.remove", () => fb.removeLink(l.link_id!)).catch(() => undefined);
  };
  return (
    <li className="qn-fbset__link" data-fb-allowed={l.link_id ?? ""}>
      <b>{l.name || l.code}</b> <span className="qn-fbset__dim">{l.code}</span>
      {expired(l, now) && l.label && <span className="qn-fbset__dim">{l.label}</span>}
      <span className="qn-fbset__dim">{allowedDateText(l, now)}</span>
      <button type="button" className="qn-btn" onClick={() => setExtending((v) => !v)}>
        {t("fb.set.extend")}
      </button>
      <button type="button" className="qn-btn" onClick={() => void remove()}>
        {t("fb.set.remove")}
      </button>
      {extending && <UntilEditor l={l} now={now} onDone={() => setExtending(false)} />}
      {error && <span className="qn-error">{error}</span>}
    </li>
  );
}

export function ReceivingBlock({ now }: { now: number }) {
  const fb = useFb();
  const snap = useFbSnapshot();
  const accept = snap.links?.accept_from ?? [];
  const labels = knownLabels(accept);
  const [search, setSearch] = useState("");
  const [code, setCode] = useState("");
  const [label, setLabel] = useState("");
  const [until, setUntil] = useState<Choice>(null);
  const [extend, setExtend] = useState<number | null>(null);
  const [said, setSaid] = useState("");
  const [error, act] = useAct();
  const preapprove = () =>
    void act("fb.link.preapprove", () => fb.preapprove(codeOf(code), [...label.trim()].slice(0, LABEL_MAX).join("") || null, untilOf(until))).then(
      () => (setCode(""), setSaid(t("fb.set.preapproved"))),
      () => setSaid(""),
    );
  const groups = allowedGroups(accept, search, now);
  return (
    <Block id="receiving" title={t("fb.set.receiving")} dot={snap.requests.length > 0 || snap.extendAsks.length > 0}>
      <datalist id="qn-fb-labels">
        {labels.map((x) => (
          <option key={x} value={x} />
        ))}
      </datalist>
      {snap.requests.length > 0 && (
        <ul className="qn-fbset__links">
          {snap.requests.map((l) => (
            <RequestRow key={l.link_id} l={l} now={now} labels={labels} />
          ))}
        </ul>
      )}
      {snap.extendAsks.map((l) => (
        <div key={l.link_id} className="qn-fbset__link" data-fb-extend-ask={l.link_id ?? ""}>
          <span>{t("fb.set.extend_ask", { name: l.name || l.code })}</span> {l.label && <span className="qn-fbset__dim">{l.label}</span>}
          <button type="button" className="qn-btn" onClick={() => setExtend(extend === l.link_id ? null : l.link_id)}>
            {t("fb.set.extend")}
          </button>
          {extend === l.link_id && <UntilEditor l={l} now={now} onDone={() => setExtend(null)} />}
        </div>
      ))}
      <h4>{t("fb.set.manual")}</h4>
      <div className="qn-fbset__row">
        <input type="text" maxLength={CODE_MAX} placeholder={t("fb.set.student_code")} value={code} onChange={(e) => setCode(e.target.value)} />
        <input list="qn-fb-labels" maxLength={LABEL_MAX} placeholder={t("fb.set.label")} value={label} onChange={(e) => setLabel(e.target.value)} />
        <DateChoice value={until} onChange={setUntil} now={now} />
        <button type="button" className="qn-btn" disabled={codeOf(code) === ""} onClick={preapprove}>
          {t("fb.set.add")}
        </button>
      </div>
      {said && <p>{said}</p>}
      <h4>{t("fb.set.allowed_list")}</h4>
      <input type="search" placeholder={t("fb.set.allowed_search")} value={search} onChange={(e) => setSearch(e.target.value)} />
      {groups.length === 0 ? (
        <p>{t("fb.set.nobody")}</p>
      ) : (
        groups.map((g) => (
          <div key={g.label} className="qn-fbset__group">
            <h5>{g.label}</h5>
            <ul className="qn-fbset__links">
              {g.links.map((l) => (
                <AllowedRow key={l.link_id} l={l} now={now} />
              ))}
            </ul>
          </div>
        ))
      )}
      {error && <p className="qn-error">{error}</p>}
    </Block>
  );
}
