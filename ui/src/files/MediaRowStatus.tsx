// The line a media row shows about its file: a copy under way with its
// cancel, or why the row still plays from its source.
import { useSyncExternalStore, type ReactElement } from "react";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import { cancelBackgroundCopy, copyState, isCopyQueued, onCopyState } from "./copyQueue";
import { rowState } from "./mediaShow";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function MediaRowStatus({ row }: { row: Rec }): ReactElement | null {
  const id = text(row.id);
  const copy = useSyncExternalStore(onCopyState, () => copyState(id));
  const state = rowState(row, copy, isCopyQueued(id));
  if (!state) return null;
  if (state.kind === "copying") {
    return (
      <span className="qn-media-status" data-state="copying">
        {t("media.copying")} {Math.round(state.ratio * 100)}%
        <button type="button" title={t("media.copy_cancel")} aria-label={t("media.copy_cancel")} onClick={() => cancelBackgroundCopy(id)}>
          ×
        </button>
      </span>
    );
  }
  return (
    <span className="qn-media-status" data-state={state.kind}>
      {t(state.kind === "missing" ? "media.copy_missing" : "media.copy_failed")}
    </span>
  );
}
