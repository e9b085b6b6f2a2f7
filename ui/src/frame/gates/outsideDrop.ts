// Files of another program that the host took when the web view could not
// (their list came after the drop): the host names the point they fell on,
// and the drop zone under it imports them as its own drop would.
import { useEffect, useRef, type RefObject } from "react";
import { listen as bridgeListen } from "../../core/bridge";

export const OUTSIDE_DROP_EVENT = "qn-outside-drop";
const ZONE = "data-outside-drop";

export interface OutsideDropDetail {
  paths: string[];
  /** The page point the files fell on. */
  x: number;
  y: number;
}

/** The drop handed to the zone under its point; false when no zone is there or the payload is not a drop. */
export function routeOutsideDrop(payload: unknown, doc: Document = document): boolean {
  const p = (payload ?? {}) as { paths?: unknown; x?: unknown; y?: unknown };
  const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === "string" && x !== "") : [];
  if (!paths.length || typeof p.x !== "number" || typeof p.y !== "number") return false;
  const zone = doc.elementFromPoint(p.x, p.y)?.closest(`[${ZONE}]`);
  if (!zone) return false;
  zone.dispatchEvent(new CustomEvent<OutsideDropDetail>(OUTSIDE_DROP_EVENT, { detail: { paths, x: p.x, y: p.y } }));
  return true;
}

let listening: Promise<unknown> | null = null;
function listenOnce(): void {
  listening ??= bridgeListen(OUTSIDE_DROP_EVENT, (event) => void routeOutsideDrop(event.payload)).catch(() => (listening = null));
}

/** Makes the element a zone for the files the host took; `take` gets them with their page point. */
export function useOutsideDrop<T extends HTMLElement>(ref: RefObject<T | null>, take: ((drop: OutsideDropDetail) => void) | null): void {
  const latest = useRef(take);
  latest.current = take;
  const on = take !== null;
  useEffect(() => {
    const el = ref.current;
    if (!el || !on) return;
    listenOnce();
    el.setAttribute(ZONE, "");
    const handler = (e: Event) => latest.current?.((e as CustomEvent<OutsideDropDetail>).detail);
    el.addEventListener(OUTSIDE_DROP_EVENT, handler);
    return () => {
      el.removeAttribute(ZONE);
      el.removeEventListener(OUTSIDE_DROP_EVENT, handler);
    };
  }, [ref, on]);
}
