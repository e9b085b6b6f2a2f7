// Editing proxies being built per source, for the clips that show them:
// the ratio while it runs, the error once it failed (until the next try).
export interface ProxyBuild {
  status: "building" | "failed";
  ratio: number;
  error: string | null;
}

const builds = new Map<string, ProxyBuild>();
const listeners = new Set<() => void>();

export function setProxyBuild(sourceId: string, next: ProxyBuild | null): void {
  const old = builds.get(sourceId);
  if (next && old && old.status === next.status && old.ratio === next.ratio && old.error === next.error) return;
  if (next) builds.set(sourceId, next);
  else builds.delete(sourceId);
  for (const fn of [...listeners]) fn();
}

export const proxyBuild = (sourceId: string): ProxyBuild | undefined => builds.get(sourceId);

export function onProxyBuild(fn: () => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
