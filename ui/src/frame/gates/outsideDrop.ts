// Files of another program dropped on the window: the host takes the drop and
// names the point they fell on. A zone that imports by path (the project
// panel, the timeline) takes them there; anywhere else the drop is played to
// the element under the point with the files read, as the view's own would be.
import { useEffect, useRef, type RefObject } from "react";
import { listen as bridgeListen } from "../../core/bridge";
import { assetUrl } from "../../core/media/assetUrl";
import { shellApi } from "../../core/native/shell";

export const OUTSIDE_DROP_EVENT = "qn-outside-drop";
const ZONE = "data-outside-drop";

export interface OutsideDropDetail {
  paths: string[];
  /** The page point the files fell on. */
  x: number;
  y: number;
}

/** The topmost element at the point inside `within`, through any overlay above it. */
export function elementWithin(within: Element, x: number, y: number, doc: Document = document): Element | null {
  return doc.elementsFromPoint(x, y).find((el) => within.contains(el)) ?? null;
}

export type Replay = (drop: OutsideDropDetail, doc: Document) => Promise<void>;

/** The files read through the asset protocol, then dragenter, dragover and drop on the element under the point. */
export const replayAsDrop: Replay = async ({ paths, x, y }, doc) => {
  const read = await Promise.all(
    paths.map(async (path) => {
      try {
        await shellApi.allowAssetPath(path);
        const answer = await fetch(assetUrl(path));
        if (!answer.ok) return null;
        const blob = await answer.blob();
        return new File([blob], path.split("/").pop() || path, { type: blob.type });
      } catch {
        return null;
      }
    }),
  );
  const files = read.filter((f): f is File => f !== null);
  const at = doc.elementFromPoint(x, y);
  if (!files.length || !at) return;
  const data = new DataTransfer();
  for (const f of files) data.items.add(f);
  for (const type of ["dragenter", "dragover", "drop"]) {
    at.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
  }
};

/** The drop handed to the zone under its point, else played there; false when no zone took it or the payload is not a drop. */
export function routeOutsideDrop(payload: unknown, doc: Document = document, replay: Replay = replayAsDrop): boolean {
  const p = (payload ?? {}) as { paths?: unknown; x?: unknown; y?: unknown };
  const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === "string" && x !== "") : [];
  if (!paths.length || typeof p.x !== "number" || typeof p.y !== "number") return false;
  // Through whatever lies over the zone while the drag is still being wound up (a dock's drop overlay).
  const zone = doc.elementsFromPoint(p.x, p.y).map((el) => el.closest(`[${ZONE}]`)).find((z) => z !== null);
  if (!zone) {
    void replay({ paths, x: p.x, y: p.y }, doc);
    return false;
  }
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
