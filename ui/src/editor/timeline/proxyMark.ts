// What a clip shows of its source's proxy while one is checked, built or has
// failed: the editor's own editing proxy first, else the viewing copy the web
// view needs to show the file.
import { useSyncExternalStore } from "react";
import { translate } from "../../core/texts";
import { onProxyState, proxyState, type ProxyState } from "../../media/player/proxyStates";
import type { MediaSource } from "../../montage";
import { onProxyBuild, proxyBuild, type ProxyBuild } from "../sources/proxyBuilds";

export interface ProxyMark {
  status: "checking" | "building" | "failed";
  /** 0..1 while building. */
  ratio: number;
  text: string;
}

const pct = (r: number) => Math.round(Math.min(1, Math.max(0, r)) * 100);

export function proxyMarkOf(build: ProxyBuild | undefined, view: ProxyState | undefined): ProxyMark | null {
  if (build?.status === "building") return { status: "building", ratio: build.ratio, text: translate("editor.tl.proxy.building", { v0: pct(build.ratio) }) };
  if (view?.status === "building") return { status: "building", ratio: view.ratio, text: translate("editor.tl.proxy.copy", { v0: pct(view.ratio) }) };
  if (view?.status === "checking") return { status: "checking", ratio: 0, text: translate("editor.tl.proxy.checking") };
  if (build?.status === "failed") return { status: "failed", ratio: 0, text: translate("editor.tl.proxy.failed", { v0: build.error ?? "" }) };
  if (view?.status === "failed") return { status: "failed", ratio: 0, text: translate("editor.tl.proxy.copy_failed", { v0: view.error ?? "" }) };
  return null;
}

/** The source's proxy mark, re-rendering the clip when either state changes. */
export function useProxyMark(src: MediaSource | undefined): ProxyMark | null {
  const build = useSyncExternalStore(onProxyBuild, () => (src ? proxyBuild(src.id) : undefined));
  const view = useSyncExternalStore(onProxyState, () => (src?.mediaId ? proxyState(src.mediaId) : undefined));
  return proxyMarkOf(build, view);
}
