// The review home: the sessions of a task (or the free ones) with the
// filters by open notes, the search and kind chips, a preview of the
// selected one, the exchange's line, and files dropped anywhere on it
// making a new session.
import { useRef, useState, type KeyboardEvent } from "react";
import { plural, t, translate, useLanguage } from "../../core/texts";
import { useOutsideDrop } from "../../frame";
import { useFbSnapshot } from "../client/react";
import { codeOf, fbErrorText, termsText } from "../client/texts";
import { filterCounts, homeRows, shortDate, summaryOf, type HomeFilter, type KindChip } from "../home/homeModel";
import type { ReviewSession, ReviewVersion } from "../model/session";
import { SendButton } from "../send/SendButton";
import { useFileUrl } from "../threads/useFileUrl";
import "../home/home.css";
import "./session.css";

export interface SessionListProps {
  sessions: readonly ReviewSession[];
  title: string;
  onOpen(id: string): void;
  onNew(): void;
  onDelete(s: ReviewSession): void;
  onDropFiles(paths: string[]): void;
  status: string;
}

const notesWord = (n: number): string => plural(n, t("fb.home.notes_one", { n }), t("fb.home.notes_few", { n }), t("fb.home.notes_many", { n }));

function summary(s: ReviewSession): string {
  if (s.versions.length === 0) return t("fb.sessions.no_versions");
  const names = s.versions.map((v) => v.name || translate("review.version_unnamed", { v0: v.n })).join(" · ");
  return `${names} · ${notesWord(summaryOf(s).notes)}`;
}

function badge(s: ReviewSession): string {
  const sum = summaryOf(s);
  if (sum.open > 0) return t("fb.home.badge_open", { n: sum.open });
  if (sum.notes > 0) return t("fb.home.badge_done");
  return shortDate(s.at);
}

function Thumb({ v, big = false }: { v: ReviewVersion | undefined; big?: boolean }) {
  const url = useFileUrl(v?.src || null);
  const cls = big ? "qn-rvh__big" : "qn-rvh__thumb";
  if (!v || !url) return <span className={cls} />;
  // A video's frame a little after its start.
  return v.kind === "video" ? <video className={cls} src={`${url}#t=0.1`} muted preload="metadata" /> : <img className={cls} src={url} alt="" />;
}

function ExchangeLine() {
  const snap = useFbSnapshot();
  const state =
    snap.state === "on"
      ? snap.waiting > 0
        ? t("fb.home.waiting", { n: snap.waiting })
        : t("fb.home.nothing")
      : snap.state === "offline"
        ? t("fb.card.offline")
        : snap.state === "error"
          ? fbErrorText(snap.err)
        : snap.state === "soon"
          ? t("fb.card.soon")
          : snap.state === "checking"
            ? t("fb.card.checking")
            : t("fb.card.off");
  const code = codeOf(snap.me);
  return (
    <div className="qn-rvh__exchange" data-fb-home-exchange={snap.state}>
      <span>
        {t("fb.home.exchange")} · {state}
      </span>
      {snap.state === "on" && code && (
        <span>
          {t("fb.home.my_code")} <b>{code}</b>
        </span>
      )}
      {snap.state === "on" && termsText(snap.me) && <span>{termsText(snap.me)}</span>}
    </div>
  );
}

const FILTERS: ReadonlyArray<[HomeFilter, string]> = [
  ["all", "fb.home.all"],
  ["open", "fb.home.open"],
  ["done", "fb.home.done"],
];
const KINDS: ReadonlyArray<[KindChip, string]> = [
  ["all", "fb.home.kind_all"],
  ["video", "fb.home.kind_video"],
  ["image", "fb.home.kind_image"],
];

