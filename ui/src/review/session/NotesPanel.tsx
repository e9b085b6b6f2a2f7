// The notes panel: every note (or the open ones) by version, and the tab of
// the current version or picture with the scope of the other versions'
// marks, the works of a still session, the note cards and the input that
// adds a note to the moment.
import { useState } from "react";
import { t, translate } from "../../core/texts";
import { patchNote, plainText, timecode, type ShownNote } from "../model/ops";
import type { ReviewSession, ReviewVersion, SessionScope } from "../model/session";
import type { RemarkRepliesContext } from "../threads/RemarkReplies";
import { NoteCard, type Billing } from "./NoteCard";
import { usePlayStateOf, type Player } from "./player";

export type NotesTab = "all" | "open" | "current";

export interface WorkTab {
  versionId: string;
  label: string;
  count: number;
}

export interface NotesPanelProps {
  session: ReviewSession;
  active: ReviewVersion | null;
  notes: readonly ShownNote[];
  still: boolean;
  readOnly: boolean;
  lookSettings: boolean;
  player: Player | null;
  selected: string | null;
  editing: string | null;
  works: readonly WorkTab[];
  workN(versionId: string): number | null;
  billing: Billing | null;
  replies: RemarkRepliesContext | null;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  onSelect(id: string | null): void;
  onHover(id: string | null): void;
  onEdit(id: string | null): void;
  onOpenNote(n: ShownNote): void;
  onOpenWork(versionId: string): void;
  onAdd(text: string): void;
  onBlendPreview(p: { shapeId: string; blend: string } | null): void;
}

const versionLabel = (v: ReviewVersion): string => v.name || translate("review.version_unnamed", { v0: v.n });

function AddNote({ player, still, workN, readOnly, onAdd }: { player: Player | null; still: boolean; workN: number | null; readOnly: boolean; onAdd(text: string): void }) {
  const [text, setText] = useState("");
  const now = usePlayStateOf(player, (s) => s.t);
  if (readOnly) return null;
  const placeholder = still || !player ? translate("review.input_picture", { v0: workN ?? 1 }) : translate("review.input_at", { v0: timecode(now) });
  const add = () => {
    if (text.trim() === "") return;
    onAdd(text.trim());
    setText("");
  };
  return (
    <div className="qn-rv__add">
      <input
        className="qn-rv__add-input"
        data-fb-note-input=""
        value={text}
        placeholder={placeholder}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) (e.preventDefault(), add());
        }}
      />
      <button type="button" className="qn-rv__add-btn" data-fb-note-add="" disabled={text.trim() === ""} onClick={add}>
        {t("review.add")}
      </button>
    </div>
  );
}

function AllNotes({ p, openOnly }: { p: NotesPanelProps; openOnly: boolean }) {
  const [folded, setFolded] = useState<Record<string, boolean>>({});
  return (
    <div className="qn-rv__all">
      {p.session.versions.map((v) => {
        const list = v.comments.filter((c) => !openOnly || !c.done);
        if (openOnly && list.length === 0) return null;
        const done = v.comments.filter((c) => c.done).length;
        const current = v.id === p.active?.id;
        return (
          <div key={v.id} className="qn-rv__group" data-rv-group={v.id}>
            <button type="button" className="qn-rv__group-head" onClick={() => setFolded({ ...folded, [v.id]: !folded[v.id] })}>
              <span>{folded[v.id] ? "▸" : "▾"}</span> {versionLabel(v)}
              {current && t("review.group_open")}
              <span className="qn-rv__group-done">{translate("review.group_done", { v0: done, v1: v.comments.length })}</span>
            </button>
            {!folded[v.id] &&
              list.map((c) => (
                <div key={c.id} className="qn-rv__row" data-rv-row={c.id}>
                  <input type="checkbox" checked={c.done} onChange={(e) => p.patch((s) => patchNote(s, v.id, c.id, { done: e.target.checked }))} />
                  <button type="button" className="qn-rv__row-open" onClick={() => p.onOpenNote({ ...c, versionId: v.id, versionN: v.n, alpha: 1 })}>
                    <span className="qn-rv__card-n">#{c.n}</span> {p.still ? translate("review.note_picture", { v0: p.workN(v.id) ?? v.n }) : timecode(c.t)}{" "}
                    <span className="qn-rv__row-text">{plainText(c.text) || t("review.note_placeholder")}</span>
                  </button>
                </div>
              ))}
          </div>
        );
      })}
    </div>
  );
}

