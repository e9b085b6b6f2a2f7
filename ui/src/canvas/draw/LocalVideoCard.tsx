// A local video on the board: a black card whose picture area plays the
// file through the shared player, its controls scaled with the card.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { getMediaPath, isManagedRef } from "../../core/media/refs";
import { t } from "../../core/texts";
import { playInto } from "../../media/player/mediaPlayer";
import { noteDecodedSize } from "../../media/viewer/liveBudget";
import { useHoldsPlayer, type BoardVideos } from "./boardVideos";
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

/** The picture the element shows now, small, for the card to show once its player is gone; "" when there is none. */
function stillOf(el: HTMLVideoElement): string {
  if (el.readyState < 2 || !(el.videoWidth > 0 && el.videoHeight > 0)) return "";
  const c = document.createElement("canvas");
  c.width = Math.min(STILL_PX, el.videoWidth);
  c.height = Math.max(1, Math.round((c.width * el.videoHeight) / el.videoWidth));
  const g = c.getContext("2d");
  if (!g) return "";
  try {
    g.drawImage(el, 0, 0, c.width, c.height);
    return c.toDataURL("image/jpeg", 0.85);
  } catch {
    return "";
  }
}

const STILL_PX = 640;

/**
 * Feeds the element from the item's file while `on`, a paused one no further than its first picture; stops the feed
 * and drops the source when `on` or the file changes or on unmount, handing `keep` the picture it showed.
 */
function useFeed(media: React.RefObject<HTMLVideoElement | null>, src: unknown, on: boolean, fail: (f: Failure) => void, keep: (still: string) => void): void {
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
      keep(stillOf(el));
      el.removeAttribute("src");
      el.load();
      release?.();
    };
  }, [media, src, on, fail, keep]);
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

/** Tells the board when the user plays or stops the card; a press on an idle card asks for a player and plays once it is ready. */
function usePlaying(videos: BoardVideos | undefined, id: string) {
  const wanted = useRef(false);
  useEffect(() => () => videos?.setPlaying(id, false), [videos, id]);
  return {
    ask: () => {
      wanted.current = true;
      videos?.setPlaying(id, true);
    },
    ready: (el: HTMLVideoElement) => {
      if (!wanted.current) return;
      wanted.current = false;
      el.play().catch(() => videos?.setPlaying(id, false));
    },
    set: (on: boolean) => videos?.setPlaying(id, on),
  };
}

export function LocalVideoCard({ item, videos }: { item: CanvasItem; videos?: BoardVideos | undefined }) {
  const { w, h } = itemBox(item);
  const screenH = Math.max(60, h - 34);
  const scale = controlsScale(item.w);
  const card = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const [failure, setFailure] = useState<Failure>("");
  const [still, setStill] = useState("");
  const seen = useSeen(card);
  const holds = useHoldsPlayer(videos, item.id);
  const playing = usePlaying(videos, item.id);
  useEffect(() => {
    setFailure("");
    setStill("");
  }, [item.src]);
  useFeed(video, item.src, seen && holds && failure === "", setFailure, setStill);
  const state = failure || (!holds ? "idle" : seen ? "fed" : "waiting");
  return (
    <div ref={card} className="cv-card cv-card--local" data-video-state={state} style={{ boxShadow: strokeRing(item, false) }}>
      <div className="cv-card__screen" style={{ height: screenH }}>
        {failure ? (
          <span className="cv-card__error">{t(failure === "missing" ? "preview.not_found" : "preview.cannot_show")}</span>
        ) : !holds ? (
          <>
            {still && <img src={still} alt="" draggable={false} style={{ objectFit: "contain" }} />}
            <button type="button" className="cv-card__play cv-card__play--ask" onPointerDown={(e) => e.stopPropagation()} onClick={playing.ask}>
              ▶
            </button>
          </>
        ) : (
          // Zoom scales the native controls too; the box is divided back so the picture keeps the card's size.
          <div className="cv-card__player-zoom" data-controls-scale={scale} style={{ zoom: scale, width: w / scale, height: screenH / scale }}>
            <video
              ref={video}
              controls
              preload="metadata"
              playsInline
              onPointerDown={(e) => keepControlPress(e, (CONTROLS_PX * scale) / screenH)}
              onError={() => setFailure("unplayable")}
              onLoadedMetadata={(e) => typeof item.src === "string" && noteDecodedSize(item.src, e.currentTarget.videoWidth, e.currentTarget.videoHeight)}
              onCanPlay={(e) => playing.ready(e.currentTarget)}
              onPlay={() => playing.set(true)}
              onPause={() => playing.set(false)}
            />
          </div>
        )}
      </div>
      <div className="cv-card__bar">{displayName(item)}</div>
    </div>
  );
}