export function SessionList(p: SessionListProps) {
  useLanguage();
  const box = useRef<HTMLDivElement>(null);
  const [over, setOver] = useState(false);
  const [filter, setFilter] = useState<HomeFilter>("all");
  const [kind, setKind] = useState<KindChip>("all");
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  useOutsideDrop(box, ({ paths }) => p.onDropFiles(paths));
  const counts = filterCounts(p.sessions);
  const rows = homeRows(p.sessions, { filter, kind, search });
  const current = p.sessions.find((s) => s.id === selected) ?? null;
  const shown = current ?? rows[0] ?? null;
  const onKey = (e: KeyboardEvent, s: ReviewSession) => {
    if (e.key === "Enter") p.onOpen(s.id);
  };
  return (
    <div
      ref={box}
      className={over ? "qn-rvh qn-rvh--over" : "qn-rvh"}
      data-fb-sessions=""
      onDragOver={(e) => (e.preventDefault(), setOver(true))}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => (e.preventDefault(), setOver(false))}
    >
      <nav className="qn-rvh__nav">
        {FILTERS.map(([id, key]) => (
          <button key={id} type="button" className="qn-rvh__navbtn" aria-pressed={filter === id} data-rv-filter={id} onClick={() => setFilter(id)}>
            <span>{t(key)}</span> <span data-rv-filter-count={id}>{counts[id]}</span>
          </button>
        ))}
        <button type="button" className="qn-rv__btn" data-rv-new-session="" onClick={p.onNew}>
          {t("fb.sessions.new")}
        </button>
        <ExchangeLine />
      </nav>
      <section className="qn-rvh__list">
        <h2 className="qn-rvl__title">{p.title || t(FILTERS.find(([id]) => id === filter)![1])}</h2>
        <div className="qn-rvh__tools">
          <input type="search" value={search} placeholder={t("fb.home.search")} data-rv-search="" onChange={(e) => setSearch(e.target.value)} />
          {KINDS.map(([id, key]) => (
            <button key={id} type="button" className={kind === id ? "qn-fbx__chip qn-fbx__chip--on" : "qn-fbx__chip"} aria-pressed={kind === id} data-rv-kind={id} onClick={() => setKind(id)}>
              {t(key)}
            </button>
          ))}
        </div>
        {p.status && <div className="qn-rv__status-line">{p.status}</div>}
        {p.sessions.length === 0 ? (
          <div className="qn-rvl__empty">
            <p>{t("fb.sessions.empty")}</p>
            <p>{t("fb.home.empty_hint")}</p>
          </div>
        ) : rows.length === 0 ? (
          <p className="qn-rvl__empty">{t("fb.home.no_match")}</p>
        ) : null}
        <div role="listbox">
          {rows.map((s) => (
            <div
              key={s.id}
              className="qn-rvh__row"
              role="option"
              tabIndex={0}
              aria-selected={shown?.id === s.id}
              data-fb-session={s.id}
              onClick={() => setSelected(s.id)}
              onDoubleClick={() => p.onOpen(s.id)}
              onKeyDown={(e) => onKey(e, s)}
            >
              <Thumb v={s.versions.at(-1)} />
              <span>
                <span className="qn-rvh__name">{s.name}</span>
                <br />
                <span className="qn-rvh__sum">{summary(s)}</span>
              </span>
              <span className="qn-rvh__badge">{badge(s)}</span>
              <span onClick={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
                <SendButton session={s} />
                <button type="button" className="qn-rv__x" title={t("fb.home.delete_title")} data-rv-delete-session={s.id} onClick={() => p.onDelete(s)}>
                  ✕
                </button>
              </span>
            </div>
          ))}
        </div>
      </section>
      <aside className="qn-rvh__preview">
        {shown ? (
          <>
            <b>{shown.name}</b>
            <span className="qn-rvh__sum">
              {summary(shown)}
              {shortDate(shown.at) && ` · ${shortDate(shown.at)}`}
              {summaryOf(shown).open > 0 && ` · ${t("fb.home.badge_open", { n: summaryOf(shown).open })}`}
            </span>
            <Thumb v={shown.versions.at(-1)} big />
            {shown.versions.length > 0 && (
              <>
                <span>{t("fb.home.versions")}</span>
                <div className="qn-rvh__chips">
                  {shown.versions.map((v) => (
                    <span key={v.id} className="qn-fbx__chip">
                      v{v.n}
                      {v.comments.some((c) => c.status !== "done") ? " •" : ""}
                    </span>
                  ))}
                </div>
              </>
            )}
            <button type="button" className="qn-btn qn-btn--accent" data-rv-open-session={shown.id} onClick={() => p.onOpen(shown.id)}>
              {t("fb.home.open_review")}
            </button>
          </>
        ) : (
          <p>{t("fb.home.intro")}</p>
        )}
      </aside>
      {over && <div className="qn-rvh__drop">{t("fb.home.drop")}</div>}
    </div>
  );
}
