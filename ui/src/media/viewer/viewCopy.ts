// The viewing copy of a media row as the viewer sees it: while the copy is
// checked or built the file is not loaded yet, and a change of its state
// re-points the element.
import { useSyncExternalStore } from "react";
import { onProxyState, proxyState, type ProxyState } from "../player/proxyStates";

export const isPreparing = (s: ProxyState | undefined): boolean => s?.status === "checking" || s?.status === "building";

/** The state of the row's viewing copy, re-rendering the caller when it changes. */
export function useViewCopy(mediaId: string | null | undefined): ProxyState | undefined {
  return useSyncExternalStore(onProxyState, () => (mediaId ? proxyState(mediaId) : undefined));
}
