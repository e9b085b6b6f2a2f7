// The states of the viewing copies, which the library builds and the viewer
// shows. The builder lives with the library; it registers itself here so the
// viewer can ask for a retry without reaching up into it.
import type { Rec } from "../../core/model/types";

export type ProxyStatus = "checking" | "building" | "ok" | "ready" | "failed";

export interface ProxyState {
  status: ProxyStatus;
  ratio: number;
  error: string | null;
  encoder: string | null;
  /** Why a copy is built although the view may draw the file. */
  reason?: string;
}

const states = new Map<string, ProxyState>();
const listeners = new Set<() => void>();
let builder: ((row: Rec) => Promise<void>) | null = null;

export function publishProxyState(id: string, next: ProxyState | null): void {
  if (next) states.set(id, next);
  else states.delete(id);
  for (const listener of [...listeners]) listener();
}

export const proxyState = (id: string): ProxyState | undefined => states.get(id);
export function onProxyState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function clearProxyStates(): void {
  states.clear();
}

export function setViewProxyBuilder(next: ((row: Rec) => Promise<void>) | null): void {
  builder = next;
}

/** Builds the row's viewing copy again, through the library's builder. */
export const retryViewProxy = (row: Rec): Promise<void> => (builder ? builder(row) : Promise.resolve());
