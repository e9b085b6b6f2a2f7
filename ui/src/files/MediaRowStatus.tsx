// The line a media row shows about its file: a copy under way with its
// cancel, or why the row still plays from its source.
import { useSyncExternalStore, type ReactElement } from "react";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import { cancelBackgroundCopy, copyState, isCopyQueued, onCopyState } from "./copyQueue";
import { rowState } from "./mediaShow";
import { onProxyState, proxyState } from "./viewProxy";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function MediaRowStatus({ row }: { row: Rec }): ReactElement | null {
  const id = text(row.id);
  const copy = useSyncExternalStore(onCopyState, () => copyState(id));
  const proxy = useSyncExternalStore(onProxyState, () => proxyState(id));
  const state = rowState(row, copy, isCopyQueued(id));
  if (!state) {
    if (proxy?.status === "building") {
      return (
        <span className="qn-media-status" data-state="proxy-building" title={proxy.reason}>
          {t("proxy.building", { v0: Math.round(proxy.ratio * 100) })}
        </span>
      );
    }
    if (proxy?.status === "failed") {
      return (
        <span className="qn-media-status" data-state="proxy-failed" title={proxy.error ?? undefined}>
          {proxy.error}
        </span>
      );
    }
    return null;
  }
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
