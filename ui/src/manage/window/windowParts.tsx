// Pieces the three object windows share: the rows of links in the graph, the
// title field and the window buttons.
import type { ReactNode } from "react";
import { statusInfo } from "../../core/model/statuses";
import { t } from "../../core/texts";

export interface LinkItem {
  kind: "task" | "note";
  id: string;
  title: string;
  status: string;
  tabs: unknown[];
}

export function LinkRow({ item, lit, onClick }: { item: LinkItem; lit: boolean; onClick(): void }) {
  const done = item.status === "done";
  const colour = item.kind === "note" ? "var(--qn-info, #6fa8c9)" : statusInfo(item.status).color;
  return (
    <button type="button" className={lit ? "qm-link qm-link--on" : "qm-link"} data-link-id={item.id} data-link-kind={item.kind} onClick={onClick}>
      {done ? <span className="qm-link__tick">✓</span> : <span className="qm-link__dot" style={{ background: colour }} />}
      <span className="qm-link__title">{item.title}</span>
    </button>
  );
}

export function PropRow({ label, children, name }: { label: string; children: ReactNode; name: string }) {
  return (
    <div className="qm-prop" data-prop={name}>
      <span className="qm-prop__label">{label}</span>
      <div className="qm-prop__value">{children}</div>
    </div>
  );
}

export function BackButton({ onBack }: { onBack(): void }) {
  return (
    <button type="button" className="qm-btn qm-btn--ghost" data-window-back title={t("graph.back.tip")} onClick={onBack}>
      {t("common.back")}
    </button>
  );
}

export function FullToggle({ full, setFull, on, off }: { full: boolean; setFull(on: boolean): void; on: string; off: string }) {
  return (
    <button type="button" className="qm-btn qm-btn--ghost" data-window-full-toggle onClick={() => setFull(!full)}>
      {full ? off : on}
    </button>
  );
}

export function CloseButton({ onClose }: { onClose(): void }) {
  return (
    <button type="button" className="qm-icon-btn" data-window-close title={t("common.close")} onClick={onClose}>
      ✕
    </button>
  );
}

/** The title: every keystroke is a change; Escape is left to the window, which only blurs the field. */
export function TitleField({ value, placeholder, onChange }: { value: unknown; placeholder: string; onChange(title: string): void }) {
  return (
    <input
      className="qm-win__title"
      data-window-title
      placeholder={placeholder}
      value={String(value ?? "")}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => e.key !== "Escape" && e.stopPropagation()}
    />
  );
}
