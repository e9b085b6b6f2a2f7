// The review client in React: the one client of the page (a stand-in in
// tests), its snapshot and the server's clock as hook values.
import { createContext, useContext, useEffect, useState, useSyncExternalStore } from "react";
import type { ReviewClient } from "./client";
import { reviewClient } from "./install";
import type { FbSnapshot } from "./client";

export const FbClientContext = createContext<ReviewClient>(reviewClient);

export const useFb = (): ReviewClient => useContext(FbClientContext);

export function useFbSnapshot(): FbSnapshot {
  const fb = useFb();
  return useSyncExternalStore(fb.subscribe, fb.snapshot);
}

/** The server's clock in Unix seconds, read again every `everyMs`. */
export function useServerNow(everyMs = 60_000): number {
  const fb = useFb();
  const [now, setNow] = useState(() => fb.serverNow());
  useEffect(() => {
    const timer = setInterval(() => setNow(fb.serverNow()), everyMs);
    return () => clearInterval(timer);
  }, [fb, everyMs]);
  return now;
}
