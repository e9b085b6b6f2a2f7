// A local video on the board: a black card whose picture area plays the
// file through the shared player, its controls scaled with the card.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { getMediaPath, isManagedRef } from "../../core/media/refs";
import { t } from "../../core/texts";
import { playInto } from "../../media/player/mediaPlayer";
import { displayName, itemBox, num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { strokeRing } from "./kinds";

/** How much larger the player's controls are drawn: with the width past 420, up to four times. */
export const controlsScale = (width: unknown): number => Math.min(4, Math.max(1, num(width, 320) / 420));

/** The native control bar's own height before scaling. */
const CONTROLS_PX = 40;

type Failure = "" | "missing" | "unplayable";

const pathOf = (src: unknown): Promise<string> => {
  if (typeof src !== "string" || src === "") return Promise.reject(new Error("no source"));
  return isManagedRef(src) ? getMediaPath(src) : src.startsWith("/") ? Promise.resolve(src) : Promise.reject(new Error("not a file"));
};

/** True once the element has been on screen; at once where nothing can watch. */
function useSeen(el: React.RefObject<Element | null>): boolean {
  const [seen, setSeen] = useState(typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const node = el.current;
    if (seen || !node) return;
    const watch = new IntersectionObserver((hits) => hits.some((h) => h.isIntersecting) && setSeen(true));
    watch.observe(node);
    return () => watch.disconnect();
  }, [el, seen]);
  return seen;
}

/** Feeds the element from the item's file while mounted, a paused one no further than its first picture; stops the feed and drops the source on change or unmount. */
function useFeed(media: React.RefObject<HTMLVideoElement | null>, src: unknown, on: boolean, fail: (f: Failure) => void): void {
  useEffect(() => {
    const el = media.current;
    if (!on || !el) return;
    const aborted = new AbortController();
    let release: (() => void) | null = null;
    pathOf(src)
      .then((path) => playInto(el, path, { kind: "video", signal: aborted.signal, holdWhilePaused: true }))
      .then(
        (stop) => (aborted.signal.aborted ? stop() : (release = stop)),
        () => !aborted.signal.aborted && fail("missing"),
      );
    return () => {
      aborted.abort();
      el.removeAttribute("src");
      el.load();
      release?.();
    };
  }, [media, src, on, fail]);
}

/**
 * A press on the control bar belongs to the player, not to the board's drag. Measured on the unzoomed
 * picture area: inside the zoom the web view answers boxes in the zoomed element's own units.
 */
function keepControlPress(e: ReactPointerEvent<HTMLVideoElement>, barShare: number): void {
  const area = e.currentTarget.closest(".cv-card__screen");
  const r = area?.getBoundingClientRect();
  if (r && r.height > 0 && (e.clientY - r.top) / r.height > 1 - barShare) e.stopPropagation();
}

export function LocalVideoCard({ item }: { item: CanvasItem }) {
  const { w, h } = itemBox(item);
  const screenH = Math.max(60, h - 34);
  const scale = controlsScale(item.w);
  const card = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const [failure, setFailure] = useState<Failure>("");
  const seen = useSeen(card);
  useEffect(() => setFailure(""), [item.src]);
  useFeed(video, item.src, seen && failure === "", setFailure);
  return (
    <div ref={card} className="cv-card cv-card--local" data-video-state={failure || (seen ? "fed" : "waiting")} style={{ boxShadow: strokeRing(item, false) }}>
      <div className="cv-card__screen" style={{ height: screenH }}>
        {failure ? (
          <span className="cv-card__error">{t(failure === "missing" ? "preview.not_found" : "preview.cannot_show")}</span>
        ) : (
          // Zoom scales the native controls too; the box is divided back so the picture keeps the card's size.
          <div className="cv-card__player-zoom" data-controls-scale={scale} style={{ zoom: scale, width: w / scale, height: screenH / scale }}>
            <video ref={video} controls preload="metadata" playsInline onPointerDown={(e) => keepControlPress(e, (CONTROLS_PX * scale) / screenH)} onError={() => setFailure("unplayable")} />
          </div>
        )}
      </div>
      <div className="cv-card__bar">{displayName(item)}</div>
    </div>
  );
}
