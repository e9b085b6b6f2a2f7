// The sessions of a task (or the free ones): open one, start a new one,
// delete one, or drop files to make a session of them.
import { useRef, useState } from "react";
import { t, translate, useLanguage } from "../../core/texts";
import { useOutsideDrop } from "../../frame";
import type { ReviewSession } from "../model/session";
import { SendButton } from "../send/SendButton";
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

function summary(s: ReviewSession): string {
  if (s.versions.length === 0) return t("fb.sessions.no_versions");
  const notes = s.versions.reduce((n, v) => n + v.comments.length, 0);
  return `${s.versions.map((v) => v.name || translate("review.version_unnamed", { v0: v.n })).join(" · ")} · ${translate("review.list.notes_n", { v0: notes })}`;
}

export function SessionList(p: SessionListProps) {
  useLanguage();
  const box = useRef<HTMLDivElement>(null);
  const [over, setOver] = useState(false);
  useOutsideDrop(box, ({ paths }) => p.onDropFiles(paths));
  return (
    <div
      ref={box}
      className={over ? "qn-rvl qn-rvl--over" : "qn-rvl"}
      data-fb-sessions=""
      onDragOver={(e) => (e.preventDefault(), setOver(true))}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => (e.preventDefault(), setOver(false))}
    >
      <div className="qn-rvl__head">
        <h2 className="qn-rvl__title">{p.title || t("fb.sessions.title")}</h2>
        <button type="button" className="qn-rv__btn" data-rv-new-session="" onClick={p.onNew}>
          {t("fb.sessions.new")}
        </button>
      </div>
      {p.status && <div className="qn-rv__status-line">{p.status}</div>}
      {over && <div className="qn-rvl__drop">{t("review.list.drop")}</div>}
      {p.sessions.length === 0 && <p className="qn-rvl__empty">{t("fb.sessions.empty")}</p>}
      {p.sessions.map((s) => (
        <div key={s.id} className="qn-rvl__row" data-fb-session={s.id}>
          <button type="button" className="qn-rvl__open" data-rv-open-session={s.id} onClick={() => p.onOpen(s.id)}>
            <span className="qn-rvl__name">{s.name}</span>
            <span className="qn-rvl__summary">{summary(s)}</span>
          </button>
          <SendButton session={s} />
          <button type="button" className="qn-rv__x" title={t("review.list.delete")} data-rv-delete-session={s.id} onClick={() => p.onDelete(s)}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