const SCOPES: readonly SessionScope[] = ["current", "dim", "all"];

function Current({ p }: { p: NotesPanelProps }) {
  const s = p.session;
  const showScope = s.versions.length > 1 && !(p.still && s.scope === "current");
  const activeId = p.active?.id ?? null;
  return (
    <div className="qn-rv__current">
      {showScope && (
        <div className="qn-rv__scope">
          <span>{t("review.scope")}</span>
          {SCOPES.map((sc) => (
            <button key={sc} type="button" className={s.scope === sc ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"} data-rv-scope={sc} onClick={() => p.patch((x) => ({ ...x, scope: sc }))}>
              {t(`review.scope.${sc}`)}
            </button>
          ))}
        </div>
      )}
      {p.still && p.works.length > 1 && (
        <div className="qn-rv__chips qn-rv__works-tabs">
          {p.works.map((w) => (
            <button key={w.versionId} type="button" className={w.versionId === activeId ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"} onClick={() => p.onOpenWork(w.versionId)}>
              {w.label} <span className="qn-rv__count">{w.count}</span>
            </button>
          ))}
        </div>
      )}
      <div className="qn-rv__cards">
        {p.notes.length === 0 && <p className="qn-rv__empty">{t("review.notes_empty")}</p>}
        {p.notes.map((n) => {
          const version = s.versions.find((v) => v.id === n.versionId)!;
          return (
            <NoteCard
              key={`${n.versionId}:${n.id}`}
              note={n}
              session={s}
              version={version}
              still={p.still}
              workN={p.workN(n.versionId)}
              showVersion={s.scope !== "current" && s.versions.length > 1}
              selected={p.selected === n.id}
              editing={p.editing === n.id}
              readOnly={p.readOnly}
              lookSettings={p.lookSettings}
              billing={p.billing}
              replies={p.replies}
              patch={p.patch}
              onSelect={() => p.onSelect(n.id)}
              onSeek={() => p.onOpenNote(n)}
              onHover={(on) => p.onHover(on ? n.id : null)}
              onEdit={(on) => p.onEdit(on ? n.id : null)}
              onClose={() => p.onSelect(null)}
              onBlendPreview={p.onBlendPreview}
            />
          );
        })}
      </div>
      {!p.readOnly && (
        <>
          <AddNote player={p.player} still={p.still} workN={activeId ? p.workN(activeId) : null} readOnly={p.readOnly} onAdd={p.onAdd} />
          <button type="button" className="qn-rv__link" data-rv-add-empty="" onClick={() => p.onAdd("")}>
            {t("review.add_empty")}
          </button>
        </>
      )}
    </div>
  );
}

export function NotesPanel(p: NotesPanelProps) {
  const [tab, setTab] = useState<NotesTab>("current");
  const open = p.session.versions.reduce((n, v) => n + v.comments.filter((c) => !c.done).length, 0);
  return (
    <div className="qn-rv__notes" data-rv-notes={tab}>
      <div className="qn-rv__tabs">
        <button type="button" className={tab === "all" ? "qn-rv__tab qn-rv__tab--on" : "qn-rv__tab"} onClick={() => setTab("all")}>
          {t("review.tab.all")}
        </button>
        <button type="button" className={tab === "open" ? "qn-rv__tab qn-rv__tab--on" : "qn-rv__tab"} onClick={() => setTab("open")}>
          {translate("review.tab.open_n", { v0: open })}
        </button>
        <button type="button" className={tab === "current" ? "qn-rv__tab qn-rv__tab--on" : "qn-rv__tab"} data-rv-tab-current="" onClick={() => setTab("current")}>
          {t(p.still ? "review.tab.this_picture" : "review.tab.this_version")}
        </button>
      </div>
      {tab === "current" ? <Current p={p} /> : <AllNotes p={p} openOnly={tab === "open"} />}
    </div>
  );
}
