// The exchange panel ("Общее"): every thread sent to and by the user, with
// the navigation by state, stream and person, the filter chips, the list
// grouped by whose turn it is, the preview, and the card of an opened thread.
import { useEffect, useMemo, useState } from "react";
import { logAction } from "../../core/actionlog";
import { writeClipboardText } from "../../core/native/clipboard";
import { t, useLanguage } from "../../core/texts";
import type { InboxThread } from "../client/inbox";
import { useFb, useFbSnapshot, useServerNow } from "../client/react";
import { codeOf, eventTimeText, statusText, termsText } from "../client/texts";
import {
  badgeColour,
  DEFAULT_FILTER,
  facets,
  groupRows,
  initials,
  listRows,
  newestVersion,
  stateCounts,
  threadRows,
  waitParts,
  type ListFilter,
  type Mark,
  type ThreadRow,
} from "./rows";
import { ThreadCard, transferText } from "./ThreadCard";
import { threadThumb } from "./thumbs";
import { useFileUrl } from "./useFileUrl";
import "./threads.css";

export interface ExchangePanelProps {
  /** A thread to open, and for an outgoing one the version whose answer to open. */
  open?: { threadId: number; versionId?: number | null; nonce: number } | null;
  /** Whether a source key still names something on this computer. */
  sourceExists?: (key: string) => boolean;
  /** Shows the source of an outgoing thread; false when the host has no view of it, and the card opens. */
  onOpenSource?: (key: string) => boolean;
  /** Opens the answer to an own version (the received-answer view). */
  onOpenAnswer?: (threadId: number, versionId: number) => void;
  /** Opens the received session of an incoming thread; false while nothing of it is downloaded. */
  onOpenReceived?: (thread: InboxThread) => boolean;
  sessions?: { count: number; show: () => void } | null;
  onNewSession?: (() => void) | null;
}

const MARK_KEY: Readonly<Record<Mark, string>> = {
  rework: "fb.mark.rework",
  soon: "fb.mark.soon",
  closed: "fb.mark.closed",
  closed_exp: "fb.mark.closed_exp",
};
const KIND_WORD: Readonly<Record<string, string>> = { video: "fb.kind.video", images: "fb.kind.images", frame: "fb.kind.frame" };
const SOURCE_WORD: Readonly<Record<string, string>> = { session: "fb.src.session", montage: "fb.src.montage", canvas: "fb.src.canvas" };
const GROUP_TITLE: Readonly<Record<string, string>> = {
  yours: "fb.group.yours",
  theirs: "fb.group.theirs",
  rest: "fb.group.rest",
  closed: "fb.group.closed",
};

export function agoText(seconds: number): string {
  const w = waitParts(seconds);
  return t(w.unit === "min" ? "fb.wait.min" : w.unit === "h" ? "fb.wait.h" : "fb.wait.d", { n: w.n });
}

const words = (r: ThreadRow): string[] =>
  [KIND_WORD[r.kind] ? t(KIND_WORD[r.kind]!) : "", SOURCE_WORD[r.source] ? t(SOURCE_WORD[r.source]!) : ""].filter(Boolean);

function Badge({ name }: { name: string }) {
  return (
    <span className="qn-fbx__badge" style={{ background: badgeColour(name) }} aria-hidden="true">
      {initials(name)}
    </span>
  );
}

function NavItem(o: { on?: boolean; label: string; count?: number; badge?: string; marker?: Record<string, string>; onClick: () => void }) {
  return (
    <button type="button" className={o.on ? "qn-fbx__navitem qn-fbx__navitem--on" : "qn-fbx__navitem"} {...o.marker} onClick={o.onClick}>
      {o.badge !== undefined && <Badge name={o.badge} />}
      <span>{o.label}</span>
      {o.count !== undefined && <span className="qn-fbx__count">{o.count}</span>}
    </button>
  );
}

