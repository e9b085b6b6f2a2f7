import { useEffect, useState } from "react";
import { t, useLanguage } from "../../core/texts";
import { installBarWidth, installItemState, installPill, installTitle, renderPercent, type InstallItem } from "./jobCards";

export interface RenderJob {
  name?: string | null;
  ratio: number;
  phase?: string;
  remaining?: string;
  cancelling?: boolean;
  error?: string | null;
}

export interface RenderCardProps {
  job: RenderJob | null;
  /** The render dialog shows its own progress; the card stays out of its way. */
  dialogOpen?: boolean;
  onCancel: () => void;
  onClear: () => void;
}

export function RenderCard({ job, dialogOpen = false, onCancel, onClear }: RenderCardProps) {
  useLanguage();
  if (!job || dialogOpen) return null;
  const name = job.name || t("proj.folder.render");
  if (job.error) {
    return (
      <div className="qn-jobcard qn-jobcard--render" role="status">
        <div className="qn-jobcard__head">
          <span className="qn-jobcard__name">{t("ed.render_failed")}</span>
          <button type="button" className="qn-jobcard__x" title={t("common.close")} onClick={onClear}>
            ✕
          </button>
        </div>
        <div className="qn-jobcard__error">{job.error.slice(0, 500)}</div>
      </div>
    );
  }
  const pct = renderPercent(job.ratio);
  const line = job.cancelling ? t("common.cancelling") : [job.phase, job.remaining].filter(Boolean).join(" · ");
  return (
    <div className="qn-jobcard qn-jobcard--render" role="status">
      <div className="qn-jobcard__head">
        <span className="qn-jobcard__name">{name}</span>
        <span className="qn-jobcard__pct">{pct}%</span>
      </div>
      <div className="qn-jobcard__bar">
        <div style={{ width: `${pct}%` }} />
      </div>
      <div className="qn-jobcard__foot">
        <span className="qn-jobcard__line">{line}</span>
        <button type="button" title={t("ed.stop_render")} disabled={job.cancelling === true} onClick={onCancel}>
          {t("common.cancel_action")}
        </button>
      </div>
    </div>
  );
}

export interface InstallCardProps {
  items: readonly InstallItem[];
  onRemove: (id: string) => void;
  /** Runs a failed item again; items it does not know get no retry button. */
  onRetry?: (id: string) => void;
  canRetry?: (id: string) => boolean;
}

const failedIds = (items: readonly InstallItem[]): string =>
  items
    .filter((i) => !!i.error)
    .map((i) => i.id)
    .join(" ");

export function InstallCard({ items, onRemove, onRetry, canRetry }: InstallCardProps) {
  useLanguage();
  const [open, setOpen] = useState(false);
  // A failure opens the card: its message and its retry are not left behind a pill.
  const failures = failedIds(items);
  useEffect(() => {
    if (failures !== "") setOpen(true);
  }, [failures]);
  if (items.length === 0) return null;
  if (!open) {
    const pill = installPill(items);
    return (
      <button type="button" className="qn-jobpill" title={pill.tip} onClick={() => setOpen(true)} data-install-card="pill">
        <span className={`qn-jobpill__dot qn-jobpill__dot--${pill.dot}`} />
        {pill.text}
      </button>
    );
  }
  return (
    <div className="qn-jobcard qn-jobcard--install" role="status" data-install-card="open">
      <div className="qn-jobcard__head">
        <span className="qn-jobcard__name">{installTitle(items)}</span>
        <button type="button" className="qn-jobcard__x" title={t("model.install.collapse")} onClick={() => setOpen(false)}>
          ‒
        </button>
      </div>
      {items.map((item) => (
        <div key={item.id} className="qn-jobcard__item" data-install-item={item.id} data-install-state={item.error ? "failed" : item.finished ? "done" : "running"}>
          <div className="qn-jobcard__head">
            <span className="qn-jobcard__label">{item.label}</span>
            <span className="qn-jobcard__state">{installItemState(item)}</span>
            {item.finished || item.error ? (
              <button type="button" className="qn-jobcard__x" title={t("common.remove")} onClick={() => onRemove(item.id)}>
                ✕
              </button>
            ) : null}
          </div>
          {!item.finished && !item.error ? (
            <div className="qn-jobcard__bar qn-jobcard__bar--thin">
              <div style={{ width: `${installBarWidth(item)}%` }} />
            </div>
          ) : null}
          {item.error ? (
            <div className="qn-jobcard__error">{item.error.slice(0, 300)}</div>
          ) : item.file ? (
            <div className="qn-jobcard__file">{item.file}</div>
          ) : null}
          {item.error && onRetry && (canRetry?.(item.id) ?? true) ? (
            <div className="qn-jobcard__foot">
              <button type="button" onClick={() => onRetry(item.id)} data-install-retry>
                {t("common.retry")}
              </button>
            </div>
          ) : null}
        </div>
      ))}
    </div>
  );
}
