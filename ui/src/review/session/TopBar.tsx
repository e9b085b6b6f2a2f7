// The session's top bar: back to the list, the name, the peer, the version
// chips (or for a still session the exchange versions and the board), the
// version commands, the send button and the exchange bar.
import { useState, type ReactNode } from "react";
import { plural, t, translate } from "../../core/texts";
import { removeVersion, updateVersion } from "../model/ops";
import type { ReviewSession, ReviewVersion } from "../model/session";

export interface TopBarProps {
  session: ReviewSession;
  active: ReviewVersion | null;
  readOnly: boolean;
  still: boolean;
  backLabel: string;
  peer: string | null;
  boardOpen: boolean;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  onBack(): void;
  onSelect(versionId: string): void;
  onBoard(open: boolean): void;
  onAddVersion(): void;
  send?: ReactNode;
  bar?: ReactNode;
  record?: ReactNode;
  more?: ReactNode;
}

export const notesWord = (n: number): string => plural(n, t("review.note_one"), t("review.note_few"), t("review.note_many"));
export const versionLabel = (v: ReviewVersion): string => v.name || translate("review.version_unnamed", { v0: v.n });

function InlineName({ value, onDone, marker }: { value: string; onDone(next: string | null): void; marker?: Record<string, string> }) {
  const [text, setText] = useState(value);
  return (
    <input
      className="qn-rv__rename"
      autoFocus
      value={text}
      {...marker}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => onDone(text)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") onDone(text);
        if (e.key === "Escape") onDone(null);
      }}
    />
  );
}

function DeleteVersion({ v, onYes, onNo }: { v: ReviewVersion; onYes(): void; onNo(): void }) {
  const n = v.comments.length;
  return (
    <span className="qn-rv__confirm" data-rv-delete-version={v.id}>
      {t("review.del_version_a")} {versionLabel(v)}
      {t("review.del_version_b")} {n} {notesWord(n)}. {t("review.del_version_c")}
      <button type="button" className="qn-rv__btn qn-rv__btn--danger" onClick={onYes}>
        {t("common.delete")}
      </button>
      <button type="button" className="qn-rv__btn" onClick={onNo}>
        {t("common.cancel")}
      </button>
    </span>
  );
}

/** The exchange versions of a still session: the first picture of each that is not a frame's background. */
function exchangeChips(s: ReviewSession): Array<{ id: number; first: ReviewVersion }> {
  const out = new Map<number, ReviewVersion>();
  for (const v of s.versions) {
    if (v.fbVersionId === undefined || out.has(v.fbVersionId) || (v.fbItemId ?? "").endsWith("~bg")) continue;
    out.set(v.fbVersionId, v);
  }
  return [...out.entries()].sort((a, b) => a[0] - b[0]).map(([id, first]) => ({ id, first }));
}

export function TopBar(p: TopBarProps) {
  const [renaming, setRenaming] = useState<"session" | string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const s = p.session;
  const own = !s.owner;
  const chip = (v: ReviewVersion) => {
    const n = v.comments.length;
    const on = v.id === p.active?.id && !p.boardOpen;
    if (renaming === v.id)
      return (
        <InlineName
          key={v.id}
          value={v.name}
          onDone={(next) => {
            setRenaming(null);
            if (next !== null && next.trim() !== v.name) p.patch((x) => updateVersion(x, v.id, { name: next.trim() }));
          }}
        />
      );
    return (
      <button
        key={v.id}
        type="button"
        className={on ? "qn-rv__vchip qn-rv__vchip--on" : "qn-rv__vchip"}
        data-rv-version={v.id}
        title={translate("review.chip_tip", { v0: versionLabel(v), v1: n, v2: notesWord(n) })}
        onClick={() => p.onSelect(v.id)}
        onDoubleClick={() => !p.readOnly && setRenaming(v.id)}
      >
        {versionLabel(v)}
      </button>
    );
  };
  return (
    <div className="qn-rv__top">
      <button type="button" className="qn-rv__back" title={t("review.back_tip")} data-rv-back="" onClick={p.onBack}>
        ‹ {p.backLabel}
      </button>
      {renaming === "session" ? (
        <InlineName
          value={s.name}
          marker={{ "data-rv-rename": "" }}
          onDone={(next) => {
            setRenaming(null);
            if (next !== null) p.patch((x) => ({ ...x, name: next.trim() || t("review.default_name") }));
          }}
        />
      ) : (
        <button type="button" className="qn-rv__name" title={p.readOnly ? undefined : t("review.rename_tip")} data-rv-name="" onClick={() => !p.readOnly && setRenaming("session")}>
          {s.name}
        </button>
      )}
      {p.peer && <span className="qn-rv__peer">{p.peer}</span>}
      <div className="qn-rv__chips qn-rv__vchips">
        {p.still ? (
          <>
            {exchangeChips(s).map(({ id, first }) => (
              <button key={id} type="button" className={!p.boardOpen && p.active?.fbVersionId === id ? "qn-rv__vchip qn-rv__vchip--on" : "qn-rv__vchip"} onClick={() => p.onSelect(first.id)}>
                v{id}
              </button>
            ))}
            <button type="button" className={p.boardOpen ? "qn-rv__vchip qn-rv__vchip--on" : "qn-rv__vchip"} data-rv-board-chip="" title={t("review.board_chip_tip")} onClick={() => p.onBoard(!p.boardOpen)}>
              {t("review.board_chip")}
            </button>
          </>
        ) : (
          s.versions.map(chip)
        )}
      </div>
      {own && !p.readOnly && (
        <button type="button" className="qn-rv__btn" data-rv-add-version="" onClick={p.onAddVersion}>
          {t("review.add_version")}
        </button>
      )}
      {own && !p.readOnly && s.versions.length > 1 && p.active && !deleting && (
        <button type="button" className="qn-rv__btn" title={t("review.delete_version_tip")} onClick={() => setDeleting(true)}>
          ✕
        </button>
      )}
      {deleting && p.active && (
        <DeleteVersion
          v={p.active}
          onYes={() => {
            const id = p.active!.id;
            setDeleting(false);
            p.patch((x) => removeVersion(x, id));
          }}
          onNo={() => setDeleting(false)}
        />
      )}
      <span className="qn-rv__spacer" />
      {!p.readOnly && p.record}
      {p.send}
      {p.bar}
      {p.more}
    </div>
  );
}