function Thumb({ path, large = false }: { path: string | null; large?: boolean }) {
  const url = useFileUrl(path);
  return <span className={large ? "qn-fbx__thumb qn-fbx__thumb--large" : "qn-fbx__thumb"}>{url && <img src={url} alt="" />}</span>;
}

function waitBadge(r: ThreadRow, now: number): string {
  if (r.status === "closed") return r.closed_at ? t("fb.row.closed_on", { date: eventTimeText(r.closed_at) }) : "";
  const from = r.since ?? r.updated;
  if (!from) return "";
  const ago = agoText(now - from);
  return r.mine ? t("fb.wait.you", { ago }) : ago;
}

function Row({ r, selected, now, thumb, onSelect, onOpen }: { r: ThreadRow; selected: boolean; now: number; thumb: string | null; onSelect: () => void; onOpen: () => void }) {
  const transfer = transferText(r.transfer);
  return (
    <div
      role="option"
      aria-selected={selected}
      tabIndex={0}
      className={selected ? "qn-fbx__row qn-fbx__row--on" : "qn-fbx__row"}
      data-fb-thread={r.thread_id}
      onClick={onSelect}
      onDoubleClick={onOpen}
      onKeyDown={(e) => {
        if (e.key === "Enter") onOpen();
      }}
    >
      <Thumb path={thumb} />
      <div className="qn-fbx__row-body">
        <div className="qn-fbx__row-title">
          {r.unread && <span className="qn-fbx__dot" data-fb-unread />}
          <span>{r.title}</span>
        </div>
        <div className="qn-fbx__row-meta">
          <span>{r.direction === "out" ? `→ ${r.peer}` : r.peer}</span>
          {r.label && <span>{r.label}</span>}
          {words(r).map((w) => (
            <span key={w}>{w}</span>
          ))}
          {r.n > 0 && <span>v{r.n}</span>}
          {r.marks.map((m) => (
            <span key={m} className="qn-fbx__mark" data-fb-mark={m}>
              {t(MARK_KEY[m])}
            </span>
          ))}
        </div>
        {transfer && <div className="qn-fbx__row-transfer">{transfer}</div>}
      </div>
      <span className={r.mine ? "qn-fbx__wait qn-fbx__wait--yours" : "qn-fbx__wait"}>{waitBadge(r, now)}</span>
    </div>
  );
}

function Preview({ r, now, thumb, onOpen }: { r: ThreadRow | null; now: number; thumb: string | null; onOpen: () => void }) {
  if (!r) return <div className="qn-fbx__preview qn-fbx__preview--empty">{t("fb.preview.empty")}</div>;
  const top = newestVersion(r.thread);
  const versions = [...r.thread.versions].sort((a, b) => (a.n ?? 0) - (b.n ?? 0));
  const turnAgo = agoText(now - (r.since ?? r.updated));
  return (
    <div className="qn-fbx__preview" data-fb-preview={r.thread_id}>
      <div className="qn-fbx__preview-head">
        <Badge name={r.peer} />
        <div>
          <div className="qn-fbx__preview-title">{r.title}</div>
          <div className="qn-fbx__row-meta">
            <span>{r.direction === "out" ? `${t("fb.chip.out")} → ${r.peer}` : `${t("fb.chip.in")} · ${r.peer}`}</span>
            {r.label && <span>{r.label}</span>}
            {words(r).map((w) => (
              <span key={w}>{w}</span>
            ))}
            {r.preset && <span>{statusText("preset", r.preset)}</span>}
          </div>
        </div>
      </div>
      {r.status !== "closed" && r.waiting_on !== "" && (
        <div className="qn-fbx__turn">{r.mine ? t("fb.turn.you_ago", { ago: turnAgo }) : t("fb.turn.other_ago", { ago: turnAgo })}</div>
      )}
      {thumb && <Thumb path={thumb} large />}
      <div className="qn-fbx__chips">
        {versions.map((v) => (
          <span key={v.version_id ?? v.n} className={v === top ? "qn-fbx__vchip qn-fbx__vchip--top" : "qn-fbx__vchip"}>
            v{v.n}
          </span>
        ))}
      </div>
      {top?.created_at && (
        <div className="qn-fbx__row-meta">
          <span>{t(r.direction === "in" ? "fb.preview.came" : "fb.preview.sent", { date: eventTimeText(top.created_at) })}</span>
          <span>{statusText("version", top.status)}</span>
        </div>
      )}
      <div className="qn-fbx__row-meta">
        {r.marks.map((m) => (
          <span key={m} className="qn-fbx__mark">
            {t(MARK_KEY[m])}
          </span>
        ))}
      </div>
      <button type="button" className="qn-fbx__open" data-fb-open-review={r.thread_id} onClick={onOpen}>
        {t("fb.open_review")}
      </button>
    </div>
  );
}

