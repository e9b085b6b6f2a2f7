// Under the frame: the notes of sources whose viewing copy is checked, built
// or failed, and the proxies badge that switches proxies on and off.
import { useSyncExternalStore } from "react";
import { appStore } from "../../core/store/appStore";
import { t, translate } from "../../core/texts";
import type { Composition, MediaSource, MontageProject } from "../../montage/types";
import { onProxyState, proxyState, retryViewProxy } from "../player/proxyStates";

/** The video sources the composition's clips use, once each. */
export function videoSourcesOf(comp: Composition, project: MontageProject): MediaSource[] {
  const used = new Set(comp.clips.map((c) => c.sourceId));
  return project.sources.filter((s) => used.has(s.id) && s.kind === "media" && s.hasVideo !== false);
}

/** What the proxies badge says: its label and title. */
export function proxiesBadge(sources: readonly MediaSource[], on: boolean): { label: string; title: string } {
  const withProxy = sources.filter((s) => !!s.proxy).length;
  if (withProxy === 0) return { label: t("ed.originals_no_proxy"), title: t("ed.no_proxies") };
  if (!on) return { label: t("ed.originals"), title: t("ed.proxies_off") };
  return { label: translate("ed.proxy_of", { v0: withProxy }), title: translate("ed.proxies_on", { v0: withProxy, v1: sources.length }) };
}

function retry(mediaId: string): void {
  const row = appStore.getState().data?.media.find((m) => m.id === mediaId);
  if (row) void retryViewProxy(row);
}

/** Subscribes to the viewing-copy states of the sources; answers a key that changes with them. */
const useCopyStates = (sources: readonly MediaSource[]): string =>
  useSyncExternalStore(onProxyState, () => sources.map((s) => `${proxyState(s.mediaId ?? "")?.status}:${proxyState(s.mediaId ?? "")?.ratio}`).join(","));

export function SourceBadges({ comp, project, proxies, onProxies }: { comp: Composition; project: MontageProject; proxies: boolean; onProxies: (on: boolean) => void }) {
  const sources = videoSourcesOf(comp, project);
  useCopyStates(sources);
  if (sources.length === 0) return null;
  const badge = proxiesBadge(sources, proxies);
  const hasProxy = sources.some((s) => !!s.proxy);
  return (
    <div className="qn-viewer__notes">
      {sources.map((s) => {
        const st = s.mediaId ? proxyState(s.mediaId) : undefined;
        if (!st || (st.status !== "checking" && st.status !== "building" && st.status !== "failed")) return null;
        return (
          <div key={s.id} className="qn-viewer__note" data-view-note={st.status}>
            <span>«{s.name}» — </span>
            {st.status === "checking" && <span>{t("view.checking")}</span>}
            {st.status === "building" && (
              <>
                <span>{translate("view.preparing", { v0: Math.round(st.ratio * 100) })}</span>
                <progress max={1} value={st.ratio} />
              </>
            )}
            {st.status === "failed" && (
              <>
                <span>{st.error}</span>
                <button type="button" data-view-retry onClick={() => retry(s.mediaId!)}>
                  {t("view.retry")}
                </button>
              </>
            )}
          </div>
        );
      })}
      <button type="button" className={`qn-viewer__proxies${hasProxy && proxies ? " is-on" : ""}`} title={badge.title} data-proxies={hasProxy ? String(proxies) : "none"} disabled={!hasProxy} onClick={() => onProxies(!proxies)}>
        {badge.label}
      </button>
    </div>
  );
}