export function ExchangePanel({ open, sourceExists, onOpenSource, onOpenAnswer, onOpenReceived, sessions, onNewSession }: ExchangePanelProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const now = useServerNow();
  const [filter, setFilter] = useState<ListFilter>(DEFAULT_FILTER);
  const [selected, setSelected] = useState<number | null>(null);
  const [card, setCard] = useState<{ threadId: number; noSource: boolean } | null>(null);
  const [copied, setCopied] = useState(false);

  const fresh = useMemo(() => new Set(snap.fresh), [snap.fresh]);
  const rows = useMemo(() => threadRows(snap.inbox?.threads ?? [], { links: snap.links, queue: snap.queue, fresh }), [snap.inbox, snap.links, snap.queue, fresh]);
  const shown = useMemo(() => listRows(rows, filter), [rows, filter]);
  const groups = useMemo(() => groupRows(shown), [shown]);
  const counts = stateCounts(rows, filter);
  const labels = facets(rows, filter, "label");
  const peers = facets(rows, filter, "peer");
  const current = shown.find((r) => r.thread_id === selected) ?? shown[0] ?? null;
  const thumbOf = (r: ThreadRow | null) => (r ? threadThumb(r.thread, snap.registry, snap.sent) : null);
  const code = codeOf(snap.me);
  const terms = termsText(snap.me);

  function openThread(threadId: number, versionId?: number | null): void {
    const th = snap.inbox?.threads.find((x) => x.thread_id === threadId);
    logAction("review", "cmd", "fb.thread.open", null, th !== undefined);
    void fb.markThreadSeen(threadId);
    if (!th) return;
    if (th.direction === "out") {
      if (versionId && onOpenAnswer) return onOpenAnswer(threadId, versionId);
      const key = Object.entries(snap.sources).find(([, id]) => id === threadId)?.[0];
      const here = key !== undefined && sourceExists?.(key) === true;
      if (here && onOpenSource?.(key)) return;
      setCard({ threadId, noSource: !here });
      return;
    }
    if (onOpenReceived?.(th)) return;
    setCard({ threadId, noSource: false });
  }

  // A thread asked for from elsewhere (a notice, another screen).
  useEffect(() => {
    if (!open) return;
    setSelected(open.threadId);
    openThread(open.threadId, open.versionId);
    // Only a new request opens again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open?.nonce]);

  const cardThread = card ? snap.inbox?.threads.find((x) => x.thread_id === card.threadId) : undefined;
  if (card && cardThread) return <ThreadCard thread={cardThread} noSource={card.noSource} onBack={() => setCard(null)} />;

  const set = (patch: Partial<ListFilter>) => setFilter((f) => ({ ...f, ...patch }));
  const chip = (label: string, on: boolean, run: () => void, marker: string) => (
    <button type="button" className={on ? "qn-fbx__chip qn-fbx__chip--on" : "qn-fbx__chip"} aria-pressed={on} data-fb-chip={marker} onClick={run}>
      {label}
    </button>
  );

  return (
    <div className="qn-fbx" data-fb-exchange>
      <nav className="qn-fbx__nav">
        <NavItem on={filter.state === "active"} marker={{ "data-fb-state": "active" }} label={t("fb.nav.active")} count={counts.active} onClick={() => set({ state: "active" })} />
        <NavItem on={filter.state === "closed"} marker={{ "data-fb-state": "closed" }} label={t("fb.nav.closed")} count={counts.closed} onClick={() => set({ state: "closed" })} />
        {sessions && <NavItem marker={{ "data-fb-my-sessions": "" }} label={t("fb.nav.sessions")} count={sessions.count} onClick={sessions.show} />}
        {onNewSession && <NavItem label={t("fb.sessions.new")} onClick={onNewSession} />}
        {labels.length > 0 && <div className="qn-fbx__navhead">{t("fb.nav.labels")}</div>}
        {labels.map((l) => (
          <NavItem key={l.value} on={filter.label === l.value} label={l.value} count={l.count} onClick={() => set({ label: filter.label === l.value ? null : l.value })} />
        ))}
        {peers.length > 0 && <div className="qn-fbx__navhead">{t("fb.nav.peers")}</div>}
        {peers.map((p) => (
          <NavItem
            key={p.value}
            on={filter.peer === p.value}
            badge={p.value}
            label={p.value}
            count={p.count}
            onClick={() => set({ peer: filter.peer === p.value ? null : p.value })}
          />
        ))}
        <div className="qn-fbx__foot">
          {code && (
            <div className="qn-fbx__code">
              <span>{t("fb.my_code")}</span> <b data-fb-my-code>{code}</b>{" "}
              <button
                type="button"
                className="qn-fbx__copy"
                title={copied ? t("fb.copied") : t("fb.copy_code")}
                onClick={() =>
                  void writeClipboardText(code).then(
                    () => setCopied(true),
                    () => undefined,
                  )
                }
              >
                ⧉
              </button>
            </div>
          )}
          {terms && <div className="qn-fbx__terms">{terms}</div>}
        </div>
      </nav>
      <section className="qn-fbx__list">
        <div className="qn-fbx__chips">
          {chip(t("fb.chip.all"), filter.direction === "all" && filter.kind === null, () => set({ direction: "all", kind: null }), "all")}
          {chip(t("fb.chip.in"), filter.direction === "in", () => set({ direction: filter.direction === "in" ? "all" : "in" }), "in")}
          {chip(t("fb.chip.out"), filter.direction === "out", () => set({ direction: filter.direction === "out" ? "all" : "out" }), "out")}
          {chip(t("fb.chip.video"), filter.kind === "video", () => set({ kind: filter.kind === "video" ? null : "video" }), "video")}
          {chip(t("fb.chip.images"), filter.kind === "images", () => set({ kind: filter.kind === "images" ? null : "images" }), "images")}
          {chip(t("fb.chip.canvas"), filter.kind === "canvas", () => set({ kind: filter.kind === "canvas" ? null : "canvas" }), "canvas")}
          <input className="qn-fbx__search" type="search" value={filter.search} placeholder={t("fb.search")} onChange={(e) => set({ search: e.target.value })} />
        </div>
        <div className="qn-fbx__rows" role="listbox">
          {shown.length === 0 && <div className="qn-fbx__empty">{t("fb.list.empty")}</div>}
          {groups.map((g) => (
            <div key={g.id} className="qn-fbx__group" data-fb-group={g.id}>
              <div className="qn-fbx__group-title">{t(GROUP_TITLE[g.id]!)}</div>
              {g.rows.map((r) => (
                <Row
                  key={r.thread_id}
                  r={r}
                  selected={r === current}
                  now={now}
                  thumb={thumbOf(r)}
                  onSelect={() => setSelected(r.thread_id)}
                  onOpen={() => openThread(r.thread_id)}
                />
              ))}
            </div>
          ))}
        </div>
      </section>
      <Preview r={current} now={now} thumb={thumbOf(current)} onOpen={() => current && openThread(current.thread_id)} />
    </div>
  );
}

